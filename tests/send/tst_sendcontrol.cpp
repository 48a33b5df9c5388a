// Long sends: typed in chunks that let events in, stopped at once, pinned to the window
// they began in, and refused when the file is no text.
#include "numberedtext.h"
#include "send/sendcontrol.h"
#include "sendrig.h"
#include "tst_send.h"

#include <QDir>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <algorithm>
#include <map>
#include <utility>

#include <sys/stat.h>

using namespace brindle;
using namespace brindle::testing;

namespace {

constexpr int Chunk = send::KeystrokeSender::ChunkActions;

} // namespace

// A long text goes in calls of at most one chunk, in order, into the window activated,
// with events let in between the chunks and nowhere else.
void TestSend::longTextIsTypedInChunks_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<int>("length"); // characters, before the final Enter

    QTest::newRow("macro, one chunk exactly") << "macro" << Chunk - 1;
    QTest::newRow("macro, one more than a chunk") << "macro" << Chunk;
    QTest::newRow("macro of 1000") << "macro" << 1000;
    QTest::newRow("clipboard of 5000") << "paste" << 5000;
    QTest::newRow("file line of 3000") << "file" << 3000;
}

void TestSend::longTextIsTypedInChunks()
{
    QFETCH(QString, command);
    QFETCH(int, length);

    testing::SendRig rig;
    QString text;
    for (int i = 0; i < length; ++i)
        text += QChar(u'a' + i % 26);
    if (command == QLatin1String("macro")) {
        rig.macros.at(1).text = text;
        rig.sender.SendMacro(1);
    } else if (command == QLatin1String("paste")) {
        rig.sender.PasteClipboard(text);
    } else {
        QVERIFY(rig.sender.SendTextFile(writeFile(QStringLiteral("long.txt"), text.toUtf8() + "\n")));
    }

    QCOMPARE(rig.typed(), describeKeys(text + QLatin1Char('~')));
    const std::size_t chunks = std::size_t((length + 1 + Chunk - 1) / Chunk);
    QCOMPARE(rig.injector.calls.size(), chunks);
    for (const auto &call : rig.injector.calls)
        QVERIFY(call.size() <= std::size_t(Chunk));
    // One pause between every two chunks; after each, the typing went on.
    std::vector<std::size_t> pauses;
    for (std::size_t k = 1; k < chunks; ++k)
        pauses.push_back(k);
    QCOMPARE(rig.pumpsAfterCalls, pauses);
    QVERIFY(!rig.injector.targets.empty());
    for (platform::WindowId w : rig.injector.targets)
        QCOMPARE(w, rig.target);
    QCOMPARE(rig.injector.depth, 0);
}

// Stop ends the send where events run: after it, at most the line or chunk under way
// reaches the target, and the next send types as usual.
void TestSend::stopEndsTheSend_data()
{
    QTest::addColumn<QString>("send");
    QTest::addColumn<int>("stopAtPause"); // the pause in which Stop is clicked, from 1
    QTest::addColumn<QString>("typed");

    const QString longLine(3 * Chunk, u'x');
    QTest::newRow("file, in the first pause") << "file" << 1 << numberedKeys(1, 5);
    QTest::newRow("file, in the second pause") << "file" << 2 << numberedKeys(1, 10);
    QTest::newRow("long macro, between chunks") << "macro" << 1 << QString(Chunk, u'x');
    QTest::newRow("file with a long line, inside it") << "long line" << 1 << "a~" + QString(Chunk, u'x');
    QTest::newRow("macro typed in a file's pause stops the file too")
        << "nested" << 1 << numberedKeys(1, 5) + QString(Chunk, u'x');
}

