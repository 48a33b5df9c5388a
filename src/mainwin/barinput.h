#pragma once

#include <QObject>

class QKeyEvent;
class QPushButton;

namespace brindle::send {
class SendControl;
}

namespace brindle::mainwin {

class MainWindow;

// The bar's own look at keys and clicks before the widget they go to: the key preview
// (the special mode's key), Esc for a running send, Enter on a macro button, the command
// menu on a right press over a button or the toolbar, and the special mode on a
// double-click on the toolbar away from its pictures. Watches the whole application
// while it lives.
class BarInput final : public QObject {
public:
    BarInput(MainWindow &bar, send::SendControl &control);
    ~BarInput() override;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool previewKey(QObject *watched, QEvent *event);
    bool enterOnButton(QWidget *widget, const QKeyEvent *key);
    bool isMacroButton(const QWidget *widget) const;
    bool onToolbar(const QWidget *widget) const;

    MainWindow &m_bar;
    send::SendControl &m_control;
    QPushButton *m_enterDownOn = nullptr; // the macro button Enter went down on
};

} // namespace brindle::mainwin
