// The chat's limits, end to end: lines held back to the chat's pace arrive at the target
// when its own clock says they should, a line too long arrives as several with nothing
// lost, and the bar answers while a line waits.
#include "appdriver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace brindle::e2e;

namespace {

const QString ChatTitle = QStringLiteral("Chat Target");

QByteArray numberedLines(int count)
{
    QByteArray bytes;
    for (int i = 1; i <= count; ++i)
        bytes += "line " + QByteArray::number(i) + "\n";
    return bytes;
}

// The target's arrival times of the Enters so far, in milliseconds from the first.
QList<qint64> arrivals(const QString &timesFile)
{
    QFile file(timesFile);
    QList<qint64> times;
    if (!file.open(QIODevice::ReadOnly))
        return times;
    for (const QByteArray &line : file.readAll().split('\n'))
        if (!line.isEmpty())
            times << line.toLongLong();
    for (qsizetype i = times.size() - 1; i >= 0; --i)
        times[i] -= times.first();
    return times;
}

} // namespace

class PacingE2E final : public QObject {
    Q_OBJECT

private slots:
    // "5 lines in 5 seconds": the first five at once, then one a second, each by the
    // target's own clock, never early and not much late.
    void fileKeepsToTheChatsPace()
    {
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("thirty.txt"), numberedLines(30));
        const QString timesFile = files.filePath(QStringLiteral("times"));
        Target chat(Target::Kind::Xlib, ChatTitle, QStringLiteral("400x300+600+100"),
                    {QStringLiteral("--times"), timesFile});
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, {{QStringLiteral("Thirty"), QStringLiteral("FILE:") + path}});
        profile.putSetting(QStringLiteral("Other"), QStringLiteral("Pace"), QStringLiteral("1"));
        profile.putSetting(QStringLiteral("Other"), QStringLiteral("PaceLines"), QStringLiteral("5"));
        profile.putSetting(QStringLiteral("Other"), QStringLiteral("PaceSeconds"), QStringLiteral("5"));
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        ClickMacroButton(bar, 0, 1);

        const QString expected = QString::fromLatin1(numberedLines(30));
        QVERIFY2(chat.waitForText(expected, 60000), qPrintable(chat.received().right(200)));
        const QList<qint64> times = arrivals(timesFile);
        QCOMPARE(times.size(), 30);
        // Typing a short line takes a few milliseconds, and the first may take longer
        // while the keyboard is set up: a little early is no line early.
        constexpr qint64 Early = 100;
        constexpr qint64 Late = 700; // a loaded machine wakes late
        QString report;
        for (qsizetype i = 0; i < times.size(); ++i)
            report += QStringLiteral("%1 ").arg(times[i]);
        qInfo().noquote() << "arrivals (ms):" << report;
        for (qsizetype i = 0; i < 5; ++i)
            QVERIFY2(times[i] <= Late, qPrintable(report));
        for (qsizetype i = 5; i < times.size(); ++i) {
            const qint64 due = (i - 4) * 1000;
            QVERIFY2(times[i] >= due - Early && times[i] <= due + Late, qPrintable(report));
        }
        QVERIFY2(times[5] - times[4] >= 500, qPrintable(report));
        QVERIFY(app.running());
    }

    // Esc in the bar stops a file while its next line waits for the chat, and the bar goes
    // on working.
    void escStopsAFileWaitingForTheChat()
    {
        QTemporaryDir files;
        const QString path = WriteFile(files, QStringLiteral("twenty.txt"), numberedLines(20));
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, {{QStringLiteral("Twenty"), QStringLiteral("FILE:") + path},
                                  {QStringLiteral("After"), QStringLiteral("still here")}});
        // Two at once, then one each 4 seconds: Esc comes well inside a wait.
        profile.putSetting(QStringLiteral("Other"), QStringLiteral("Pace"), QStringLiteral("1"));
        profile.putSetting(QStringLiteral("Other"), QStringLiteral("PaceLines"), QStringLiteral("2"));
        profile.putSetting(QStringLiteral("Other"), QStringLiteral("PaceSeconds"), QStringLiteral("8"));
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        ClickMacroButton(bar, 0, 2);
        const QString three = QString::fromLatin1(numberedLines(3));
        QVERIFY2(chat.waitForText(three, 15000), qPrintable(chat.received()));
        PressKeys(bar, QStringLiteral("Escape"));
        QTest::qWait(5000);
        QCOMPARE(chat.received(), three);

        // The chat's pace still holds: the macro waits its turn, then arrives.
        ClickMacroButton(bar, 1, 2);
        QVERIFY2(chat.waitForText(three + QStringLiteral("still here\n"), 15000),
                 qPrintable(chat.received()));
    }

    // A line of 5,000 characters under "split at 2,000" arrives as lines of at most 2,000
    // that together are the line.
    void longLineArrivesSplitWithEveryCharacter()
    {
        QTemporaryDir files;
        QString line;
        for (int word = 0; line.size() < 5000; ++word)
            line += QStringLiteral("w%1 ").arg(word);
        line.truncate(5000);
        const QString path = WriteFile(files, QStringLiteral("long.txt"), line.toUtf8() + "\n");
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY(chat.ready());
        Profile profile;
        profile.setUp(ChatTitle, {{QStringLiteral("Long"), QStringLiteral("FILE:") + path}});
        profile.putSetting(QStringLiteral("Other"), QStringLiteral("Split"), QStringLiteral("1"));
        profile.putSetting(QStringLiteral("Other"), QStringLiteral("SplitAt"), QStringLiteral("2000"));
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        ClickMacroButton(bar, 0, 1);

        QVERIFY2(WaitFor([&] { return chat.received().size() >= line.size() + 3; }, 60000),
                 qPrintable(QString::number(chat.received().size())));
        QTest::qWait(500);
        const QString received = chat.received();
        QVERIFY(received.endsWith(u'\n'));
        const QStringList lines = received.chopped(1).split(u'\n');
        QCOMPARE(lines.join(QString()), line);
        QCOMPARE(lines.size(), 3);
        for (const QString &piece : lines)
            QVERIFY2(piece.size() <= 2000, qPrintable(QString::number(piece.size())));
    }
};

QTEST_GUILESS_MAIN(PacingE2E)
#include "tst_e2e_pacing.moc"
