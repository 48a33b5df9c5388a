#pragma once

#include <QLabel>

namespace brindle::ui {

// A picture that acts like a button when clicked with the left mouse button.
class ClickableImage final : public QLabel {
    Q_OBJECT
public:
    using QLabel::QLabel;

signals:
    void clicked();

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    bool m_pressed = false;
};

} // namespace brindle::ui
