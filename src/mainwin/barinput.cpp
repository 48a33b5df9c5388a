#include "barinput.h"

#include "debugcodes.h"
#include "mainwindow.h"
#include "send/sendcontrol.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolBar>
#include <QToolButton>

#include <algorithm>

namespace brindle::mainwin {

BarInput::BarInput(MainWindow &bar, send::SendControl &control) : m_bar(bar), m_control(control)
{
    qApp->installEventFilter(this);
}

BarInput::~BarInput()
{
    qApp->removeEventFilter(this);
}

bool BarInput::isMacroButton(const QWidget *widget) const
{
    const auto &buttons = m_bar.macroButtons();
    return std::find(buttons.begin(), buttons.end(), widget) != buttons.end();
}

bool BarInput::onToolbar(const QWidget *widget) const
{
    return widget && (widget == m_bar.toolbar() || widget->parentWidget() == m_bar.toolbar());
}

bool BarInput::previewKey(QObject *watched, QEvent *event)
{
    auto *widget = qobject_cast<QWidget *>(watched);
    if (!widget || widget->window() != &m_bar)
        return false;
    const auto *key = static_cast<QKeyEvent *>(event);
    if (event->type() == QEvent::KeyRelease)
        return enterOnButton(widget, key);
    // A key the focused widget leaves goes on to its parents, through this filter again:
    // only its first stop, the window's focus widget (or the window when none has had the
    // focus), counts. The window's own focus widget, not the application's: when the
    // prompt has closed, the window may not be active again yet.
    const QWidget *first = m_bar.focusWidget() ? m_bar.focusWidget() : &m_bar;
    if (widget != first)
        return false;
    if (enterOnButton(widget, key))
        return true;
    KeyStroke stroke;
    stroke.key = key->key();
    stroke.modifiers = key->modifiers();
    stroke.nativeScanCode = key->nativeScanCode();
    stroke.x11 = QGuiApplication::platformName() == QLatin1String("xcb");
    if (IsSpecialModeKey(stroke) && !key->isAutoRepeat())
        m_bar.RunSpecialMode();
    // The key then goes on to the focused button as usual.
    return false;
}

// Enter on a focused macro button sends it, as Space does: on the key's release, so the
// Enter the macro ends with is not typed while the user's own is still down.
bool BarInput::enterOnButton(QWidget *widget, const QKeyEvent *key)
{
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (!enter || (key->modifiers() & ~Qt::KeypadModifier))
        return false;
    auto *button = qobject_cast<QPushButton *>(widget);
    if (!button || !isMacroButton(button))
        return false;
    if (key->type() == QEvent::KeyPress) {
        if (!key->isAutoRepeat())
            m_enterDownOn = button;
        return true;
    }
    if (key->isAutoRepeat() || m_enterDownOn != button)
        return true;
    m_enterDownOn = nullptr;
    button->click();
    return true;
}

bool BarInput::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::KeyPress: {
        // Esc anywhere in the bar stops a running send.
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == &m_bar &&
            static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape && m_control.running()) {
            m_control.requestStop();
            return true;
        }
        return previewKey(watched, event);
    }
    case QEvent::KeyRelease:
        return previewKey(watched, event);
    case QEvent::MouseButtonPress: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (mouse->button() != Qt::RightButton || !widget || (!isMacroButton(widget) && !onToolbar(widget)))
            return false;
        m_bar.ShowPopupMenu();
        return true;
    }
    case QEvent::MouseButtonDblClick: {
        // The toolbar's own double-click, anywhere on it but on a picture (its empty
        // area, a separator, the strip kept free at its end), opens the special mode.
        const auto *mouse = static_cast<QMouseEvent *>(event);
        auto *widget = qobject_cast<QWidget *>(watched);
        if (mouse->button() != Qt::LeftButton || !onToolbar(widget) || qobject_cast<QToolButton *>(widget))
            return false;
        m_bar.RunSpecialMode();
        return true;
    }
    default:
        return false;
    }
}

} // namespace brindle::mainwin
