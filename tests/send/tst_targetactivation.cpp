/*
 * Runs send::TargetActivation against a scripted window system, so no real desktop is touched. The
 * first test offers at most one window and checks the result together with the exact sequence of
 * calls logged. The second offers five windows and checks which of them was chosen, using the
 * focus rank as its identity.
 */
#include "sendrig.h"
#include "tst_send.h"

#include <QTest>

using namespace brindle;

void TestSend::activatesTarget_data()
{
    // Empty means that no window is added at all.
    QTest::addColumn<QString>("windowTitle");
    QTest::addColumn<bool>("minimized");
    QTest::addColumn<bool>("maximized");
    QTest::addColumn<int>("refusal"); // the platform::Cause the focus never arrives for; -1: it does
    QTest::addColumn<bool>("result");
    // The whole log joined with bars, so an additional, missing or reordered call fails the row.
    QTest::addColumn<QString>("calls");

    using platform::Cause;
    QTest::newRow("visible: raised") << "PowWow" << false << false << -1 << true << "list|raise|wait";
    QTest::newRow("visible maximised: raised, not restored")
        << "PowWow" << false << true << -1 << true << "list|raise|wait";
    // The maximised flag of a minimised window decides the state it is restored to; no separate
    // raise follows.
    QTest::newRow("minimised from maximised: back maximised")
        << "PowWow" << true << true << -1 << true << "list|restore maximized|wait";
    QTest::newRow("minimised from normal: back normal")
        << "PowWow" << true << false << -1 << true << "list|restore normal|wait";
    QTest::newRow("not running") << "" << false << false << -1 << false << "list";
    // With TargetMatch left at its default, a longer title is no match, so the log ends after the
    // listing.
    QTest::newRow("title only begins with the target")
        << "PowWow [Personal Communicator]" << false << false << -1 << false << "list";
    // Each attempt is a raise followed by a wait, while the windows are listed just once: one
    // list, then four pairs.
    QTest::newRow("focus never arrives, asked for four times")
        << "PowWow" << false << false << int(Cause::FocusLost) << false
        << "list|raise|wait|raise|wait|raise|wait|raise|wait";
    QTest::newRow("keyboard held elsewhere, asked for four times")
        << "PowWow" << false << false << int(Cause::KeyboardGrabbed) << false
        << "list|raise|wait|raise|wait|raise|wait|raise|wait";
    // Nothing comes of asking again: the timeout is not waited out.
    QTest::newRow("connection lost, asked once")
        << "PowWow" << false << false << int(Cause::ConnectionLost) << false << "list|raise|wait";
    QTest::newRow("window gone, asked once")
        << "PowWow" << false << false << int(Cause::WindowGone) << false << "list|raise|wait";
}

void TestSend::activatesTarget()
{
    QFETCH(QString, windowTitle);
    QFETCH(bool, minimized);
    QFETCH(bool, maximized);
    QFETCH(int, refusal);
    QFETCH(bool, result);
    QFETCH(QString, calls);

    testing::ScriptedWindowSystem windows;
    core::AppSettings settings;
    settings.Target = QStringLiteral("PowWow");
    if (!windowTitle.isEmpty()) {
        auto &w = windows.windows[windows.add(windowTitle.toStdString())];
        w.minimized = minimized;
        w.maximized = maximized;
        w.takesFocus = refusal < 0;
        // -1 is no Cause, so it must not reach the cast; such a row leaves the window's refusal as
        // it was.
        if (refusal >= 0)
            w.refusal = platform::Cause(refusal);
    }
    send::TargetActivation activation(windows, settings);

    QCOMPARE(activation.ActivateTarget(), result);
    QStringList log;
    for (const auto &entry : windows.log)
        log << QString::fromStdString(entry);
    QCOMPARE(log.join(u'|'), calls);
}

void TestSend::ofSeveralMatchesTheOneFocusedLastIsActivated_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    // Ranks must therefore differ between the windows and never be 0.
    QTest::addColumn<int>("activated"); // the focus rank of the window activated; 0: none

    // The full title belongs to ranks 20, 30 and 5, and 30 is the highest; rank 40 drops out
    // because of its "(3) " prefix.
    QTest::newRow("exact") << int(core::MatchMode::Exact) << "#general - Chat" << 30;
    // The prefix no longer matters, so ranks 20, 40, 30 and 5 all match and 40 wins.
    QTest::newRow("contains") << int(core::MatchMode::Contains) << "#general" << 40;
    // The anchors shut out the prefixed title again, which leaves 30 as the highest.
    QTest::newRow("pattern") << int(core::MatchMode::Pattern) << "^#\\w+ - Chat$" << 30;
    QTest::newRow("application") << int(core::MatchMode::Application) << "chat" << 40;
    QTest::newRow("application, the other name") << int(core::MatchMode::Application) << "Notes" << 10;
    // The parenthesis is never closed, so the expression does not compile and no window is
    // activated, although four titles contain "#general".
    QTest::newRow("invalid pattern") << int(core::MatchMode::Pattern) << "#general (" << 0;
}

void TestSend::ofSeveralMatchesTheOneFocusedLastIsActivated()
{
    QFETCH(int, mode);
    QFETCH(QString, target);
    QFETCH(int, activated);

    // Neither the oldest nor the newest window is the one focused last.
    testing::ScriptedWindowSystem windows;
    const auto add = [&](const char *title, const char *app, std::uint64_t rank) {
        auto &w = windows.windows[windows.add(title)];
        w.appIds = {app, "Client"};
        w.focusRank = rank;
    };
    // The highest rank sits in the middle of the insertion order, so picking the first or last
    // match would give a wrong rank.
    add("#general - Chat", "chat", 20);
    add("(3) #general - Chat", "chat", 40);
    add("Notes", "notes", 10);
    add("#general - Chat", "chat", 30);
    add("#general - Chat", "chat", 5);
    core::AppSettings settings;
    settings.Target = target;
    settings.TargetMatch = core::MatchMode(mode);
    send::TargetActivation activation(windows, settings);

    QCOMPARE(activation.ActivateTarget(), activated != 0);
    const platform::WindowId window = activation.window();
    // After a failed activation window() is 0, which is tested first because at() throws for an id
    // that is not in the map.
    QCOMPARE(window != 0 ? int(windows.windows.at(window).focusRank) : 0, activated);
}
