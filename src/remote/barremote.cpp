#include "barremote.h"

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "log.h"
#include "send/sendcontrol.h"
#include "send/textsender.h"

#include <QDir>
#include <QFile>

#include <algorithm>

namespace brindle::remote {

namespace {

// A macro of this form types a file (TextSender::SendMacro): it waits for a running file
// send as a file does.
const QString FilePrefix = QStringLiteral("FILE:");

// The verdict counts as refused only because `error` is not empty, so a name must be passed; the
// request in it stays a default one.
Verdict Refuse(const char *error, const QString &message)
{
    qCInfo(lcRemote).noquote() << "refused:" << message;
    return {QString::fromLatin1(error), message, {}};
}

// A text a caller sent, as a refusal quotes it: a long one is cut short, so that the
// answer is not as long as the question.
QString Quoted(const QString &text)
{
    constexpr qsizetype Shown = 80;
    return u'"' + (text.size() > Shown ? text.left(Shown) + QStringLiteral("...") : text) + u'"';
}

// Why the bar cannot type the file a caller named, or nothing when it can try. A caller's
// folder is not the bar's, so a relative path would name another file than the caller
// meant.
QString BadPath(const QString &path)
{
    if (path.isEmpty())
        return QStringLiteral("Brindle Deck needs a file to type; the path is empty.");
    if (QFile::encodeName(path).size() > MaxPathBytes)
        return QStringLiteral("The path is longer than %1 bytes, which no file name is.").arg(MaxPathBytes);
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("The path %1 is relative; Brindle Deck takes an absolute path only.")
            .arg(Quoted(path));
    return {};
}

} // namespace

// Settings, macros and sender are kept by reference and must outlive this object. Either hook may
// be empty: the bar then counts as not held, and a paste does nothing.
BarRemote::BarRemote(const core::AppSettings &settings, const core::MacroTable &macros,
                     send::TextSender &sender, Hooks hooks)
    : m_settings(settings), m_macros(macros), m_sender(sender), m_hooks(std::move(hooks))
{
}

// The clamp keeps positions within 1 to Capacity: a Number of 0 gives 1.
int BarRemote::shownButtons() const
{
    // As many as the bar lays out: one at least, even when none is in use.
    return std::clamp<int>(m_settings.Number, 1, core::MacroTable::Capacity);
}

QStringList BarRemote::captions() const
{
    QStringList captions;
    for (int position = 1; position <= shownButtons(); ++position)
        captions << m_macros.at(position).caption;
    return captions;
}

Verdict BarRemote::check(const Request &request) const
{
    Request resolved = request;
    if (request.kind == Request::Kind::Stop || request.kind == Request::Kind::List)
        return {{}, {}, resolved};

    // Every argument is looked at before anything uses it: a caller may send any value its
    // type can hold.
    if (request.kind == Request::Kind::Caption) {
        if (request.text.size() > MaxCaptionChars)
            return Refuse(errors::InvalidArgument,
                          QStringLiteral("The caption is longer than %1 characters, which no caption is.")
                              .arg(MaxCaptionChars));
        const QStringList shown = captions();
        const qsizetype index = shown.indexOf(request.text);
        if (index < 0)
            return Refuse(
                errors::NoSuchButton,
                QStringLiteral("Brindle Deck has no button captioned %1.").arg(Quoted(request.text)));
        resolved.kind = Request::Kind::Macro;
        resolved.position = int(index) + 1;
    } else if (request.kind == Request::Kind::Macro &&
               (request.position < 1 || request.position > shownButtons())) {
        return Refuse(errors::NoSuchButton,
                      QStringLiteral("Brindle Deck has no button %1: it shows %2, numbered from 1.")
                          .arg(request.position)
                          .arg(shownButtons()));
    } else if (request.kind == Request::Kind::File) {
        const QString bad = BadPath(request.text);
        if (!bad.isEmpty())
            return Refuse(errors::InvalidArgument, bad);
    }

    if (m_hooks.barHeld && m_hooks.barHeld())
        return Refuse(errors::NotNow,
                      QStringLiteral("Brindle Deck has a box or its menu open; close it first."));

    // The bar's own rules (SendControl::Activity): nothing types into a key string being
    // typed, and a file does not start while another one is under way (between its lines
    // a macro may). A click while keys go out waits its turn in the bar; a caller from
    // outside is told at once instead, and may try again.
    const send::SendControl &control = m_sender.control();
    const bool typesFile = resolved.kind == Request::Kind::File ||
                           (resolved.kind == Request::Kind::Macro &&
                            m_macros.at(resolved.position).text.startsWith(FilePrefix, Qt::CaseSensitive));
    if (typesFile && control.pausingSendRunning())
        return Refuse(errors::Busy, QStringLiteral("Brindle Deck is typing a file already; --stop ends it."));
    if (control.typing())
        return Refuse(errors::Busy,
                      QStringLiteral("Brindle Deck is typing already; try again when it has ended."));
    return {{}, {}, resolved};
}

void BarRemote::run(const Request &request)
{
    switch (request.kind) {
    case Request::Kind::Macro:
        m_sender.SendMacro(request.position);
        break;
    case Request::Kind::File:
        m_sender.SendTextFile(request.text);
        break;
    case Request::Kind::Paste:
        if (m_hooks.paste)
            m_hooks.paste();
        break;
    case Request::Kind::Stop:
        m_sender.control().requestStop();
        break;
    case Request::Kind::Caption: // resolved by check
    case Request::Kind::List:
        break;
    }
}

} // namespace brindle::remote
