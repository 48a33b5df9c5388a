/*
 * Opens the information, critical and yes/no boxes for real and checks that each shows the icon
 * theme's picture, or our drawing when the theme has none, and that no button carries an icon. A
 * style that asks for button pictures is installed first for the whole application, so the last
 * check cannot pass merely because the desktop's style has none. Each call blocks in a modal box,
 * so a timer running in the box's event loop copies what it sees into locals and closes the box.
 * The comparisons wait until the call has returned.
 */
#include "ui/messageboxprompts.h"
#include "ui/svgimage.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyle>
#include <QTest>
#include <QTimer>

#include <functional>

using brindle::ui::MessageBoxPrompts;

Q_DECLARE_METATYPE(QMessageBox::Icon)

// The boxes' pictures come from the desktop's icon theme or our own drawings, not the
// toolkit's stock pictures, and their buttons carry words only.
class TestMessageBoxPrompts final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void boxesShowOurPictures_data();
    void boxesShowOurPictures();
};

// As on desktops whose style gives a dialog's buttons pictures (a green tick on OK).
class ButtonsWithPictures final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
                  QStyleHintReturn *data) const override
    {
        if (hint == SH_DialogButtonBox_ButtonsHaveIcons)
            return 1;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

void TestMessageBoxPrompts::initTestCase()
{
    // The application takes ownership of the style. Set before the first row, it is in place for
    // every box.
    QApplication::setStyle(new ButtonsWithPictures);
}

void TestMessageBoxPrompts::boxesShowOurPictures_data()
{
    QTest::addColumn<QMessageBox::Icon>("kind");
    QTest::addColumn<QString>("theme"); // the icon theme's name for it
    QTest::addColumn<QString>("ours");
    QTest::addColumn<int>("stock");
    QTest::newRow("information") << QMessageBox::Information << "dialog-information"
                                 << ":/dialogs/information.svg" << int(QStyle::SP_MessageBoxInformation);
    QTest::newRow("critical") << QMessageBox::Critical << "dialog-error"
                              << ":/dialogs/critical.svg" << int(QStyle::SP_MessageBoxCritical);
    QTest::newRow("question") << QMessageBox::Question << "dialog-question"
                              << ":/dialogs/question.svg" << int(QStyle::SP_MessageBoxQuestion);
}

void TestMessageBoxPrompts::boxesShowOurPictures()
{
    QFETCH(QMessageBox::Icon, kind);
    QFETCH(QString, theme);
    QFETCH(QString, ours);
    QFETCH(int, stock);

    MessageBoxPrompts prompts;
    QImage shown;
    QImage expected;
    QImage stockPicture;
    QStringList buttonsWithPictures;
    int buttons = 0;
    // The box is modal: it is looked at from its own event loop once it shows.
    QTimer look;
    // Repeats, as the first ticks may come before the box is up; those return early and the next
    // one tries again.
    look.setInterval(10);
    look.callOnTimeout([&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopped only once a visible box is found, so an inactive timer later proves that one was
        // seen.
        look.stop();
        const int side = box->style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, box);
        const QIcon themed = QIcon::fromTheme(theme);
        const QIcon icon = themed.isNull() ? brindle::ui::SvgIcon(ours) : themed;
        // Drawn at the box's own pixel ratio, or the sizes would differ: a side of 32 at ratio 2
        // is 64 pixels.
        expected = icon.pixmap(QSize(side, side), box->devicePixelRatioF()).toImage();
        stockPicture = box->style()
                           ->standardIcon(QStyle::StandardPixmap(stock), nullptr, box)
                           .pixmap(QSize(side, side), box->devicePixelRatioF())
                           .toImage();
        shown = box->iconPixmap().toImage();
        for (QAbstractButton *button : box->buttons()) {
            ++buttons;
            if (!button->icon().isNull())
                buttonsWithPictures << button->text();
        }
        box->reject();
        // The timer no longer runs, so a box that ignored reject() would block the test for good;
        // done(0) ends it.
        if (box->isVisible())
            box->done(0);
    });
    look.start();
    if (kind == QMessageBox::Information)
        prompts.information(nullptr, QStringLiteral("Some news"));
    else if (kind == QMessageBox::Critical)
        prompts.critical(nullptr, QStringLiteral("Something failed"));
    else
        QVERIFY(!prompts.askYesNo(nullptr, QStringLiteral("Really?")));
    QVERIFY(!look.isActive());

    QVERIFY(!shown.isNull());
    // Images of different formats never compare equal, so both sides are converted first.
    QCOMPARE(shown.convertToFormat(QImage::Format_ARGB32), expected.convertToFormat(QImage::Format_ARGB32));
    QVERIFY(shown.convertToFormat(QImage::Format_ARGB32) !=
            stockPicture.convertToFormat(QImage::Format_ARGB32));
    // Without a button the next check would pass on an empty list.
    QVERIFY(buttons > 0);
    QVERIFY2(buttonsWithPictures.isEmpty(), qPrintable(buttonsWithPictures.join(u' ')));
}

QTEST_MAIN(TestMessageBoxPrompts)
#include "tst_messageboxprompts.moc"
