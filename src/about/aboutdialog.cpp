#include "aboutdialog.h"

#include "ui/captiononborder.h"
#include "ui/formgeometry.h"

#include <QGroupBox>
#include <QIcon>
#include <QLabel>
#include <QPushButton>

namespace brindle::about {

const QString AboutDialog::Blurb = QStringLiteral(
    "Brindle Deck is just a little program I work on when I have free time.  If you want a new feauture just "
    "e-mail me!!!");

namespace {

// An index of 0 or more is kept as a dynamic property to tell labels of one name apart; -1 sets
// none. The geometry is relative to the parent, so a label in the frame counts from the frame's
// corner.
QLabel *addLabel(QWidget *parent, const char *name, int index, const QString &text, const QRect &geometry)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    if (index >= 0)
        label->setProperty("index", index);
    label->setGeometry(geometry);
    label->setAlignment(Qt::AlignHCenter | Qt::AlignVCenter);
    return label;
}

} // namespace

AboutDialog::AboutDialog(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("About"));
    setWindowTitle(QStringLiteral("About BrindleDeck"));
    const QIcon programIcon(QStringLiteral(":/about/about.svg"));
    setWindowIcon(programIcon);

    const ui::FormGeometry r(parent);

    auto *image = new QLabel(this);
    image->setObjectName(QStringLiteral("Image1"));
    image->setGeometry(r.rect(120, 240, 960, 960));
    image->setScaledContents(true);
    image->setPixmap(programIcon.pixmap(r.pixelsX(960), r.pixelsY(960)));

    QLabel *blurb = addLabel(this, "Label1", -1, Blurb, r.rect(120, 1320, 975, 2055));
    blurb->setAlignment(Qt::AlignRight | Qt::AlignTop);
    blurb->setWordWrap(true);
    QFont small = blurb->font();
    small.setPointSizeF(7);
    blurb->setFont(small);

    auto *frame = new QGroupBox(QStringLiteral("About"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    ui::PutCaptionOnBorder(frame, r.pixelsX(120));
    frame->setGeometry(r.rect(1200, 120, 4815, 2895));

    QLabel *title =
        addLabel(frame, "Label4", -1, QStringLiteral("Brindle Deck"), r.rect(120, 240, 4575, 615));
    QFont titleFont(QStringLiteral("Arial"));
    titleFont.setPointSizeF(23.25);
    titleFont.setBold(true);
    titleFont.setItalic(true);
    title->setFont(titleFont);

    QFont heading(QStringLiteral("Arial"));
    heading.setPointSizeF(12);
    heading.setBold(true);
    struct Line {
        int index;
        int top;
        const char *text;
        bool isHeading;
    };
    static const Line lines[] = {
        {0, 720, "Version 6.0 beta 2", false},
        {1, 1200, "Programmed by: The Brindle Deck Team", true},
        {2, 1455, "team@brindledeck.example", false},
        {3, 1635, "https://brindledeck.example/", false},
        {6, 2040, "Tech Support: Brindle Deck Support", true},
        {5, 2295, "support@brindledeck.example", false},
        {4, 2475, "https://brindledeck.example/support", false},
    };
    for (const Line &line : lines) {
        // As wide as the frame holds, for a bold heading's font wider than the design's.
        QLabel *label = addLabel(frame, "Label5", line.index, QString::fromLatin1(line.text),
                                 r.rect(60, line.top, 4695, 255));
        if (line.isHeading) {
            label->setFont(heading);
            // The heading font's line is taller than the design's row: grown around its middle.
            const int extra = label->fontMetrics().height() - label->height();
            if (extra > 0)
                label->setGeometry(label->geometry().adjusted(0, -extra / 2, 0, extra - extra / 2));
        }
        // The two addresses under a heading stand closer than two lines of text: the first
        // keeps to the top of its row and the second to the bottom of its own, so that they
        // do not touch.
        if (line.index == 2 || line.index == 5)
            label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
        else if (line.index == 3 || line.index == 4)
            label->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    }

    static const char *const captions[4] = {"Leave", "Quit", "Bye", "Exit"};
    static const double lefts[4] = {1200, 2400, 3600, 4920};
    static const double widths[4] = {1095, 1095, 1215, 1095};
    for (int i = 0; i < 4; ++i) {
        m_bye[i] = new QPushButton(QString::fromLatin1(captions[i]), this);
        m_bye[i]->setObjectName(QStringLiteral("Bye"));
        m_bye[i]->setProperty("index", i);
        m_bye[i]->setGeometry(r.rect(lefts[i], 3120, widths[i], 495));
        connect(m_bye[i], &QPushButton::clicked, this, [this, i] { onBye(i); });
    }

    // The designed size is the outer one, but the buttons reach lower than a title bar
    // leaves of it: the box grows to hold every control with the margin the design keeps.
    const QMargins frameMargins = ui::ExpectedFrame(parent);
    setFixedSize(
        r.holdingControls(*this, r.clientSizeForOuter(AboutWidthTwips, AboutHeightTwips, frameMargins), 120));
    // Placed by the box as it is, which may have grown past the designed size, in the frame
    // it is expected to get.
    if (const QSizeF screen = r.screenTwips(); !screen.isEmpty()) {
        const QSizeF outer(r.twipsX(width() + frameMargins.left() + frameMargins.right()),
                           r.twipsY(height() + frameMargins.top() + frameMargins.bottom()));
        const QPointF at = AboutPosition(screen, outer);
        move(r.screenPoint(at.x(), at.y()));
    }

    m_timer.setObjectName(QStringLiteral("Timer1"));
    m_timer.setInterval(250);
    connect(&m_timer, &QTimer::timeout, this, &AboutDialog::rotateCaptions);
    m_timer.start();
}

ByeCaptions AboutDialog::captions() const
{
    ByeCaptions current;
    for (std::size_t k = 0; k < m_bye.size(); ++k)
        current[k] = m_bye[k]->text();
    return current;
}

void AboutDialog::rotateCaptions()
{
    // captions() returns copies, so the loop can overwrite the buttons without losing a text still
    // to be moved. After four ticks, one second, the first order is back.
    const ByeCaptions next = RotateCaptions(captions());
    for (std::size_t k = 0; k < m_bye.size(); ++k)
        m_bye[k]->setText(next[k]);
}

void AboutDialog::onBye(int)
{
    // Whatever caption a button shows at the moment, every one of them closes.
    close();
}

void AboutDialog::done(int result)
{
    // close() on a visible dialog comes here through reject(), as Escape does. Only the
    // constructor starts the timer, so a dialog shown again would keep its captions still.
    m_timer.stop();
    QDialog::done(result);
}

} // namespace brindle::about