void TestSend::stopEndsTheSend()
{
    QFETCH(QString, send);
    QFETCH(int, stopAtPause);
    QFETCH(QString, typed);

    testing::SendRig rig;
    const QString longLine(3 * Chunk, u'x');
    rig.macros.at(2).text = longLine;
    int pauses = 0;
    bool nestedRan = false;
    rig.onPump = [&] {
        if (send == QLatin1String("nested") && !nestedRan) {
            nestedRan = true;
            rig.sender.SendMacro(2); // its own first pause stops everything
            return;
        }
        if (++pauses == stopAtPause) {
            QVERIFY(rig.control.running());
            rig.control.requestStop();
        }
    };

    bool result = false; // a macro reports nothing
    if (send == QLatin1String("macro")) {
        rig.macros.at(1).text = longLine;
        rig.sender.SendMacro(1);
    } else if (send == QLatin1String("long line")) {
        result = rig.sender.SendTextFile(
            writeFile(QStringLiteral("long.txt"), "a\n" + longLine.toUtf8() + "\nb\n"));
    } else {
        result = rig.sender.SendTextFile(writeFile(QStringLiteral("lines.txt"), numberedLines(1, 20)));
    }

    QVERIFY(!result);
    QCOMPARE(rig.typed(), describeKeys(typed));
    QCOMPARE(rig.injector.depth, 0);
    QVERIFY(!rig.control.running());
    QVERIFY(!rig.control.stopRequested());

    // Stopped is over: the next send types, and a Stop with nothing running is nothing.
    rig.injector.calls.clear();
    rig.onPump = nullptr;
    rig.control.requestStop();
    rig.macros.at(3).text = QStringLiteral("again");
    rig.sender.SendMacro(3);
    QCOMPARE(rig.typed(), describeKeys(QStringLiteral("again~")));
}

// While a key string lets events in between its chunks, no other command types or
// raises anything; the one under way goes on undisturbed, and what was clicked meanwhile
// follows it in order, as clicks would follow a bar busy typing.
void TestSend::commandsWaitForTheKeyStringUnderWay()
{
    testing::SendRig rig;
    const QString longLine(2 * Chunk, u'x');
    rig.macros.at(1).text = longLine;
    rig.macros.at(2).text = QStringLiteral("other");
    const QString file = writeFile(QStringLiteral("f.txt"), "from the file\n");
    int activationsInPause = -1;
    rig.onPump = [&] {
        if (activationsInPause >= 0)
            return;
        const int before = rig.activations();
        const std::size_t calls = rig.injector.calls.size();
        rig.sender.SendMacro(2);
        rig.sender.PasteClipboard(QStringLiteral("clip"));
        QVERIFY(!rig.sender.SendTextFile(file));
        activationsInPause = rig.activations() - before;
        QCOMPARE(rig.injector.calls.size(), calls);
    };
    rig.sender.SendMacro(1);

    QCOMPARE(activationsInPause, 0);
    QCOMPARE(rig.typed(), describeKeys(longLine + QStringLiteral("~other~clip~from the file~")));
    QCOMPARE(rig.activations(), 4);
    QVERIFY(!rig.control.running());
}

// The window a file send activated is the only one it types into: after a pause it is
// brought back, never looked up by title again.
void TestSend::fileStaysWithItsWindow_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("linesTyped");

    QTest::newRow("target changed in Configure") << "retarget" << 12;
    QTest::newRow("a second window with the title appears") << "twin" << 12;
    QTest::newRow("the window closes, another takes its title") << "replaced" << 5;
    QTest::newRow("focus taken between chunks of a long line") << "focus in line" << 0;
}

void TestSend::fileStaysWithItsWindow()
{
    QFETCH(QString, event);
    QFETCH(int, linesTyped);

    testing::SendRig rig;
    std::map<platform::WindowId, int> callsInto;
    rig.injector.onType = [&](const platform::KeyActions &) { ++callsInto[rig.windows.focused]; };
    platform::WindowId other = 0;
    platform::WindowId older = 0;
    if (event == QLatin1String("twin")) {
        // A window older than the target, which a lookup by title finds first once it
        // carries the title too.
        rig.windows.windows.erase(rig.target);
        older = rig.windows.add("Notes");
        rig.target = rig.windows.add(testing::TargetTitle.toStdString());
    }
    QString path = writeFile(QStringLiteral("twelve.txt"), numberedLines(1, 12));
    rig.onPump = [&] {
        if (other)
            return;
        if (event == QLatin1String("retarget")) {
            other = rig.windows.add("Chat Two");
            rig.settings.Target = QStringLiteral("Chat Two");
        } else if (event == QLatin1String("twin")) {
            other = older;
            rig.windows.windows[other].title = testing::TargetTitle.toStdString();
            rig.windows.focused = other;
        } else if (event == QLatin1String("replaced")) {
            rig.windows.windows.erase(rig.target);
            other = rig.windows.add(testing::TargetTitle.toStdString());
            rig.windows.focused = other;
        } else {
            other = rig.windows.add("Thief");
            rig.windows.focused = other;
        }
    };
    if (event == QLatin1String("focus in line"))
        path = writeFile(QStringLiteral("long.txt"), QByteArray(3 * Chunk, 'x') + "\n");

    const bool result = rig.sender.SendTextFile(path);

    QCOMPARE(result, linesTyped == 12);
    QCOMPARE(callsInto[other], 0);
    if (linesTyped > 0)
        QCOMPARE(rig.typed(), describeKeys(numberedKeys(1, linesTyped)));
    else
        QCOMPARE(rig.typed(), describeKeys(QString(Chunk, u'x')));
    for (platform::WindowId w : rig.injector.targets)
        QCOMPARE(w, rig.target);
}

