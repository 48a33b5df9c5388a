#pragma once

#include <QString>
#include <QStringList>

#include <functional>

class QWidget;

namespace brindle::config {

// The modal pieces the configuration dialog shows. They are replaceable so that the
// dialog can be driven without nested event loops (tests replace them).
struct DialogHooks final {
    // An open-file dialog; the chosen file's full path, or the empty text when cancelled.
    // `filters` are Qt name filters such as "Text Files (*.txt)", the first one chosen.
    std::function<QString(QWidget *parent, const QString &title, const QStringList &filters)> openFile;
    // A message box with only an OK button and no icon.
    std::function<void(QWidget *parent, const QString &title, const QString &text)> message;
    // The system beep.
    std::function<void()> beep;

    // The real dialogs, message box and beep.
    static DialogHooks standard();
};

} // namespace brindle::config
