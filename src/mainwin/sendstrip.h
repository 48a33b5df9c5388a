#pragma once

#include <QFrame>

class QProgressBar;
class QToolButton;

namespace brindle::send {
class SendControl;
}

namespace brindle::mainwin {

// `SendStrip`: a send that runs long shows how far it is at the bar's foot, beside a
// Stop button. It shows and hides with the send; the bar makes room for it.
class SendStrip final : public QFrame {
    Q_OBJECT
public:
    SendStrip(send::SendControl &control, QWidget *bar);

    QProgressBar *progress() const { return m_progress; }
    QToolButton *stopButton() const { return m_stop; }

    // The height it takes at the bar's foot: none while no send shows.
    int footHeight() const;
    // Lays it out for the bar's width and puts it at the bar's foot.
    void place();

signals:
    // It came, went or changed its height: the bar lays its buttons out again.
    void footChanged();

private:
    void showProgress();

    send::SendControl &m_control;
    QProgressBar *m_progress = nullptr;
    QToolButton *m_stop = nullptr;
};

} // namespace brindle::mainwin