// A file with NUL characters is no text, nor is anything that is not a regular file:
// nothing is typed, nothing waits for a writer, and the user is told which file.
void TestSend::whatIsNoTextIsNotTyped_data()
{
    QTest::addColumn<QString>("kind");

    QTest::newRow("NUL bytes") << "nul";
    QTest::newRow("UTF-16 with a NUL character") << "utf-16 nul";
    QTest::newRow("directory") << "directory";
#ifndef Q_OS_WIN // no FIFO there, and no /dev/zero
    QTest::newRow("named pipe") << "fifo";
    QTest::newRow("device") << "device";
#endif
}

void TestSend::whatIsNoTextIsNotTyped()
{
    QFETCH(QString, kind);

    QString path;
    if (kind == QLatin1String("nul")) {
        path = writeFile(QStringLiteral("picture.txt"), QByteArray("line one\nGIF89a\0\0\x01", 19));
    } else if (kind == QLatin1String("utf-16 nul")) {
        path = writeFile(QStringLiteral("wide.txt"), QByteArray("\xFF\xFEo\0k\0\n\0\0\0", 10));
    } else if (kind == QLatin1String("fifo")) {
        path = m_dir.filePath(QStringLiteral("pipe.txt"));
#ifndef Q_OS_WIN
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0600) == 0);
#endif
    } else if (kind == QLatin1String("directory")) {
        path = m_dir.filePath(QStringLiteral("folder.txt"));
        QVERIFY(QDir().mkpath(path));
    } else {
        path = QStringLiteral("/dev/zero");
    }
    testing::SendRig rig;
    QSignalSpy told(&rig.control, &send::SendControl::information);
    rig.macros.at(1).text = QStringLiteral("FILE:") + path;

    rig.sender.SendMacro(1);

    QVERIFY(rig.injector.calls.empty());
    QCOMPARE(rig.injector.jobsBegun, 0);
    QCOMPARE(told.size(), 1);
    const QString message = told.at(0).at(0).toString();
    QVERIFY2(message.contains(QDir::toNativeSeparators(path)), qPrintable(message));
    QVERIFY2(message.contains(QLatin1String("not a text file")), qPrintable(message));
    QVERIFY(!rig.sender.fileSendRunning());
}

// The characters of a file are looked for in its first mebibyte only.
void TestSend::lookAheadStopsAfterAMebibyte()
{
    testing::SendRig rig;
    const QByteArray filler(600 * 1024, 'a');
    const QString path =
        writeFile(QStringLiteral("big.txt"), filler + "\n" + filler + "\n" + "caf\xc3\xa9\n");

    QVERIFY(rig.sender.SendTextFile(path));

    QVERIFY(!rig.injector.expected.empty());
    QCOMPARE(rig.injector.expected.front().characters, std::u32string());
    QCOMPARE(rig.injector.expected.front().callsBefore, std::size_t(0));
    QVERIFY(rig.typed().endsWith(describeKeys(QStringLiteral("caf\u00e9~"))));
}

// A file shows its progress from the start, line n of N; any other send once it has
// typed for half a second; and nothing once the send is over.
void TestSend::progressIsShownWhileSending()
{
    testing::SendRig rig;
    QStringList seen;
    rig.onPump = [&] {
        seen << QStringLiteral("%1 %2").arg(rig.control.shown()).arg(rig.control.progress().text());
    };
    QVERIFY(rig.sender.SendTextFile(writeFile(QStringLiteral("lines.txt"), numberedLines(1, 12))));
    QCOMPARE(seen, (QStringList{QStringLiteral("1 Line 5 of 12"), QStringLiteral("1 Line 10 of 12")}));
    QVERIFY(!rig.control.shown());

    // A long macro: hidden at first, shown once half a second has gone by.
    seen.clear();
    bool slept = false;
    rig.onPump = [&] {
        seen << QStringLiteral("%1 %2").arg(rig.control.shown()).arg(rig.control.progress().text());
        if (!slept) {
            slept = true;
            QThread::msleep(send::SendControl::ShowAfterMs + 100);
        }
    };
    rig.macros.at(1).text = QString(4 * Chunk - 1, u'x');
    rig.sender.SendMacro(1);
    QCOMPARE(seen, (QStringList{QStringLiteral("0 25%"), QStringLiteral("1 50%"), QStringLiteral("1 75%")}));
    QVERIFY(!rig.control.shown());
}

