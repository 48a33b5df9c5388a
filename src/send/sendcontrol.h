#pragma once

#include "stopreason.h"

#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

Q_DECLARE_LOGGING_CATEGORY(lcSend)

namespace brindle::send {

// How far the running send has come, as the bar shows it.
struct SendProgress final {
    qint64 line = 0;      // of a text file: the line being typed, from 1; 0 for other sends
    qint64 lines = 0;     // of a text file: how many it has
    qint64 done = 0;      // key actions of the key string being typed, typed so far
    qint64 total = 0;     // of that key string
    bool waiting = false; // for the chat's limit, before the next line

    // "Line 12 of 2000", "Line 3 of 10, 45%" inside a long line, "45%" for other texts;
    // "Waiting for the chat's limit… line 12 of 2000" (or "… 45%") while it waits.
    QString text() const;
    friend bool operator==(const SendProgress &, const SendProgress &) = default;
};

// Watches the sends and stops them, and says why one stopped.
//
// A send runs on the user interface thread and lets events run only at a few points:
// between the chunks of a long key string, in the pause after every fifth line of a
// text file, and every so often while something waits (the target taking the focus, the
// injector pacing itself for a slow target, a large file looked over, a line held back
// for the chat's limit). There the bar
// repaints, Stop can be clicked and a termination signal is handled; a stop asked for
// then ends every running send before it types on, and cuts every wait short.
class SendControl final : public QObject {
    Q_OBJECT
public:
    using EventPump = std::function<void()>;

    // Typing longer than this shows the progress and Stop; a file send shows them at once.
    static constexpr int ShowAfterMs = 500;

    // `pumpEvents` lets the user interface run; it defaults to processing the
    // application's pending events.
    explicit SendControl(EventPump pumpEvents = {}, QObject *parent = nullptr);

    bool running() const { return m_depth > 0; }

    // What the sends are doing, as one that would start now must know.
    enum class Activity {
        Idle,
        // A send that pauses between its lines is under way, and lets events run: one that
        // types in one go may come in between two lines, but not another of its kind,
        // whose lines would interleave with these.
        Paused,
        // A key string is being typed (even while its chunks let events run), or something
        // waits with events running: no other send may type now, or its keys would land
        // between two chunks of this one, or inside the injector's call.
        Typing,
    };
    Activity activity() const;
    bool typing() const { return activity() == Activity::Typing; }
    // A send that pauses between its lines is under way.
    bool pausingSendRunning() const { return m_pausingRuns > 0; }
    bool shown() const { return m_shown; }
    const SendProgress &progress() const { return m_progress; }
    bool stopRequested() const { return m_stop; }
    // Counts the Stops that took effect: what was asked for before the last one is off.
    quint64 stops() const { return m_stops; }

    // Ends every running send at its next look, and the wait under way; nothing when
    // neither.
    void requestStop();

    // While `hold` is true, a pause goes on letting events run instead of typing on: the
    // bar's command menu holds the keyboard while it is open, and keys typed then would
    // go to the menu, or choose its items.
    void setHold(std::function<bool()> hold) { m_hold = std::move(hold); }

    // Asks for the user to be told something (an information message).
    void inform(const QString &text) { emit information(text); }
    // Asks for the bar's foot to say, for a while, that something that keeps the user's
    // keyboard or files safe is missing; the bar goes on working.
    void warn(const QString &text) { emit warning(text); }

    // One send from its start (before its target is raised) to its end. A send ended
    // early says why; once the outermost is over, a reason of one whose progress showed is
    // told (stopped()).
    class Run final {
    public:
        Run(SendControl &control, bool pausesBetweenLines);
        ~Run();
        Run(const Run &) = delete;
        Run &operator=(const Run &) = delete;

        void endedEarly(const StopReason &reason);

    private:
        SendControl &m_control;
        const bool m_pausing;
        std::optional<StopReason> m_reason;
    };

    // The part of a send that shows: a file, or one key string inside a send, for the
    // length of a scope.
    class Scope final {
    public:
        enum class Kind { File, KeyString };
        Scope(SendControl &control, Kind kind);
        ~Scope();
        Scope(const Scope &) = delete;
        Scope &operator=(const Scope &) = delete;

    private:
        SendControl &m_control;
        Kind m_kind;
        SendProgress m_outer; // the progress of an enclosing send, shown again afterwards
    };

    void setFileLine(qint64 line, qint64 lines);
    void setTyped(qint64 done, qint64 total);
    // The send waits for the chat's limit before its next line, or no longer.
    void setWaiting(bool waiting);
    // Lets events run. False when the sends must stop.
    bool pause();
    // One slice of a wait: lets events run, as often as the waiting side likes, and tells
    // whether to wait on. Nothing else types meanwhile. False once a stop was asked; a
    // stop asked while no send runs ends only the wait (an activation that never got to
    // typing), and is over when the wait is.
    bool keepWaiting();

signals:
    // Shown or the progress changed.
    void changed();
    void information(const QString &text);
    void warning(const QString &text);
    // A send whose progress showed ended early (after it was hidden again): the bar's foot
    // says why for a while. Quiet endings, and sends too short to show, tell nothing.
    void stopped(const brindle::send::StopReason &reason);

private:
    void update(const SendProgress &progress);
    void show();

    EventPump m_pumpEvents;
    std::function<bool()> m_hold;
    int m_runs = 0;
    int m_pausingRuns = 0;
    int m_depth = 0;
    int m_typing = 0;
    int m_waiting = 0;
    bool m_stop = false;
    quint64 m_stops = 0;
    bool m_shown = false;
    bool m_shownInRun = false; // since the outermost run began
    SendProgress m_progress;
    QElapsedTimer m_since; // since the outermost send began
};

} // namespace brindle::send
