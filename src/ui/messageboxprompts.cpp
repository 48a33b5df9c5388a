#include "messageboxprompts.h"

#include "svgimage.h"

#include <QApplication>
#include <QCheckBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace brindle::ui {

namespace {
const QString Title = QStringLiteral("Brindle Deck");

// The desktop's picture for a message, from its icon theme; ours where it has none. The
// toolkit's own stock pictures look like no desktop of today.
QIcon MessageIcon(QMessageBox::Icon kind)
{
    const char *name = nullptr;
    switch (kind) {
    case QMessageBox::Information:
        name = "information";
        break;
    case QMessageBox::Critical:
        name = "error";
        break;
    case QMessageBox::Question:
        name = "question";
        break;
    default:
        return QIcon();
    }
    const QIcon themed = QIcon::fromTheme(QStringLiteral("dialog-") + QLatin1String(name));
    if (!themed.isNull())
        return themed;
    return SvgIcon(
        QStringLiteral(":/dialogs/%1.svg")
            .arg(kind == QMessageBox::Critical ? QStringLiteral("critical") : QLatin1String(name)));
}

// Buttons that say what they do need no pictures beside their words.
void PlainButtons(QDialog &dialog)
{
    for (QPushButton *button : dialog.findChildren<QPushButton *>())
        button->setIcon(QIcon());
}

QPixmap MessagePicture(QMessageBox::Icon kind, const QWidget &box)
{
    const QIcon icon = MessageIcon(kind);
    if (icon.isNull())
        return QPixmap();
    const int side = box.style()->pixelMetric(QStyle::PM_MessageBoxIconSize, nullptr, &box);
    return icon.pixmap(QSize(side, side), box.devicePixelRatioF());
}

} // namespace

int MessageBoxPrompts::run(QDialog &dialog)
{
    if (m_ended)
        return QDialog::Rejected;
    if (auto *box = qobject_cast<QMessageBox *>(&dialog); box && box->icon() != QMessageBox::NoIcon)
        box->setIconPixmap(MessagePicture(box->icon(), *box));
    PlainButtons(dialog);
    m_open.append(&dialog);
    const int result = dialog.exec();
    m_open.removeAll(&dialog);
    return result;
}

void MessageBoxPrompts::endAll()
{
    // Set before the rejections, so a slot that one of them triggers cannot show another box.
    m_ended = true;
    // Innermost first: each closes its own event loop, and the outer ones end as the
    // calls below them return.
    for (qsizetype i = m_open.size() - 1; i >= 0; --i)
        if (m_open[i])
            m_open[i]->reject();
}

void MessageBoxPrompts::information(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Information, Title, text, QMessageBox::Ok, parent);
    run(box);
}

void MessageBoxPrompts::critical(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Critical, Title, text, QMessageBox::Ok, parent);
    run(box);
}

void MessageBoxPrompts::message(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::NoIcon, Title, text, QMessageBox::Ok, parent);
    run(box);
}

bool MessageBoxPrompts::askYesNo(QWidget *parent, const QString &text)
{
    QMessageBox box(QMessageBox::Question, Title, text, QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    // A box that was not shown has no clicked button, and null does not equal the Yes button.
    run(box);
    // Closed without a click (the program ending) is a No, as the default button says.
    return box.clickedButton() == box.button(QMessageBox::Yes);
}

QString MessageBoxPrompts::input(QWidget *parent, const QString &title, const QString &prompt)
{
    QInputDialog dialog(parent);
    dialog.setWindowTitle(title);
    dialog.setLabelText(prompt);
    dialog.setTextValue(QString());
    // A cancel and an accepted empty text both come back empty, so callers cannot tell them apart
    // by isEmpty().
    return run(dialog) == QDialog::Accepted ? dialog.textValue() : QString();
}

QString MessageBoxPrompts::openFile(QWidget *parent, const QString &title, const QStringList &filters)
{
    QFileDialog dialog(parent, title);
    dialog.setNameFilters(filters);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (run(dialog) != QDialog::Accepted)
        return QString();
    // value(0) gives an empty string when the list is empty.
    return dialog.selectedFiles().value(0);
}

QString MessageBoxPrompts::openFileWithOption(QWidget *parent, const QString &title,
                                              const QStringList &filters, const QString &option,
                                              bool &checked)
{
    // A desktop's own file dialog takes no control of ours: Qt's, inside a box with the
    // check box under it.
    QDialog box(parent);
    box.setWindowTitle(title);
    auto *files = new QFileDialog(&box, title);
    files->setOption(QFileDialog::DontUseNativeDialog);
    files->setWindowFlags(Qt::Widget);
    files->setNameFilters(filters);
    files->setFileMode(QFileDialog::ExistingFile);
    files->setAcceptMode(QFileDialog::AcceptOpen);
    auto *choice = new QCheckBox(option, &box);
    choice->setObjectName(QStringLiteral("FileOption"));
    choice->setChecked(checked);
    files->setSizeGripEnabled(false);
    // The check box lines up with the file dialog's own controls.
    const QMargins margins = files->layout() ? files->layout()->contentsMargins() : QMargins(9, 9, 9, 9);
    auto *layout = new QVBoxLayout(&box);
    layout->setContentsMargins(0, 0, 0, margins.bottom());
    layout->setSpacing(0);
    layout->addWidget(files);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(margins.left(), 0, margins.right(), 0);
    row->addWidget(choice);
    layout->addLayout(row);
    box.setSizeGripEnabled(true);
    QObject::connect(files, &QFileDialog::finished, &box, &QDialog::done);
    if (run(box) != QDialog::Accepted)
        return QString();
    checked = choice->isChecked();
    return files->selectedFiles().value(0);
}

void MessageBoxPrompts::beep()
{
    QApplication::beep();
}

} // namespace brindle::ui