// Every wait of a send lets events run, keeps other sends out while it does, and ends as
// soon as Stop is asked: the injector's own (pacing, within a call or at the end of the
// job), the wait for the target's focus, and the look over a large file.
void TestSend::waitsLetEventsRunAndEndAtStop_data()
{
    QTest::addColumn<QString>("wait");
    QTest::addColumn<int>("linesTyped");

    QTest::newRow("injector, inside a call") << "injector" << 3;
    QTest::newRow("injector, as the file's job ends") << "job end" << 12;
    QTest::newRow("focus, first activation") << "activation" << 0;
    QTest::newRow("focus, after a file's pause") << "reactivation" << 5;
    QTest::newRow("a large file looked over") << "survey" << 0;
}

void TestSend::waitsLetEventsRunAndEndAtStop()
{
    QFETCH(QString, wait);
    QFETCH(int, linesTyped);

    testing::SendRig rig;
    QVERIFY(rig.injector.waitHook);
    rig.macros.at(2).text = QStringLiteral("not now");
    QString path = writeFile(QStringLiteral("twelve.txt"), numberedLines(1, 12));
    if (wait == QLatin1String("survey")) {
        QByteArray large;
        while (large.size() <= 5 << 20)
            large += numberedLines(1, 1000);
        path = writeFile(QStringLiteral("large.txt"), large);
    }

    // The wait under way, in slices, as a backend or the activation makes it.
    bool waiting = false;
    int slices = 0;
    auto injectorWaits = [&] {
        waiting = true;
        for (slices = 1; slices <= 50 && rig.injector.waitHook(); ++slices) {
        }
        waiting = false;
    };
    auto waits = [&] { return std::count(rig.windows.log.begin(), rig.windows.log.end(), "wait"); };
    std::ptrdiff_t waitsFrom = -1; // focus waits logged before the one that counts
    bool inWait = false;           // a pump came from inside the wait
    bool othersKeptOut = true;     // no other send typed or raised anything in it
    rig.onPump = [&] {
        if (inWait)
            return;
        inWait = wait == QLatin1String("injector") || wait == QLatin1String("job end") ? waiting
                                                                                       : rig.control.typing();
        if (!inWait) {
            if (wait == QLatin1String("reactivation") && waitsFrom < 0) { // the first pause: the focus goes
                rig.windows.windows[rig.target].takesFocus = false;
                waitsFrom = waits() + 1; // after the look at whether the target kept it
            }
            return;
        }
        const int before = rig.activations();
        const std::size_t calls = rig.injector.calls.size();
        rig.sender.SendMacro(2);
        othersKeptOut = rig.keys.busy() && rig.activations() == before && rig.injector.calls.size() == calls;
        rig.control.requestStop();
    };
    if (wait == QLatin1String("injector"))
        rig.injector.onType = [&](const platform::KeyActions &) {
            if (rig.injector.calls.size() == 3)
                injectorWaits();
        };
    if (wait == QLatin1String("job end"))
        rig.injector.onEndJob = injectorWaits;
    if (wait == QLatin1String("activation")) {
        rig.windows.windows[rig.target].takesFocus = false;
        waitsFrom = waits();
    }

    const bool result = rig.sender.SendTextFile(path);

    QVERIFY(inWait);
    QVERIFY(othersKeptOut);
    QCOMPARE(result, wait == QLatin1String("job end"));
    QCOMPARE(rig.typed(), describeKeys(numberedKeys(1, linesTyped)));
    if (wait == QLatin1String("injector") || wait == QLatin1String("job end"))
        QCOMPARE(slices, 1); // the hook said to stop waiting at its first slice
    if (wait == QLatin1String("activation") || wait == QLatin1String("reactivation")) {
        // Given up after the slice in which Stop was asked, not after the whole timeout.
        QCOMPARE(waits() - waitsFrom, std::ptrdiff_t(1));
    }
    if (wait == QLatin1String("survey") || wait == QLatin1String("activation"))
        QCOMPARE(rig.injector.jobsBegun, 0);
    QCOMPARE(rig.injector.depth, 0);

    // Over: the next send types as usual.
    QVERIFY(!rig.control.stopRequested());
    rig.onPump = nullptr;
    rig.injector.onType = nullptr;
    rig.injector.onEndJob = nullptr;
    rig.injector.calls.clear();
    rig.windows.windows[rig.target].takesFocus = true;
    rig.macros.at(3).text = QStringLiteral("again");
    rig.sender.SendMacro(3);
    QCOMPARE(rig.typed(), describeKeys(QStringLiteral("again~")));
}

