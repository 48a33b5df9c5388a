// The real program as a native Wayland client under a headless sway (see sway.sh):
// clicks on its macro buttons type into foot and the Qt recording window.

#include "appdriver.h"
#include "swaybar.h"
#include "swayprobe.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace brindle::e2e;
namespace sway = brindle::e2e::sway;
using sway::Bar;
using sway::OwnAppId;

namespace {

const QString ChatTitle = QStringLiteral("Chat Target");
const QString General = QStringLiteral("#general - Chat");
const QString Counted = QStringLiteral("(3) #general - Chat");

} // namespace

class WaylandE2E final : public QObject {
    Q_OBJECT

private slots:
    void macrosArriveExactly_data()
    {
        QTest::addColumn<int>("kind");
        QTest::newRow("foot") << int(sway::RecordingTarget::Foot);
        QTest::newRow("Qt text box") << int(sway::RecordingTarget::Qt);
    }
    void macrosArriveExactly()
    {
        QFETCH(int, kind);
        QTemporaryDir files;
        const ExactMacros exact =
            MakeExactMacros(files, QString::fromUtf8("é € ж 日本 ß ñ Ω ✓"), QString::fromUtf8(" 日"));
        const QList<QPair<QString, QString>> &macros = exact.macros;
        const QStringList &expected = exact.expected;

        sway::RecordingTarget chat(sway::RecordingTarget::Kind(kind), ChatTitle);
        QVERIFY(chat.start());
        Bar bar(ChatTitle, macros);
        QVERIFY2(bar.shown(), bar.output().constData());
        QString typed;
        for (int k = 0; k < macros.size(); ++k) {
            bar.click(k);
            typed += expected[k];
            QCOMPARE(chat.waitForText(typed), typed);
        }
        const std::optional<sway::View> focused = sway::FocusedView();
        QVERIFY(focused && focused->id == chat.viewId());
    }

