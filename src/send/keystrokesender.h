#pragma once

#include "core/chatlimits.h"
#include "linepacer.h"
#include "platform/result.h"
#include "platform/windowsystem.h"
#include "sendjob.h"

#include <QString>

#include <chrono>
#include <deque>
#include <functional>

namespace brindle::platform {
class KeystrokeInjector;
}

namespace brindle::send {

class KeyStream;
class LineSource;
class SendControl;
class TargetActivation;

// The one way anything is typed. Every send (a macro, a text file, the clipboard, a
// canned block, a book entry's page) comes here as a SendJob and runs the same way:
//
//   - it starts only when the sends under way let it (SendControl::activity()). One asked
//     for while keys are going out waits for them, as a click would wait for a bar busy
//     typing, and runs in order once they stop (in a file's pause, or at the end); Stop
//     drops what waits. One the sends under way never let start (a second file) ends
//     quietly before it raises anything;
//   - the target is brought to the front once, and that window alone is typed into,
//     whatever happens while events run;
//   - its lines are typed inside one injection job, so a backend sets its keyboard up once
//     and puts it back once;
//   - a line is typed in chunks with events let in between, where Stop is seen and the
//     target must still hold the focus; the same holds before each line, and after a
//     pause the target is brought back first;
//   - every send but a page keeps to the chat's limits (core::ChatLimits): a line too long
//     is cut into lines (LineSplitter), and a line that would go over the chat's pace
//     waits for its turn (LinePacer), with events running as in a pause: between a
//     file's lines a pause indeed, after which the target is brought back; inside a key
//     string as between its chunks, after which the target must still hold the focus;
//   - ended early, it says why (SendResult, SendControl::stopped()).
class KeystrokeSender final {
public:
    // Key actions typed in one go: small enough that the bar answers within a long line,
    // large enough that the events let in between cost nothing worth measuring.
    static constexpr int ChunkActions = 256;

    // Whenever the injector or the activation waits of its own accord, events run (see
    // SendControl::keepWaiting), and Stop cuts the wait short.
    KeystrokeSender(platform::KeystrokeInjector &injector, TargetActivation &activation,
                    SendControl &control);
    ~KeystrokeSender();
    KeystrokeSender(const KeystrokeSender &) = delete;
    KeystrokeSender &operator=(const KeystrokeSender &) = delete;

    SendResult run(const SendJob &job);

    // Another key string is being typed: a command that would type now ends quietly,
    // before it raises anything.
    bool busy() const;

    SendControl &control() const { return m_control; }

    // The chat's limits, read as each send starts; without them nothing is held back or cut.
    void setChatLimits(std::function<core::ChatLimits()> limits) { m_limits = std::move(limits); }

    // The time the chat's pace is measured by, and how a wait for it passes a slice of
    // time between the moments it lets events run: the steady clock and a sleep, unless
    // given.
    struct Clock {
        std::function<std::chrono::milliseconds()> now;
        std::function<void(std::chrono::milliseconds)> sleep;
    };
    void setClock(Clock clock);
    // The longest a wait for the chat's limit sleeps without letting events run.
    static constexpr std::chrono::milliseconds WaitSlice{20};

private:
    // How the chat's limits apply to one send.
    struct Shape {
        bool pace = false;
        int splitAt = 0; // 0: lines stay whole
    };
    enum class Turn { Free, Waited, Stopped };

    bool admits(const SendJob &job) const;
    SendResult start(const SendJob &job);
    // Runs the sends that waited, as far as what is under way lets them.
    void runWaiting();
    Shape shapeFor(const SendJob &job);
    SendResult typeLines(LineSource &lines, platform::WindowId target, const QString &title,
                         const Shape &shape, bool pausesBetweenLines);
    // `turnTaken`: the line's first line of chat has had its turn already.
    // `gather`: see ActionFeed (0 types each piece on its own).
    SendResult typeLine(KeyStream &keys, platform::WindowId target, const QString &title, const Shape &shape,
                        bool turnTaken, std::size_t gather = 0);
    // Waits until the next line of chat may go, and takes its turn.
    Turn awaitTurn();
    // Why typing into the target found by `title` cannot go on, after bringing it back or
    // asking for its focus failed with `failure`: the cause the backend knows, or else
    // whether the target is still there.
    SendResult lost(const QString &title, const platform::Result &failure);
    // The same after the backend typed only some of the keys into `target`.
    SendResult typingFailed(platform::WindowId target, const QString &title, const platform::Result &failure);

    platform::KeystrokeInjector &m_injector;
    TargetActivation &m_activation;
    SendControl &m_control;
    struct Waiting {
        SendJob job;
        quint64 stopsBefore; // SendControl::stops() when it was asked for
    };
    std::deque<Waiting> m_waiting;
    bool m_runningWaiting = false;
    std::function<core::ChatLimits()> m_limits;
    Clock m_clock;
    // One for every send: the chat counts the lines of all of them.
    LinePacer m_pacer;
};

} // namespace brindle::send