// A send that showed its progress and ended early says why, once its progress is gone;
// one that ends quietly, or too short to show, or inside another send that goes on, says
// nothing.
void TestSend::stopSaysWhy_data()
{
    QTest::addColumn<QString>("event");
    QTest::addColumn<int>("reason"); // a StopReason::Code, or -1 for none told

    using Code = send::StopReason::Code;
    QTest::newRow("Stop in a pause") << "stop" << int(Code::Asked);
    QTest::newRow("focus taken inside a long line") << "focus in line" << int(Code::FocusLost);
    QTest::newRow("a window of the same title takes the focus") << "twin" << int(Code::FocusLost);
    QTest::newRow("target closed during a pause") << "closed in pause" << int(Code::TargetGone);
    QTest::newRow("target closed while typing") << "closed while typing" << int(Code::TargetGone);
    QTest::newRow("typing fails, the focus stays") << "typing fails" << int(Code::TypingFailed);
    QTest::newRow("typing fails as the focus leaves") << "typing fails, focus gone" << int(Code::FocusLost);
    // The backend says why its call failed, the target still there and focused.
    QTest::newRow("backend: keyboard grabbed") << "backend grabbed" << int(Code::KeyboardGrabbed);
    QTest::newRow("backend: keymap changed") << "backend keymap" << int(Code::KeyboardChanged);
    QTest::newRow("backend: modifier held") << "backend held" << int(Code::KeyHeld);
    QTest::newRow("backend: display lost") << "backend display" << int(Code::DisplayLost);
    QTest::newRow("backend: cannot type") << "backend character" << int(Code::CannotType);
    QTest::newRow("backend: window closed") << "backend gone" << int(Code::TargetGone);
    QTest::newRow("backend: focus lost, a twin still named") << "backend focus" << int(Code::FocusLost);
    // Bringing the target back after a pause, or asking whether it holds the focus, fails
    // with the cause the desktop gave; the target is still listed all along.
    QTest::newRow("back after a pause: window closed") << "activation gone" << int(Code::TargetGone);
    QTest::newRow("back after a pause: display lost") << "activation display" << int(Code::DisplayLost);
    QTest::newRow("back after a pause: keyboard grabbed")
        << "activation grabbed" << int(Code::KeyboardGrabbed);
    QTest::newRow("back after a pause: focus not given") << "activation focus" << int(Code::FocusLost);
    QTest::newRow("back after a pause: no cause told") << "activation other" << int(Code::FocusLost);
    QTest::newRow("focus check inside a line: display lost") << "check display" << int(Code::DisplayLost);
    QTest::newRow("typed whole") << "none" << -1;
    QTest::newRow("no text: told, not stopped") << "no text" << -1;
    QTest::newRow("a short macro fails: never shown") << "short macro fails" << -1;
    QTest::newRow("a macro in a pause fails, the file goes on") << "nested macro fails" << -1;
}

