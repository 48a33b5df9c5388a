#include "about/aboutdialog.h"

#include "ui/formgeometry.h"

#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>

using namespace brindle::about;

class TestAboutDialog final : public QObject {
    Q_OBJECT
private slots:
    void placement_data();
    void placement();
    void boxStandsAtAThirdOfTheFreeHeight();
    void captionsRotateLeft_data();
    void captionsRotateLeft();
    void timerMovesCaptions();
    void everyButtonCloses_data();
    void everyButtonCloses();
};

void TestAboutDialog::placement_data()
{
    QTest::addColumn<QSizeF>("screen");
    QTest::addColumn<QPointF>("topLeft");

    // The rows fit left = (width - 6135) / 2 and top = height / 3 - 1235; here 5865 / 2 = 2932.5
    // and 3000 - 1235 = 1765.
    QTest::newRow("12000 x 9000") << QSizeF(12000, 9000) << QPointF(2932.5, 1765);
    QTest::newRow("1024 x 768 at 15") << QSizeF(15360, 11520) << QPointF(4612.5, 2605);
    // The top is 1000 - 1235 = -235: a negative place is expected as it is, not clamped to 0.
    QTest::newRow("screen smaller than the box") << QSizeF(6135, 3000) << QPointF(0, -235);
}

void TestAboutDialog::placement()
{
    QFETCH(QSizeF, screen);
    QFETCH(QPointF, topLeft);
    QCOMPARE(AboutPosition(screen), topLeft);
}

// Whatever size the box grew to and whatever frame it gets: centred across the screen,
// with half as much free height above its frame as below.
void TestAboutDialog::boxStandsAtAThirdOfTheFreeHeight()
{
    const QMargins frame(1, 23, 1, 1);
    brindle::ui::NoteFrame(frame);
    AboutDialog dialog;
    const QRect screen = dialog.screen()->geometry();
    const QRect outer(dialog.pos(), dialog.size().grownBy(frame));
    const int above = outer.top() - screen.top();
    const int below = screen.bottom() - outer.bottom();
    QVERIFY2(std::abs(2 * above - below) <= 3,
             qPrintable(QStringLiteral("%1 above, %2 below").arg(above).arg(below)));
    const int left = outer.left() - screen.left();
    const int right = screen.right() - outer.right();
    QVERIFY2(std::abs(left - right) <= 2,
             qPrintable(QStringLiteral("%1 left, %2 right").arg(left).arg(right)));
}

void TestAboutDialog::captionsRotateLeft_data()
{
    QTest::addColumn<int>("ticks");
    QTest::addColumn<QStringList>("captions");

    QTest::newRow("at opening") << 0 << QStringList{"Leave", "Quit", "Bye", "Exit"};
    QTest::newRow("1") << 1 << QStringList{"Quit", "Bye", "Exit", "Leave"};
    QTest::newRow("2") << 2 << QStringList{"Bye", "Exit", "Leave", "Quit"};
    QTest::newRow("3") << 3 << QStringList{"Exit", "Leave", "Quit", "Bye"};
    // Four ticks bring the captions back to the opening order.
    QTest::newRow("4") << 4 << QStringList{"Leave", "Quit", "Bye", "Exit"};
}

void TestAboutDialog::captionsRotateLeft()
{
    QFETCH(int, ticks);
    QFETCH(QStringList, captions);

    AboutDialog dialog;
    // With the timer stopped, only the calls below move the captions.
    dialog.timer().stop();
    for (int i = 0; i < ticks; ++i)
        dialog.rotateCaptions();
    const ByeCaptions shown = dialog.captions();
    QCOMPARE(QStringList(shown.begin(), shown.end()), captions);
}

void TestAboutDialog::timerMovesCaptions()
{
    AboutDialog dialog;
    QCOMPARE(dialog.windowTitle(), QStringLiteral("About BrindleDeck"));
    QCOMPARE(dialog.findChild<QLabel *>("Label1")->text(), AboutDialog::Blurb);
    QCOMPARE(dialog.timer().interval(), 250);
    dialog.show();
    // The opening order starts with Leave, so Quit here means a rotation has happened. The macro
    // keeps events running while it waits, which the timer needs.
    QTRY_COMPARE(dialog.Bye(0)->text(), QStringLiteral("Quit"));
}

void TestAboutDialog::everyButtonCloses_data()
{
    QTest::addColumn<int>("index");
    for (int i = 0; i < 4; ++i)
        QTest::addRow("Bye %d", i) << i;
}

void TestAboutDialog::everyButtonCloses()
{
    QFETCH(int, index);

    AboutDialog dialog;
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.rotateCaptions(); // whatever the button says at the moment
    // Made before the click, since a spy records only signals sent after it connects.
    QSignalSpy finished(&dialog, &QDialog::finished);
    QTest::mouseClick(dialog.Bye(index), Qt::LeftButton);
    QCOMPARE(finished.count(), 1);
    QVERIFY(!dialog.isVisible());
    QVERIFY(!dialog.timer().isActive());
}

QTEST_MAIN(TestAboutDialog)
#include "tst_aboutdialog.moc"
