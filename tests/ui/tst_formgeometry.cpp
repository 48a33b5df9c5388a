/*
 * Checks the arithmetic that turns form sizes in twips into pixels, takes the window frame off an
 * outer size and grows a client area until its controls fit. The conversions run from data tables,
 * while the later tests use real widgets. A noted frame outlasts the call that notes it, so
 * expectedFrame() needs a process in which none was noted before.
 */
#include "ui/formgeometry.h"

#include <QPushButton>
#include <QTest>
#include <QWidget>

using namespace brindle::ui;

class TestFormGeometry final : public QObject {
    Q_OBJECT
private slots:
    void twipsPerPixel_data();
    void twipsPerPixel();
    void outerSizeLeavesTheClientArea_data();
    void outerSizeLeavesTheClientArea();
    void clientHoldsEveryControl();
    void expectedFrame();
};

void TestFormGeometry::twipsPerPixel_data()
{
    QTest::addColumn<double>("dpi");
    QTest::addColumn<double>("twipsPerPixel");
    QTest::addColumn<QRect>("pixels"); // of 120, 240, 1095 x 495 twips
    // An inch has 1440 twips, so 96 dpi gives 15 to the pixel. At 120 dpi it is 12, and 1095 / 12
    // = 91.25 becomes 91.
    QTest::newRow("96") << 96.0 << 15.0 << QRect(8, 16, 73, 33);
    QTest::newRow("192") << 192.0 << 7.5 << QRect(16, 32, 146, 66);
    QTest::newRow("120") << 120.0 << 12.0 << QRect(10, 20, 91, 41);
    // A resolution of 0 is taken as 96 dpi.
    QTest::newRow("unknown") << 0.0 << 15.0 << QRect(8, 16, 73, 33);
}

void TestFormGeometry::twipsPerPixel()
{
    QFETCH(double, dpi);
    QFETCH(double, twipsPerPixel);
    QFETCH(QRect, pixels);
    QCOMPARE(TwipsPerPixel(dpi), twipsPerPixel);
    const FormGeometry form(TwipsPerPixel(dpi), TwipsPerPixel(dpi));
    QCOMPARE(form.rect(120, 240, 1095, 495), pixels);
}

void TestFormGeometry::outerSizeLeavesTheClientArea_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("client");
    QTest::addColumn<QSize>("expected"); // for an outer 6135 x 3705 twips at 15 twips a pixel
    QTest::newRow("no frame") << QRect(10, 10, 100, 100) << QRect(10, 10, 100, 100) << QSize(409, 247);
    // The margins are 2 left, 24 top, 2 right and 2 bottom: 409 - 4 = 405 and 247 - 26 = 221.
    QTest::newRow("title bar and borders")
        << QRect(100, 200, 160, 330) << QRect(102, 224, 156, 304) << QSize(405, 221);
    QTest::newRow("nothing known") << QRect() << QRect(0, 0, 10, 10) << QSize(409, 247);
    QTest::newRow("client outside the frame")
        << QRect(0, 0, 10, 10) << QRect(50, 50, 10, 10) << QSize(409, 247);
}

void TestFormGeometry::outerSizeLeavesTheClientArea()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, client);
    QFETCH(QSize, expected);
    const FormGeometry form(15, 15);
    QCOMPARE(form.clientSizeForOuter(6135, 3705, FrameMargins(frame, client)), expected);
}

void TestFormGeometry::clientHoldsEveryControl()
{
    const FormGeometry form(15, 15);
    QWidget panel;
    auto *button = new QPushButton(&panel);
    form.place(button, 1200, 3120, 1095, 495); // 80, 208; 73 x 33
    const QSize small(409, 222);
    // The button ends at 208 + 33 = 241, and the 120 twips add 8 pixels below it: 249. The width
    // already suffices and stays. The panel is never shown, so isVisible() is false throughout and
    // cannot be what decides whether a control counts.
    QCOMPARE(form.holdingControls(panel, small, 120), QSize(409, 249));
    QCOMPARE(form.holdingControls(panel, QSize(500, 300), 120), QSize(500, 300));
    button->hide(); // a hidden control needs no room
    QCOMPARE(form.holdingControls(panel, small, 120), small);
}

void TestFormGeometry::expectedFrame()
{
    QCOMPARE(ExpectedFrame(nullptr), QMargins());
    NoteFrame(QMargins(1, 23, 1, 1));
    NoteFrame(QMargins()); // an unframed window tells nothing
    QCOMPARE(ExpectedFrame(nullptr), QMargins(1, 23, 1, 1));

    // A shown owner's own frame comes first.
    QWidget owner;
    QWidget child(&owner);
    QCOMPARE(ExpectedFrame(&child), QMargins(1, 23, 1, 1));
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    const QMargins own = FrameMargins(owner.frameGeometry(), owner.geometry());
    // Without a frame of its own that differs from the noted one, the last comparison could not
    // tell which of the two was returned.
    QVERIFY(!own.isNull() && own != QMargins(1, 23, 1, 1));
    QCOMPARE(ExpectedFrame(&child), own);
}

QTEST_MAIN(TestFormGeometry)
#include "tst_formgeometry.moc"
