#include "escaping.h"

#include "keys/largebuffer.h"

namespace brindle::send {

namespace {

// What a special character becomes; empty for every other character.
QLatin1StringView replacement(char16_t c, QLatin1StringView caret)
{
    switch (c) {
    case u'+':
        return QLatin1StringView("{+}");
    case u'^':
        return caret;
    case u'%':
        return QLatin1StringView("{%}");
    case u'~':
        return QLatin1StringView("{~}");
    case u'(':
        return QLatin1StringView("{(}");
    case u')':
        return QLatin1StringView("{)}");
    case u'[':
        return QLatin1StringView("{[}");
    case u']':
        return QLatin1StringView("{]}");
    case u'{':
        return QLatin1StringView("{{}");
    case u'}':
        return QLatin1StringView("{}}");
    default:
        return {};
    }
}

QString escape(const QString &text, QLatin1StringView caret)
{
    // The length is counted first and the result written in place: a result that grows
    // as it goes is copied, or asks the system for fresh memory again and again, once
    // the text is large.
    qsizetype length = text.size();
    for (const QChar c : text) {
        if (const QLatin1StringView special = replacement(c.unicode(), caret); !special.isEmpty())
            length += special.size() - 1;
    }
    if (length == text.size())
        return text;

    QString out(length, Qt::Uninitialized);
    QChar *to = out.data();
    keys::adviseHugePages(to, std::size_t(length) * sizeof(QChar));
    for (const QChar c : text) {
        const QLatin1StringView special = replacement(c.unicode(), caret);
        if (special.isEmpty()) {
            *to++ = c;
            continue;
        }
        for (const char s : special)
            *to++ = QLatin1Char(s);
    }
    return out;
}

} // namespace

QString EscapeKeys(const QString &text)
{
    return escape(text, QLatin1StringView("{^}"));
}

QString EscapeMacroText(const QString &text)
{
    return escape(text, QLatin1StringView("{ENTER}"));
}

QString EscapeMacroText(const QString &text, core::LineBreaks breaks)
{
    if (breaks == core::LineBreaks::OneMessage)
        return escape(text, QLatin1StringView("+{ENTER}"));
    return EscapeMacroText(text);
}

} // namespace brindle::send
