#include "sendstrip.h"

#include "send/sendcontrol.h"
#include "send/stopreason.h"

#include <QHBoxLayout>
#include <QProgressBar>
#include <QStyle>
#include <QToolButton>

#include <algorithm>
#include <utility>

namespace brindle::mainwin {

SendStrip::SendStrip(send::SendControl &control, QWidget *bar) : QFrame(bar), m_control(control)
{
    setObjectName(QStringLiteral("SendStrip"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(2, 2, 2, 2);
    layout->setSpacing(2);
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QStringLiteral("SendProgress"));
    m_progress->setRange(0, 1000);
    m_progress->setTextVisible(true);
    m_progress->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_progress, 1);
    m_stop = new QToolButton(this);
    m_stop->setObjectName(QStringLiteral("SendStop"));
    m_stop->setText(QStringLiteral("Stop"));
    m_stop->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_stop->setToolTip(QStringLiteral("Stop sending (Esc)"));
    // Clicking it must not take the keyboard from the target first.
    m_stop->setFocusPolicy(Qt::NoFocus);
    layout->addWidget(m_stop);
    hide();

    connect(m_stop, &QToolButton::clicked, &control, [&control] { control.requestStop(); });
    connect(&control, &send::SendControl::changed, this, [this] { showProgress(); });
    connect(&control, &send::SendControl::stopped, this,
            [this](const send::StopReason &reason) { showReason(reason); });
    connect(&control, &send::SendControl::warning, this, [this](const QString &text) {
        if (m_control.shown()) {
            m_warningWaits = text;
            return;
        }
        showText(text, WarningShownMs);
        m_warningShown = text;
    });
    m_reasonTimer.setSingleShot(true);
    connect(&m_reasonTimer, &QTimer::timeout, this, [this] {
        m_warningShown.clear();
        if (!m_control.shown())
            showWaitingOrHide();
    });
}

void SendStrip::showReason(const send::StopReason &reason)
{
    // Stop was the user's own doing; and another send may show its progress already.
    if (reason.code == send::StopReason::Code::Asked || m_control.shown())
        return;
    // A warning it takes the place of shows after it.
    if (m_reasonTimer.isActive() && !m_warningShown.isEmpty())
        m_warningWaits = std::exchange(m_warningShown, {});
    showText(reason.message(), ReasonShownMs);
    m_warningShown.clear();
}

void SendStrip::showWaitingOrHide()
{
    if (m_warningWaits.isEmpty()) {
        setShown(false);
        return;
    }
    m_warningShown = std::exchange(m_warningWaits, {});
    showText(m_warningShown, WarningShownMs);
}

void SendStrip::showText(const QString &text, int shownMs)
{
    m_progress->setValue(0);
    m_progress->setFormat(text);
    m_progress->setToolTip(text);
    m_stop->hide();
    m_reasonTimer.start(shownMs);
    setShown(true);
}

void SendStrip::setShown(bool shown)
{
    if (shown == isVisibleTo(parentWidget())) {
        if (shown)
            place(); // a longer text may need the other arrangement
        return;
    }
    // The style finds this picture in the desktop's icon theme, a search through every
    // theme folder that cost a quarter of the bar's start-up; no send shows before then.
    if (shown && m_stop->icon().isNull())
        m_stop->setIcon(style()->standardIcon(QStyle::SP_BrowserStop));
    setVisible(shown);
    place();
    emit footChanged();
}

void SendStrip::showProgress()
{
    if (!m_control.shown() && m_reasonTimer.isActive())
        return; // the reason stays its while
    const send::SendProgress &p = m_control.progress();
    double share = p.total > 0 ? double(p.done) / double(p.total) : 0.0;
    if (p.lines > 0)
        share = (double(p.line - 1) + share) / double(p.lines);
    const QString text = p.lines > 0 || p.total > 0 ? p.text() : QStringLiteral("Sending");
    m_progress->setValue(qRound(std::clamp(share, 0.0, 1.0) * 1000));
    m_progress->setFormat(text);
    m_progress->setToolTip(text);
    if (m_control.shown()) {
        // A reason or a warning still showing gives way to the send that began: the warning
        // has been seen, and shown again after the send it would be said twice.
        m_warningShown.clear();
        m_reasonTimer.stop();
        m_stop->show();
        setShown(true);
    } else {
        showWaitingOrHide();
    }
}

int SendStrip::footHeight() const
{
    return isVisibleTo(parentWidget()) ? sizeHint().height() : 0;
}

void SendStrip::place()
{
    const QWidget *bar = parentWidget();
    // Side by side when the text fits beside Stop, else the progress above it: the bar
    // is often narrow.
    auto *box = static_cast<QBoxLayout *>(layout());
    const int textWidth = m_progress->fontMetrics().horizontalAdvance(m_progress->format()) + 16;
    // With a text of 100 pixels and a Stop of 60, the sum is 100 + 16 + 60 + 8 = 184: a bar 184
    // wide keeps them side by side, one of 183 stacks them.
    const bool fits = textWidth + m_stop->sizeHint().width() + 8 <= bar->width();
    const auto direction = fits ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
    if (box->direction() != direction) {
        box->setDirection(direction);
        m_stop->setSizePolicy(fits ? QSizePolicy::Preferred : QSizePolicy::Expanding, QSizePolicy::Fixed);
        // Brings the layout up to date at once, so that footHeight() gives the new arrangement's
        // height to listeners and to the lines below.
        box->activate();
        emit footChanged();
    }
    const int h = footHeight();
    if (h > 0) {
        setGeometry(0, bar->height() - h, bar->width(), h);
        raise();
    }
}

} // namespace brindle::mainwin
