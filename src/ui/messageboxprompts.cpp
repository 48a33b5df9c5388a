#include "messageboxprompts.h"

#include <QApplication>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace brindle::ui {

namespace {
const QString Title = QStringLiteral("Brindle Deck");

void Show(QMessageBox::Icon icon, QWidget *parent, const QString &text)
{
    QMessageBox box(icon, Title, text, QMessageBox::Ok, parent);
    box.exec();
}
} // namespace

void MessageBoxPrompts::information(QWidget *parent, const QString &text)
{
    Show(QMessageBox::Information, parent, text);
}

void MessageBoxPrompts::critical(QWidget *parent, const QString &text)
{
    Show(QMessageBox::Critical, parent, text);
}

void MessageBoxPrompts::message(QWidget *parent, const QString &text)
{
    Show(QMessageBox::NoIcon, parent, text);
}

bool MessageBoxPrompts::askYesNo(QWidget *parent, const QString &text)
{
    return QMessageBox::question(parent, Title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No) ==
           QMessageBox::Yes;
}

QString MessageBoxPrompts::input(QWidget *parent, const QString &title, const QString &prompt)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(QString());
    return dialog.exec() == QDialog::Accepted ? dialog.textValue() : QString();
}

QString MessageBoxPrompts::openFile(QWidget *parent, const QString &title, const QStringList &filters)
{
    QFileDialog dialog(parent, title);
    dialog.setNameFilters(filters);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted)
        return QString();
    return dialog.selectedFiles().value(0);
}

void MessageBoxPrompts::beep()
{
    QApplication::beep();
}

} // namespace brindle::ui