void TestSend::stopSaysWhy()
{
    QFETCH(QString, event);
    QFETCH(int, reason);

    testing::SendRig rig;
    QList<send::StopReason> told;
    bool shownWhenTold = false;
    connect(&rig.control, &send::SendControl::stopped, this, [&](const send::StopReason &why) {
        told << why;
        shownWhenTold = rig.control.shown();
    });
    const platform::WindowId other = rig.windows.add("Other Window");
    QString path = writeFile(QStringLiteral("twelve.txt"), numberedLines(1, 12));
    rig.macros.at(2).text = QStringLiteral("mid");
    bool once = false;
    auto first = [&once] { return !std::exchange(once, true); };
    if (event == QLatin1String("stop")) {
        rig.onPump = [&] { rig.control.requestStop(); };
    } else if (event == QLatin1String("focus in line")) {
        path = writeFile(QStringLiteral("long.txt"), QByteArray(3 * Chunk, 'x') + "\n");
        rig.onPump = [&] { rig.windows.focused = other; };
    } else if (event == QLatin1String("twin")) {
        rig.injector.onType = [&](const platform::KeyActions &) {
            if (first()) {
                rig.windows.windows[other].title = testing::TargetTitle.toStdString();
                rig.windows.focused = other;
            }
        };
    } else if (event == QLatin1String("closed in pause")) {
        rig.onPump = [&] { rig.windows.windows.erase(rig.target); };
    } else if (event == QLatin1String("closed while typing")) {
        rig.injector.onType = [&](const platform::KeyActions &) {
            rig.windows.focused = other;
            rig.windows.windows.erase(rig.target);
        };
    } else if (event == QLatin1String("typing fails") || event == QLatin1String("typing fails, focus gone")) {
        rig.injector.onType = [&](const platform::KeyActions &) {
            if (first())
                rig.injector.failCalls = 1;
        };
        if (event != QLatin1String("typing fails")) // a backend fails the call that sees it
            rig.injector.onFail = [&] { rig.windows.focused = other; };
    } else if (event.startsWith(QLatin1String("backend "))) {
        using platform::Cause;
        static const std::map<QString, Cause> causes = {
            {QStringLiteral("backend grabbed"), Cause::KeyboardGrabbed},
            {QStringLiteral("backend keymap"), Cause::KeyboardChanged},
            {QStringLiteral("backend held"), Cause::KeyHeld},
            {QStringLiteral("backend display"), Cause::ConnectionLost},
            {QStringLiteral("backend character"), Cause::CannotType},
            {QStringLiteral("backend gone"), Cause::WindowGone},
            {QStringLiteral("backend focus"), Cause::FocusLost},
        };
        rig.injector.failWith = platform::Result::failure(causes.at(event), "as the backend said");
        rig.injector.onType = [&](const platform::KeyActions &) {
            if (first())
                rig.injector.failCalls = 1;
        };
    } else if (event.startsWith(QLatin1String("activation ")) || event == QLatin1String("check display")) {
        using platform::Cause;
        static const std::map<QString, Cause> causes = {
            {QStringLiteral("activation gone"), Cause::WindowGone},
            {QStringLiteral("activation display"), Cause::ConnectionLost},
            {QStringLiteral("activation grabbed"), Cause::KeyboardGrabbed},
            {QStringLiteral("activation focus"), Cause::FocusLost},
            {QStringLiteral("activation other"), Cause::Other},
            {QStringLiteral("check display"), Cause::ConnectionLost},
        };
        if (event == QLatin1String("check display"))
            path = writeFile(QStringLiteral("long.txt"), QByteArray(3 * Chunk, 'x') + "\n");
        rig.onPump = [&, cause = causes.at(event)] {
            if (!first())
                return;
            rig.windows.focused = other;
            rig.windows.windows[rig.target].takesFocus = false;
            rig.windows.windows[rig.target].refusal = cause;
        };
    } else if (event == QLatin1String("no text")) {
        path = writeFile(QStringLiteral("picture.txt"), QByteArray("GIF89a\0\0", 8));
    } else if (event == QLatin1String("nested macro fails")) {
        rig.onPump = [&] {
            if (!first())
                return;
            rig.injector.failCalls = 1;
            rig.sender.SendMacro(2);
        };
    }

    send::SendResult result;
    if (event == QLatin1String("short macro fails")) {
        rig.injector.failCalls = 1;
        result = rig.keys.run(send::SendJob::macro(QStringLiteral("hi")));
        QCOMPARE(result.reason, send::StopReason::of(send::StopReason::Code::TypingFailed));
    } else {
        result = rig.keys.run(send::SendJob::textFile(path));
    }

    QVERIFY(!shownWhenTold);
    QVERIFY(!rig.control.shown());
    if (reason < 0) {
        QCOMPARE(told.size(), 0);
        if (event == QLatin1String("nested macro fails"))
            QCOMPARE(rig.typed(), describeKeys(numberedKeys(1, 12)));
        return;
    }
    const auto code = send::StopReason::Code(reason);
    QCOMPARE(told.size(), 1);
    QCOMPARE(told.at(0).code, code);
    QCOMPARE(told.at(0), send::StopReason::of(code));
    QVERIFY(told.at(0).message().startsWith(QLatin1String("Stopped: ")));
    QCOMPARE(result.end, send::SendResult::End::Stopped);
    QCOMPARE(result.reason, told.at(0));
}
