#include "ui/afterfirstpaint.h"

#include <QDialog>
#include <QPaintEvent>
#include <QPushButton>
#include <QTest>
#include <QWidget>

using namespace brindle::ui;

namespace {

class CountedPaints final : public QWidget {
public:
    using QWidget::QWidget;
    int paints = 0;

protected:
    void paintEvent(QPaintEvent *) override { ++paints; }
};

} // namespace

class TestAfterFirstPaint final : public QObject {
    Q_OBJECT
private slots:
    void runsOnceAfterTheFirstPaint_data();
    void runsOnceAfterTheFirstPaint();
    void runsWhenNoWindowPaints();
};

void TestAfterFirstPaint::runsOnceAfterTheFirstPaint_data()
{
    QTest::addColumn<bool>("boxFirst"); // a box of the start (a prompt) paints before the bar
    QTest::newRow("the bar") << false;
    QTest::newRow("a box before the bar") << true;
}

// The work waits for the first paint of a window, whichever shows first, and runs once.
void TestAfterFirstPaint::runsOnceAfterTheFirstPaint()
{
    QFETCH(bool, boxFirst);
    CountedPaints bar;
    new QPushButton(QStringLiteral("Macro"), &bar);
    bar.resize(150, 100);
    int runs = 0, barPaintsAtRun = -1;
    AfterFirstPaint(
        [&] {
            ++runs;
            barPaintsAtRun = bar.paints;
        },
        60000);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);

    if (boxFirst) {
        QDialog box;
        box.resize(120, 60);
        box.show();
        QVERIFY(QTest::qWaitForWindowExposed(&box));
        QTRY_COMPARE(runs, 1);
        QCOMPARE(barPaintsAtRun, 0);
    }
    bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&bar));
    QTRY_COMPARE(runs, 1);
    if (!boxFirst)
        QVERIFY(barPaintsAtRun >= 1);

    bar.repaint();
    QCoreApplication::processEvents();
    QCOMPARE(runs, 1);
}

// A start that shows no window still gets the work, once.
void TestAfterFirstPaint::runsWhenNoWindowPaints()
{
    int runs = 0;
    AfterFirstPaint([&] { ++runs; }, 50);
    QCoreApplication::processEvents();
    QCOMPARE(runs, 0);
    QTRY_COMPARE(runs, 1);
    QTest::qWait(100);
    QCOMPARE(runs, 1);
}

QTEST_MAIN(TestAfterFirstPaint)
#include "tst_afterfirstpaint.moc"
