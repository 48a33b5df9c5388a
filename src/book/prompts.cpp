/*
 * Shows the prompts as modal Qt message boxes that share one title and block until answered.
 */
#include "prompts.h"

#include <QMessageBox>

namespace brindle::book {

namespace {
const QString Title = QStringLiteral("Brindle Deck");
}

void MessageBoxPrompts::information(QWidget *parent, const QString &text)
{
    QMessageBox::information(parent, Title, text, QMessageBox::Ok);
}

void MessageBoxPrompts::critical(QWidget *parent, const QString &text)
{
    QMessageBox::critical(parent, Title, text, QMessageBox::Ok);
}

bool MessageBoxPrompts::askYesNo(QWidget *parent, const QString &text)
{
    // Escape or the close box counts as No, so false covers every way out but the Yes button.
    return QMessageBox::question(parent, Title, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::No)
           == QMessageBox::Yes;
}

MessageBoxPrompts &MessageBoxPrompts::instance()
{
    // Built on the first call and then shared.
    static MessageBoxPrompts prompts;
    return prompts;
}

} // namespace brindle::book