    // A chat that sends at Enter and breaks the line at Shift+Enter: each line a message
    // from a macro whose lines are, one message with its lines in it from a macro or a
    // FILE: macro that is one message. No shortcut fires.
    void lineBreaksStayInOneMessage()
    {
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("three.txt"), "one\ntwo\r\n\nthree\n");
        sway::RecordingTarget chat(sway::RecordingTarget::QtChat, ChatTitle);
        QVERIFY(chat.start());
        Bar bar(ChatTitle,
                {{QStringLiteral("Lines"), QStringLiteral("a^b")},
                 {QStringLiteral("Message"), QStringLiteral("c^d")},
                 {QStringLiteral("File message"), QStringLiteral("FILE:") + path}},
                {},
                {{QStringLiteral("LineBreaks1"), QStringLiteral("message")},
                 {QStringLiteral("LineBreaks2"), QStringLiteral("message")}});
        QVERIFY2(bar.shown(), bar.output().constData());
        const QStringList sent{QStringLiteral("a\nb\n"), QString::fromUtf8("c\u21b5d\n"),
                               QString::fromUtf8("one\u21b5two\u21b5\u21b5three\n")};
        QString expected;
        for (int k = 0; k < 3; ++k) {
            bar.click(k);
            expected += sent[k];
            QCOMPARE(chat.waitForText(expected), expected);
        }
        QTest::qWait(300);
        QCOMPARE(chat.text(), expected);
    }

    // sway has no minimised state; its scratchpad is where a window goes out of sight.
    void hiddenTargetComesBack()
    {
        sway::RecordingTarget chat(sway::RecordingTarget::Foot, ChatTitle);
        QVERIFY(chat.start());
        sway::Command(sway::TitleCriteria(ChatTitle) + QStringLiteral(" move scratchpad"));
        QVERIFY(sway::WaitFor([&] {
            const std::optional<sway::View> v = sway::FocusedView();
            return !v || v->id != chat.viewId();
        }));
        Bar bar(ChatTitle, {{"Hi", "hello again"}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QCOMPARE(chat.waitForText(QStringLiteral("hello again\n")), QStringLiteral("hello again\n"));
    }

    // Only the window with the whole title gets the keys, not one whose title merely
    // begins with it that had the focus, nor the bar.
    void onlyTheExactTitleIsTypedInto()
    {
        // Opened before and after it: whichever order windows are looked at in.
        sway::RecordingTarget before(sway::RecordingTarget::Foot, ChatTitle + QStringLiteral(" 2"));
        QVERIFY(before.start());
        sway::RecordingTarget chat(sway::RecordingTarget::Qt, ChatTitle);
        QVERIFY(chat.start());
        sway::RecordingTarget after(sway::RecordingTarget::Foot, ChatTitle + QStringLiteral(" (old)"));
        QVERIFY(after.start());
        Bar bar(ChatTitle, {{"Hi", "for the chat"}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QCOMPARE(chat.waitForText(QStringLiteral("for the chat\n")), QStringLiteral("for the chat\n"));
        QTest::qWait(300);
        QCOMPARE(before.text(), QString());
        QCOMPARE(after.text(), QString());
    }

    // A chat program's title changes as messages come: the target still names it by a
    // part of its title or a pattern, not by the whole title it had.
    void titleThatChangesBetweenClicks_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("stillFound");
        QTest::newRow("exact, the default") << "" << General << false;
        QTest::newRow("contains") << "contains" << General << true;
        QTest::newRow("pattern") << "pattern"
                                 << "#general - Chat$" << true;
    }
    void titleThatChangesBetweenClicks()
    {
        QFETCH(QString, mode);
        QFETCH(QString, target);
        QFETCH(bool, stillFound);
        sway::RecordingTarget chat(sway::RecordingTarget::Qt, General);
        QVERIFY(chat.start());
        Bar bar(target, {{"One", "one"}, {"Two", "two"}}, mode);
        QVERIFY2(bar.shown(), bar.output().constData());

        bar.click(0);
        QCOMPARE(chat.waitForText(QStringLiteral("one\n")), QStringLiteral("one\n"));
        QVERIFY(chat.retitle(Counted));
        bar.click(1);
        if (stillFound) {
            QCOMPARE(chat.waitForText(QStringLiteral("one\ntwo\n")), QStringLiteral("one\ntwo\n"));
        } else {
            QVERIFY2(bar.saysNothingMatches(), bar.output().constData());
            QCOMPARE(chat.text(), QStringLiteral("one\n"));
        }
    }

    // By its app id, in any case; not the window opened last, whose title is the text.
    void applicationFindsTheWindowByItsAppId()
    {
        sway::RecordingTarget chat(sway::RecordingTarget::Foot, General, QStringLiteral("chat.client"));
        QVERIFY(chat.start());
        sway::RecordingTarget other(sway::RecordingTarget::Foot, QStringLiteral("Chat.Client"));
        QVERIFY(other.start());
        Bar bar(QStringLiteral("Chat.Client"), {{"One", "one"}}, QStringLiteral("application"));
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QCOMPARE(chat.waitForText(QStringLiteral("one\n")), QStringLiteral("one\n"));
        QCOMPARE(other.text(), QString());
    }

    // Whatever names it, the bar itself is never the target.
    void ownWindowsNeverMatch_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("target");
        QTest::newRow("contains") << "contains"
                                  << "Brindle Deck";
        QTest::newRow("pattern") << "pattern"
                                 << "^Brindle";
        QTest::newRow("application") << "application" << OwnAppId;
    }
    void ownWindowsNeverMatch()
    {
        QFETCH(QString, mode);
        QFETCH(QString, target);
        sway::RecordingTarget other(sway::RecordingTarget::Foot, QStringLiteral("Some Other Window"));
        QVERIFY(other.start());
        Bar bar(target, {{"One", "one"}}, mode);
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QVERIFY2(bar.saysNothingMatches(), bar.output().constData());
        QCOMPARE(other.text(), QString());
    }

    // Of two windows the target names, the one focused last: neither the newest nor the
    // oldest of them.
    void ofTwoMatchingWindowsTheOneFocusedLastReceives()
    {
        sway::RecordingTarget first(sway::RecordingTarget::Foot, General);
        QVERIFY(first.start());
        sway::RecordingTarget second(sway::RecordingTarget::Foot, Counted);
        QVERIFY(second.start());
        Bar bar(QStringLiteral("#general"), {{"One", "one"}, {"Two", "two"}}, QStringLiteral("contains"));
        QVERIFY2(bar.shown(), bar.output().constData());

        const sway::RecordingTarget *targets[] = {&first, &second};
        QString expected[2];
        for (int round = 0; round < 3; ++round) {
            const int which = round % 2; // the older of the two first: the newer had the focus
            sway::Command(QStringLiteral("[con_id=%1] focus").arg(targets[which]->viewId()));
            QVERIFY(sway::WaitFor([&] {
                const std::optional<sway::View> v = sway::FocusedView();
                return v && v->id == targets[which]->viewId();
            }));
            bar.click(which);
            expected[which] += which ? QStringLiteral("two\n") : QStringLiteral("one\n");
            QCOMPARE(targets[which]->waitForText(expected[which]), expected[which]);
            QCOMPARE(first.text(), expected[0]);
            QCOMPARE(second.text(), expected[1]);
        }
    }

    // The bar takes the focus in the middle of a macro: the keys typed before the send
    // sees it gone reach the bar after it has stopped, every other one an Enter, which
    // on the focused macro button would start the macro over. Three rounds, as whether
    // any keys are in flight at the moment depends on timing.
    void keysInFlightDoNothingInTheBar()
    {
        constexpr int Lines = 10000;
        sway::RecordingTarget chat(sway::RecordingTarget::Qt, ChatTitle);
        QVERIFY(chat.start());
        Bar bar(ChatTitle, {{QStringLiteral("Lines"), QStringLiteral("x^").repeated(Lines)}});
        QVERIFY2(bar.shown(), bar.output().constData());
        auto lines = [&] { return int(chat.text().count(u'\n')); };

        for (int round = 0; round < 3; ++round) {
            const int before = lines();
            bar.click(0);
            QVERIFY2(sway::WaitFor([&] { return lines() >= before + 2; }), qPrintable(chat.text()));
            sway::Command(QStringLiteral("[app_id=\"%1\"] focus").arg(OwnAppId));
            QTest::qWait(1000);
            // Stopped, not typing on from the start.
            const int stopped = lines();
            QTest::qWait(1000);
            QCOMPARE(lines(), stopped);
            QVERIFY(stopped - before < Lines);
        }
    }

    // A backend forced that cannot run here ends the start with the reason, at once.
    void forcedBackendThatCannotRunSaysWhy_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("environment");
        QTest::addColumn<QString>("reason");
        QTest::newRow("x11 by option, no X server")
            << QStringList{"--backend=x11"} << QString() << QStringLiteral("cannot open the X display");
        QTest::newRow("x11 by environment, no X server")
            << QStringList() << QStringLiteral("x11") << QStringLiteral("cannot open the X display");
        QTest::newRow("unknown backend")
            << QStringList{"--backend=mir"} << QString() << QStringLiteral("unknown backend \"mir\"");
    }
    void forcedBackendThatCannotRunSaysWhy()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, environment);
        QFETCH(QString, reason);
        Profile profile;
        QProcess app;
        QProcessEnvironment env = profile.environment();
        env.remove(QStringLiteral("DISPLAY"));
        if (!environment.isEmpty())
            env.insert(QStringLiteral("BRINDLE_BACKEND"), environment);
        app.setProcessEnvironment(env);
        app.setWorkingDirectory(profile.workDir());
        app.start(QStringLiteral(BRINDLE_APP), arguments);
        QVERIFY(app.waitForFinished(15000));
        QCOMPARE(app.exitCode(), 1);
        const QString said = QString::fromLocal8Bit(app.readAllStandardError());
        QVERIFY2(said.contains(reason), qPrintable(said));
        QCOMPARE(said.count(QLatin1Char('\n')), 1);
    }

    // With no window of that title, a click types nothing anywhere.
    void missingTargetTypesNothing()
    {
        sway::RecordingTarget other(sway::RecordingTarget::Foot, ChatTitle + QStringLiteral(" (away)"));
        QVERIFY(other.start());
        Bar bar(ChatTitle, {{"Hi", "nobody"}});
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QTest::qWait(1500);
        QCOMPARE(other.text(), QString());
    }
};

QTEST_MAIN(WaylandE2E)
#include "tst_e2e_wayland.moc"
