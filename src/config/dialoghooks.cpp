/*
 * Binds the configuration dialog's replaceable hooks to Qt's modal dialogs and the system beep, so
 * a caller of openFile or message waits until the user closes what was shown.
 */
#include "dialoghooks.h"

#include <QApplication>
#include <QFileDialog>
#include <QMessageBox>

namespace brindle::config {

DialogHooks DialogHooks::standard()
{
    DialogHooks hooks;
    hooks.openFile = [](QWidget *parent, const QString &title, const QStringList &filters) {
        // Qt expects name filters in one string, separated by two semicolons.
        return QFileDialog::getOpenFileName(parent, title, QString(), filters.join(QStringLiteral(";;")));
    };
    hooks.message = [](QWidget *parent, const QString &title, const QString &text) {
        QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok, parent);
        box.exec();
    };
    hooks.beep = [] { QApplication::beep(); };
    return hooks;
}

} // namespace brindle::config
