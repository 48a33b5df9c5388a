// How the bar names its target: by the whole title, a part of it, a pattern found in it
// or the application; and which of several windows it names gets the macros.
#include "appdriver.h"

#include <QTest>

using namespace brindle::e2e;

namespace {

const QString General = QStringLiteral("#general - Chat");
const QString Counted = QStringLiteral("(3) #general - Chat");

// The bar with two macros, "one" and "two", and the target named in `mode` (none: the
// settings say nothing of it).
class Bar final {
public:
    Bar(const QString &target, const QString &mode)
    {
        m_profile.setUp(target, {{QStringLiteral("One"), QStringLiteral("one")},
                                 {QStringLiteral("Two"), QStringLiteral("two")}});
        if (!mode.isEmpty())
            m_profile.putSetting(QStringLiteral("Other"), QStringLiteral("TargetMatch"), mode);
        m_app.start();
        m_bar = m_app.mainWindow();
    }
    bool shown() const { return m_bar != 0; }
    void click(int index) const { ClickMacroButton(m_bar, index, 2); }
    bool running() const { return m_app.running(); }
    QByteArray output() { return m_app.output(); }
    // The click found no window: the send said so and typed nothing.
    bool saysNothingMatches()
    {
        // The program's output is read as events come in: wait with them running.
        return QTest::qWaitFor([&] { return output().contains("no window matches"); }, 10000);
    }

private:
    Profile m_profile;
    App m_app{m_profile};
    WindowId m_bar = 0;
};

QString TitleOf(WindowId window)
{
    return Run(QStringLiteral("xdotool"), {QStringLiteral("getwindowname"), QString::number(window)});
}

// Another title, as a chat program gives itself when a message comes.
bool Retitle(WindowId window, const QString &title)
{
    const QString id = QString::number(window);
    Run(QStringLiteral("xprop"), {"-id", id, "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME", title});
    Run(QStringLiteral("xprop"), {"-id", id, "-f", "WM_NAME", "8s", "-set", "WM_NAME", title});
    return WaitFor([&] { return TitleOf(window) == title; });
}

} // namespace

class TargetE2E final : public QObject {
    Q_OBJECT

private slots:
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
        Target chat(Target::Kind::Xlib, General);
        QVERIFY(chat.ready());
        Bar bar(target, mode);
        QVERIFY2(bar.shown(), bar.output().constData());

        bar.click(0);
        QVERIFY2(chat.waitForText("one\n"), qPrintable(chat.received()));
        QVERIFY(Retitle(chat.window(), Counted));
        bar.click(1);
        if (stillFound) {
            QVERIFY2(chat.waitForText("one\ntwo\n"), qPrintable(chat.received()));
        } else {
            QVERIFY2(bar.saysNothingMatches(), bar.output().constData());
            QCOMPARE(chat.received(), QStringLiteral("one\n"));
            QVERIFY(bar.running());
        }
    }

    // The Qt window opened last has the focus, and the title of neither is the target.
    void applicationFindsTheWindowByItsClass_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("class") << "BrindleXlibTarget";
        QTest::newRow("instance, in another case") << "Brindle-Xlib-Target";
    }
    void applicationFindsTheWindowByItsClass()
    {
        QFETCH(QString, name);
        Target chat(Target::Kind::Xlib, General, QStringLiteral("400x300+500+100"));
        QVERIFY(chat.ready());
        Target other(Target::Kind::Qt, name, QStringLiteral("400x300+520+140"));
        QVERIFY(other.ready());
        Bar bar(name, QStringLiteral("application"));
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QVERIFY2(chat.waitForText("one\n"), qPrintable(chat.received()));
        QCOMPARE(other.received(), QString());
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
        QTest::newRow("application") << "application"
                                     << "brindledeck";
    }
    void ownWindowsNeverMatch()
    {
        QFETCH(QString, mode);
        QFETCH(QString, target);
        Target other(Target::Kind::Xlib, QStringLiteral("Some Other Window"));
        QVERIFY(other.ready());
        Bar bar(target, mode);
        QVERIFY2(bar.shown(), bar.output().constData());
        bar.click(0);
        QVERIFY2(bar.saysNothingMatches(), bar.output().constData());
        QVERIFY(bar.running());
        QCOMPARE(other.received(), QString());
    }

    // Neither the oldest nor the top-most of them, but the window used last.
    void ofTwoMatchingWindowsTheOneFocusedLastReceives_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("activated") << "windowactivate";
        QTest::newRow("focused, not raised") << "windowfocus";
    }
    void ofTwoMatchingWindowsTheOneFocusedLastReceives()
    {
        QFETCH(QString, how);
        Target first(Target::Kind::Xlib, General, QStringLiteral("400x300+500+100"));
        QVERIFY(first.ready());
        Target second(Target::Kind::Xlib, Counted, QStringLiteral("400x300+520+140"));
        QVERIFY(second.ready());
        Bar bar(QStringLiteral("#general"), QStringLiteral("contains"));
        QVERIFY2(bar.shown(), bar.output().constData());

        const Target *targets[] = {&first, &second};
        QString expected[2];
        for (int round = 0; round < 3; ++round) {
            const int which = round % 2;
            const Target &t = *targets[which];
            Run(QStringLiteral("xdotool"), {how, QStringLiteral("--sync"), QString::number(t.window())});
            QVERIFY(WaitFor([&] { return ActiveWindow() == t.window(); }));
            bar.click(which);
            expected[which] += which ? QStringLiteral("two\n") : QStringLiteral("one\n");
            QVERIFY2(
                t.waitForText(expected[which]),
                qPrintable(
                    QStringLiteral("round %1: %2 | %3").arg(round).arg(first.received(), second.received())));
            QCOMPARE(first.received(), expected[0]);
            QCOMPARE(second.received(), expected[1]);
        }
    }
};

QTEST_MAIN(TargetE2E)
#include "tst_e2e_target.moc"
