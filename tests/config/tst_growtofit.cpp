#include "config/growtofit.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QTest>
#include <QWidget>

using brindle::config::GrowToFit;

namespace {

// A check box drawn a few pixels high, for a font far smaller than the one it shows.
QCheckBox *squeezedOption(QWidget *panel, const QRect &drawn)
{
    auto *option = new QCheckBox(QStringLiteral("Option"), panel);
    option->setGeometry(drawn);
    return option;
}

} // namespace

class TestGrowToFit final : public QObject {
    Q_OBJECT
private slots:
    void grownControlPushesDownWhatItCovers();
    void controlsSideBySideStay();
    void controlAtTheRightEdgeTakesRoomFromTheLeft();
};

// An option grown taller covers the top of the box below it: the box moves clear, the one
// under it in turn, and the panel grows to hold the last.
void TestGrowToFit::grownControlPushesDownWhatItCovers()
{
    QWidget panel;
    panel.resize(200, 40);
    QCheckBox *option = squeezedOption(&panel, QRect(0, 0, 150, 6));
    QVERIFY(option->sizeHint().height() > 12);
    auto *box = new QLineEdit(&panel);
    box->setGeometry(0, 10, 150, 12);
    auto *under = new QLineEdit(&panel);
    under->setGeometry(0, 24, 150, 12);

    GrowToFit(&panel);

    QCOMPARE(option->height(), option->sizeHint().height());
    QVERIFY2(box->y() > option->geometry().bottom(), qPrintable(QString::number(box->y())));
    QVERIFY2(under->y() > box->geometry().bottom(),
             qPrintable(QStringLiteral("box at %1 to %2, the one under it at %3")
                            .arg(box->y())
                            .arg(box->geometry().bottom())
                            .arg(under->y())));
    QCOMPARE(box->height(), 12);
    QVERIFY(panel.rect().contains(under->geometry()));
}

// Boxes beside each other, one a little lower, touching at one column: neither is above
// the other, so neither moves.
void TestGrowToFit::controlsSideBySideStay()
{
    QWidget panel;
    panel.resize(200, 100);
    auto *tall = new QLineEdit(&panel);
    tall->setGeometry(0, 0, 81, 40);
    auto *beside = new QLineEdit(&panel);
    beside->setGeometry(80, 10, 80, 20);

    GrowToFit(&panel);

    QCOMPARE(tall->geometry(), QRect(0, 0, 81, 40));
    QCOMPARE(beside->geometry(), QRect(80, 10, 80, 20));
}

// A list of choices at the panel's right edge, a little narrower than its longest choice,
// takes what it lacks from its left.
void TestGrowToFit::controlAtTheRightEdgeTakesRoomFromTheLeft()
{
    QWidget panel;
    auto *choices = new QComboBox(&panel);
    choices->addItems({QStringLiteral("Enter"), QStringLiteral("Shift+Enter")});
    const int wanted = choices->sizeHint().width();
    panel.resize(wanted + 40, 60);
    choices->setGeometry(panel.width() - wanted + 3, 10, wanted - 3, choices->sizeHint().height());

    GrowToFit(&panel);

    QCOMPARE(choices->width(), wanted);
    QCOMPARE(choices->geometry().right(), panel.width() - 1);
}

QTEST_MAIN(TestGrowToFit)
#include "tst_growtofit.moc"
