#include "escaping.h"

namespace brindle::send {

namespace {

QString escape(const QString &text, QLatin1String caret)
{
    QString out;
    // Most texts have few specials; a little headroom avoids most regrowth.
    out.reserve(text.size() + text.size() / 8 + 8);
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'+':
            out += QLatin1String("{+}");
            break;
        case u'^':
            out += caret;
            break;
        case u'%':
            out += QLatin1String("{%}");
            break;
        case u'~':
            out += QLatin1String("{~}");
            break;
        case u'(':
            out += QLatin1String("{(}");
            break;
        case u')':
            out += QLatin1String("{)}");
            break;
        case u'[':
            out += QLatin1String("{[}");
            break;
        case u']':
            out += QLatin1String("{]}");
            break;
        case u'{':
            out += QLatin1String("{{}");
            break;
        case u'}':
            out += QLatin1String("{}}");
            break;
        default:
            out += c;
            break;
        }
    }
    return out;
}

} // namespace

QString EscapeKeys(const QString &text)
{
    return escape(text, QLatin1String("{^}"));
}

QString EscapeMacroText(const QString &text)
{
    return escape(text, QLatin1String("{ENTER}"));
}

} // namespace brindle::send
