/*
 * Shows the arrangement as two lists, the buttons still available and those on the toolbar, and
 * edits it through the push buttons or double clicks. A list row is the same number as the
 * position in the arrangement's sequence, so the handlers pass rows straight on. Each successful
 * edit changes the arrangement first and then calls refresh(), which rebuilds both lists from it.
 * Edits take effect in the caller's object at once, so closing the dialog does not undo them, and
 * that object must outlive the dialog.
 */
#include "toolbarcustomizedialog.h"

#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace brindle::mainwin {

namespace {
QString EntryText(int entry)
{
    // Must come before the lookup: 0 is no index in the entry table, so a separator would
    // otherwise get an empty label.
    if (entry == ToolbarArrangement::Separator)
        return QObject::tr("Separator");
    const ToolbarEntry *e = FindToolbarEntry(entry);
    return e ? QString::fromUtf8(e->description) : QString();
}
} // namespace

ToolbarCustomizeDialog::ToolbarCustomizeDialog(ToolbarArrangement &arrangement, IconFor iconFor,
                                               QWidget *parent)
    : QDialog(parent), m_arrangement(arrangement), m_iconFor(std::move(iconFor))
{
    setObjectName(QStringLiteral("CustomizeToolbar"));
    setWindowTitle(tr("Customize Toolbar"));

    m_available = new QListWidget(this);
    m_shown = new QListWidget(this);
    m_available->setIconSize(QSize(16, 16));
    m_shown->setIconSize(QSize(16, 16));
    m_add = new QPushButton(tr("&Add ->"), this);
    m_remove = new QPushButton(tr("<- &Remove"), this);
    m_up = new QPushButton(tr("Move &Up"), this);
    m_down = new QPushButton(tr("Move &Down"), this);
    auto *reset = new QPushButton(tr("R&eset"), this);
    auto *close = new QPushButton(tr("&Close"), this);
    close->setDefault(true);

    auto *grid = new QGridLayout(this);
    auto *availableLabel = new QLabel(tr("A&vailable buttons:"), this);
    availableLabel->setBuddy(m_available);
    auto *shownLabel = new QLabel(tr("&Toolbar buttons:"), this);
    shownLabel->setBuddy(m_shown);
    grid->addWidget(availableLabel, 0, 0);
    grid->addWidget(shownLabel, 0, 2);
    grid->addWidget(m_available, 1, 0);
    auto *middle = new QVBoxLayout;
    middle->addStretch();
    middle->addWidget(m_add);
    middle->addWidget(m_remove);
    middle->addStretch();
    grid->addLayout(middle, 1, 1);
    grid->addWidget(m_shown, 1, 2);
    auto *side = new QVBoxLayout;
    side->addWidget(close);
    side->addWidget(reset);
    side->addSpacing(12);
    side->addWidget(m_up);
    side->addWidget(m_down);
    side->addStretch();
    grid->addLayout(side, 1, 3);

    connect(m_add, &QPushButton::clicked, this, &ToolbarCustomizeDialog::addSelected);
    connect(m_remove, &QPushButton::clicked, this, &ToolbarCustomizeDialog::removeSelected);
    connect(m_up, &QPushButton::clicked, this, [this] { moveSelected(true); });
    connect(m_down, &QPushButton::clicked, this, [this] { moveSelected(false); });
    connect(reset, &QPushButton::clicked, this, &ToolbarCustomizeDialog::resetArrangement);
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    connect(m_available, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizeDialog::addSelected);
    connect(m_shown, &QListWidget::itemDoubleClicked, this, &ToolbarCustomizeDialog::removeSelected);
    // With three rows, row 0 turns Move Up off and row 2 turns Move Down off.
    connect(m_shown, &QListWidget::currentRowChanged, this, [this] {
        const int row = m_shown->currentRow();
        m_remove->setEnabled(row >= 0);
        m_up->setEnabled(row > 0);
        m_down->setEnabled(row >= 0 && row + 1 < m_shown->count());
    });
    connect(m_available, &QListWidget::currentRowChanged, this,
            [this] { m_add->setEnabled(m_available->currentRow() >= 0); });

    // Comes after the connections, so that selecting the first rows also sets which buttons are
    // enabled.
    refresh(0, 0);
}

// Both lists are rebuilt, since adding or removing a button changes both. Callers read the current
// rows before the call, because clearing the lists loses them.
void ToolbarCustomizeDialog::refresh(int shownRow, int availableRow)
{
    m_shown->clear();
    // An empty icon function is allowed and gives blank icons; calling it unchecked would throw.
    for (int entry : m_arrangement.shown())
        new QListWidgetItem(m_iconFor ? m_iconFor(entry) : QIcon(), EntryText(entry), m_shown);
    m_available->clear();
    for (int entry : m_arrangement.available())
        new QListWidgetItem(m_iconFor ? m_iconFor(entry) : QIcon(), EntryText(entry), m_available);
    // Runs after the list is filled, because the row handler compares the row with the final
    // count. Removing the last of 5 rows asks for row 4, which becomes 3; an empty list gives -1,
    // no selection.
    m_shown->setCurrentRow(qBound(-1, shownRow, m_shown->count() - 1));
    m_available->setCurrentRow(qBound(-1, availableRow, m_available->count() - 1));
}

void ToolbarCustomizeDialog::addSelected()
{
    const int availableRow = m_available->currentRow();
    // Fetched anew in the order refresh() listed it, so the list row indexes it directly.
    const auto available = m_arrangement.available();
    if (availableRow < 0 || availableRow >= static_cast<int>(available.size()))
        return;
    // A new button goes in front of the selected one, as in most toolbar editors.
    int row = m_shown->currentRow();
    // With nothing selected the button goes to the end.
    if (row < 0)
        row = m_shown->count();
    // The new button becomes the selected one, so the next one added lands in front of it. The
    // available row stays, which then holds the entry that followed the added one.
    if (m_arrangement.add(available[availableRow], row))
        refresh(row, availableRow);
}

void ToolbarCustomizeDialog::removeSelected()
{
    const int row = m_shown->currentRow();
    // With no selection the row is -1, which the arrangement refuses, so nothing is rebuilt.
    // Otherwise the button that moves up into the gap is selected, and pressing Remove again
    // continues from there.
    if (m_arrangement.remove(row))
        refresh(row, m_available->currentRow());
}

void ToolbarCustomizeDialog::moveSelected(bool up)
{
    const int row = m_shown->currentRow();
    // The selection follows the moved button, so repeated presses carry it along. At either end
    // the move is refused and the lists stay as they are.
    if (up ? m_arrangement.moveUp(row) : m_arrangement.moveDown(row))
        refresh(up ? row - 1 : row + 1, m_available->currentRow());
}

void ToolbarCustomizeDialog::resetArrangement()
{
    m_arrangement.reset();
    refresh(0, 0);
}

} // namespace brindle::mainwin
