#pragma once

#include <QFrame>

#include <QTimer>

class QProgressBar;
class QToolButton;

namespace brindle::send {
class SendControl;
struct StopReason;
} // namespace brindle::send

namespace brindle::mainwin {

// `SendStrip`: a send that runs long shows how far it is at the bar's foot, beside a
// Stop button. It shows and hides with the send; the bar makes room for it. A send it
// showed that ended early leaves the reason there for a few seconds ("Stopped: …"), and
// a warning from SendControl::warn stays a little longer. A warning never covers a send:
// one that comes meanwhile, or that a stopped send's reason took the place of, shows once
// the strip is free.
class SendStrip final : public QFrame {
    Q_OBJECT
public:
    SendStrip(send::SendControl &control, QWidget *bar);

    QProgressBar *progress() const { return m_progress; }
    QToolButton *stopButton() const { return m_stop; }

    // How long the reason a send stopped stays, and a warning (SendControl::warn).
    static constexpr int ReasonShownMs = 4000;
    static constexpr int WarningShownMs = 12000;

    // The height it takes at the bar's foot: none while no send shows.
    int footHeight() const;
    // Lays it out for the bar's width and puts it at the bar's foot.
    void place();

signals:
    // It came, went or changed its height: the bar lays its buttons out again.
    void footChanged();

private:
    void showProgress();
    void showReason(const send::StopReason &reason);
    void showText(const QString &text, int shownMs);
    void setShown(bool shown);
    // Shows the warning that waits, if any; else hides.
    void showWaitingOrHide();

    send::SendControl &m_control;
    QProgressBar *m_progress = nullptr;
    QToolButton *m_stop = nullptr;
    QTimer m_reasonTimer;   // runs while a reason or a warning shows
    QString m_warningShown; // the warning on the strip now, if any
    QString m_warningWaits; // the one to show once no send nor reason holds the strip
};

} // namespace brindle::mainwin
