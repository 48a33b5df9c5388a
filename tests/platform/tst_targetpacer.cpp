#include "platform/x11/targetpacer.h"

#include <QtTest>

using brindle::platform::TargetPacer;
using namespace std::chrono_literals;

namespace {

// A pacer on a clock that only moves when told to, or when the pacer sleeps.
struct Fixture final {
    TargetPacer::Clock::time_point now{std::chrono::hours(1)};
    TargetPacer::Clock::duration slept{};
    int flushes = 0;
    TargetPacer pacer{TargetPacer::Clocks{[this] { return now; },
                                          [this](TargetPacer::Clock::duration d) {
                                              slept += d;
                                              now += d;
                                          }}};

    // One step per letter: 'e' a key event on a place of ours, 'l' one on a key of the
    // layout, 'r' a mapping change, 's' one for a toolkit that rebuilds its keymap, 'p' ten
    // milliseconds pass.
    void run(const QString &steps)
    {
        for (QChar step : steps) {
            switch (step.toLatin1()) {
            case 'e':
                pacer.keyEvent(true);
                break;
            case 'l':
                pacer.keyEvent(false);
                break;
            case 'r':
                pacer.mappingChanged(false);
                break;
            case 's':
                pacer.mappingChanged(true);
                break;
            case 'p':
                now += 10ms;
                break;
            default:
                QFAIL("unknown step");
            }
        }
    }
};

using Micro = std::chrono::microseconds;

} // namespace

class TestTargetPacer final : public QObject {
    Q_OBJECT

private slots:
    void waitsForWhatTheTargetHasLeft_data()
    {
        QTest::addColumn<QString>("steps");
        QTest::addColumn<qint64>("waitUs");
        const QString hundredEvents = QString(100, QLatin1Char('e'));
        QTest::newRow("nothing sent: no wait") << QString() << qint64(0);
        QTest::newRow("long idle: no wait") << QStringLiteral("pppppppppp") << qint64(0);
        QTest::newRow("events: theirs and the base") << hundredEvents << qint64(100 * 100 + 50'000);
        QTest::newRow("a change: its allowance and the base") << QStringLiteral("r") << qint64(300'000);
        QTest::newRow("a toolkit that rebuilds its keymap: more") << QStringLiteral("s") << qint64(350'000);
        QTest::newRow("typing, then a change: both") << hundredEvents + QLatin1Char('r') << qint64(310'000);
        QTest::newRow("time passed counts against it")
            << QStringLiteral("r") + QString(12, QLatin1Char('p')) << qint64(180'000);
        // The target idled through the pause: what comes after it starts from now.
        QTest::newRow("idle time is not banked")
            << hundredEvents + QString(10, QLatin1Char('p')) + hundredEvents << qint64(100 * 100 + 50'000);
        QTest::newRow("a change long past: no wait")
            << QStringLiteral("r") + QString(40, QLatin1Char('p')) << qint64(0);
        // Typed far faster than their allowance: a long text of the layout ends as a short
        // one does, instead of banking 2 s (1,000 keys each 10 ms).
        QString layoutText;
        for (int i = 0; i < 20; ++i)
            layoutText += QLatin1Char('p') + QString(1000, QLatin1Char('l'));
        QTest::newRow("keys of the layout: no more than the time they took") << layoutText << qint64(50'100);
        QTest::newRow("places before them still count in full")
            << hundredEvents + QString(1000, QLatin1Char('l')) << qint64(100 * 100 + 50'000);
        QTest::newRow("never more than a second") << QString(20'000, QLatin1Char('e')) << qint64(1'000'000);
    }

    void waitsForWhatTheTargetHasLeft()
    {
        QFETCH(QString, steps);
        QFETCH(qint64, waitUs);
        Fixture f;
        f.run(steps);
        const qint64 wait =
            std::max<qint64>(0, std::chrono::duration_cast<Micro>(f.pacer.waitBeforeRemap()).count());
        QCOMPARE(wait, waitUs);

        f.pacer.settleBeforeRemap([&] { ++f.flushes; });
        QCOMPARE(std::chrono::duration_cast<Micro>(f.slept).count(), waitUs);
        // What is still queued goes out before the wait, and only when there is one.
        QCOMPARE(f.flushes, waitUs > 0 ? 1 : 0);
        QVERIFY(f.pacer.waitBeforeRemap() <= TargetPacer::Clock::duration::zero());
    }

    // The program gets its turn between slices, and can end the wait there.
    void waitsInSlicesUntilToldToStop_data()
    {
        QTest::addColumn<int>("answersYes");
        QTest::addColumn<int>("sleptMs");
        QTest::addColumn<bool>("waited");
        QTest::newRow("to the end") << 100 << 300 << true;
        QTest::newRow("stopped after the third slice") << 2 << 150 << false;
    }
    void waitsInSlicesUntilToldToStop()
    {
        QFETCH(int, answersYes);
        QFETCH(int, sleptMs);
        QFETCH(bool, waited);
        Fixture f;
        f.run(QStringLiteral("r"));
        int asked = 0;
        const bool done = f.pacer.settleBeforeRemap([] {}, [&] { return asked++ < answersYes; });
        QCOMPARE(done, waited);
        QCOMPARE(std::chrono::duration_cast<std::chrono::milliseconds>(f.slept).count(), qint64(sleptMs));
        QCOMPARE(asked, sleptMs / 50);
    }
};

QTEST_GUILESS_MAIN(TestTargetPacer)
#include "tst_targetpacer.moc"
