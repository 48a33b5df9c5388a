#include "ui/svgimage.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QTemporaryDir>
#include <QTest>

using namespace brindle::ui;

namespace {

// Square, as every picture of the bar is; colours and a thin line that smear when scaled.
const char *const Picture =
    "<svg xmlns='http://www.w3.org/2000/svg' width='24' height='24' viewBox='0 0 24 24'>"
    "<rect x='2' y='2' width='20' height='20' fill='#3a7bd5' stroke='#102040' stroke-width='1.2'/>"
    "<path d='M6 12 L11 17 L18 7' fill='none' stroke='#ffcc00' stroke-width='2.5'/>"
    "</svg>";

} // namespace

class TestSvgPicture final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void drawnAsQtDrawsIt_data();
    void drawnAsQtDrawsIt();

private:
    QTemporaryDir m_dir;
    QString m_path;
};

void TestSvgPicture::initTestCase()
{
    QVERIFY(m_dir.isValid());
    m_path = m_dir.filePath(QStringLiteral("picture.svg"));
    QFile file(m_path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Picture);
}

void TestSvgPicture::drawnAsQtDrawsIt_data()
{
    QTest::addColumn<int>("side");
    QTest::addColumn<qreal>("ratio");
    QTest::addColumn<QIcon::Mode>("mode");
    QTest::addColumn<QIcon::State>("state");
    QTest::newRow("toolbar") << 16 << 1.0 << QIcon::Normal << QIcon::Off;
    QTest::newRow("checked") << 16 << 1.0 << QIcon::Normal << QIcon::On;
    QTest::newRow("under the pointer") << 16 << 1.0 << QIcon::Active << QIcon::Off;
    QTest::newRow("disabled") << 16 << 1.0 << QIcon::Disabled << QIcon::Off;
    QTest::newRow("selected") << 24 << 1.0 << QIcon::Selected << QIcon::Off;
    QTest::newRow("customize list") << 24 << 1.0 << QIcon::Normal << QIcon::Off;
    QTest::newRow("twice the pixels") << 16 << 2.0 << QIcon::Normal << QIcon::Off;
    QTest::newRow("twice the pixels, disabled") << 16 << 2.0 << QIcon::Disabled << QIcon::Off;
}

// The same pixels as Qt's own SVG icon of the file, in every mode the bar shows, at the
// device pixel ratio asked for.
void TestSvgPicture::drawnAsQtDrawsIt()
{
    QFETCH(int, side);
    QFETCH(qreal, ratio);
    QFETCH(QIcon::Mode, mode);
    QFETCH(QIcon::State, state);
    const QIcon ours = SvgPicture(m_path);
    const QIcon qts(m_path);
    QVERIFY(!ours.isNull());
    const QPixmap got = ours.pixmap(QSize(side, side), ratio, mode, state);
    const QPixmap want = qts.pixmap(QSize(side, side), ratio, mode, state);
    QCOMPARE(got.size(), want.size());
    QCOMPARE(got.devicePixelRatio(), want.devicePixelRatio());
    QCOMPARE(got.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied),
             want.toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied));
    // Asked again, from what was drawn the first time.
    QCOMPARE(ours.pixmap(QSize(side, side), ratio, mode, state).toImage(), got.toImage());

    // Painted straight onto a surface, as a style may draw it.
    const auto painted = [&](const QIcon &icon) {
        QImage image(QSize(side, side) * ratio, QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(ratio);
        image.fill(Qt::transparent);
        QPainter painter(&image);
        icon.paint(&painter, QRect(0, 0, side, side), Qt::AlignCenter, mode, state);
        return image;
    };
    QCOMPARE(painted(ours), painted(qts));
}

QTEST_MAIN(TestSvgPicture)
#include "tst_svgpicture.moc"
