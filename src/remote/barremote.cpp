/*
 * Decides whether a command from outside may run now, and runs it through the text sender. `check`
 * turns the request into a resolved copy, then holds that against the bar's state, read afresh at
 * each call; `run` repeats none of those tests. So `run` must be given the request in the verdict,
 * not the one that came in: a caption left unresolved does nothing there.
 */
#include "barremote.h"

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "log.h"
#include "send/sendcontrol.h"
#include "send/textsender.h"

#include <algorithm>
#include <exception>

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
    // Answered before the tests below, so that a stop gets through while a send is under way.
    if (request.kind == Request::Kind::Stop || request.kind == Request::Kind::List)
        return {{}, {}, resolved};

    if (request.kind == Request::Kind::Caption) {
        const QStringList shown = captions();
        // The match is exact, and the first of equal captions wins: with "A", "B", "B", asking for
        // "B" gives index 1, so button 2.
        const qsizetype index = shown.indexOf(request.text);
        if (index < 0)
            return Refuse(errors::NoSuchButton,
                          QStringLiteral("Brindle Deck has no button captioned \"%1\".").arg(request.text));
        resolved.kind = Request::Kind::Macro;
        resolved.position = int(index) + 1;
    } else if (request.kind == Request::Kind::Macro && request.position > shownButtons()) {
        return Refuse(errors::NoSuchButton, QStringLiteral("Brindle Deck has no button %1: it shows %2.")
                                                .arg(request.position)
                                                .arg(shownButtons()));
    }

    if (m_hooks.barHeld && m_hooks.barHeld())
        return Refuse(errors::NotNow,
                      QStringLiteral("Brindle Deck has a box or its menu open; close it first."));

    // The bar's own rules: nothing types into a key string being typed, and a file does
    // not start while another one is under way (between its lines a macro may).
    send::SendControl &control = m_sender.control();
    // Looks at the resolved request, so a caption whose macro types a file counts too.
    const bool typesFile = resolved.kind == Request::Kind::File ||
                           (resolved.kind == Request::Kind::Macro &&
                            m_macros.at(resolved.position).text.startsWith(FilePrefix, Qt::CaseSensitive));
    // Tested before `typing()`, so a second file gets the answer that names --stop.
    if (typesFile && m_sender.fileSendRunning())
        return Refuse(errors::Busy, QStringLiteral("Brindle Deck is typing a file already; --stop ends it."));
    if (control.typing())
        return Refuse(errors::Busy,
                      QStringLiteral("Brindle Deck is typing already; try again when it has ended."));
    return {{}, {}, resolved};
}

void BarRemote::run(const Request &request)
{
    // No exception leaves here: a failed send is logged, and the caller is not told.
    try {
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
    } catch (const std::exception &e) {
        qCWarning(lcRemote) << "a command from outside failed:" << e.what();
    } catch (...) {
        qCWarning(lcRemote) << "a command from outside failed with an unknown exception";
    }
}

} // namespace brindle::remote
