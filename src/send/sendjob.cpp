/*
 * Builds the description of a send: each factory fills the path or text, or the key strings, and
 * leaves the other empty, so the kind tells a reader which to use.
 */
#include "sendjob.h"

#include "escaping.h"

#include <utility>

namespace brindle::send {

namespace {
// Case counts: "FILE:/tmp/a b" gives the path "/tmp/a b", while "file:/tmp/a b" is typed as text.
const QString FilePrefix = QStringLiteral("FILE:");
} // namespace

SendJob::SendJob(Kind kind, QString text, QStringList keys, core::LineBreaks breaks)
    : m_kind(kind), m_text(std::move(text)), m_keys(std::move(keys)), m_breaks(breaks)
{
}

SendJob SendJob::macro(const QString &text, core::LineBreaks breaks)
{
    // Nothing is trimmed: a blank after the colon belongs to the path.
    if (text.startsWith(FilePrefix, Qt::CaseSensitive))
        return textFile(text.mid(FilePrefix.size()), breaks);
    // {ENTER} is added after the escaping, or it would be typed as characters.
    return SendJob(Kind::Macro, QString(), {EscapeMacroText(text, breaks) + QStringLiteral("{ENTER}")},
                   breaks);
}

SendJob SendJob::textFile(const QString &path, core::LineBreaks breaks)
{
    return SendJob(Kind::File, path, {}, breaks);
}

SendJob SendJob::clipboard(const QString &text)
{
    // Kept unescaped, unlike a macro's text; keys() stays empty.
    return SendJob(Kind::Clipboard, text, {});
}

SendJob SendJob::keyStrings(Kind kind, const QStringList &keys)
{
    return SendJob(kind, QString(), keys);
}

const char *SendJob::name() const
{
    switch (m_kind) {
    case Kind::Macro:
        return "macro";
    case Kind::File:
        return "text file";
    case Kind::Clipboard:
        return "clipboard";
    case Kind::QuickBio:
        return "quick bio";
    case Kind::Advert:
        return "advertisement";
    case Kind::Page:
        return "page";
    }
    return "send";
}

} // namespace brindle::send
