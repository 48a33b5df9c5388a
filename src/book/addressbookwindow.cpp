#include "addressbookwindow.h"

#include "log.h"
#include "ui/formgeometry.h"

#include "bookicons.h"
#include "bookmodel.h"
#include "core/prompts.h"

#include "core/appsettings.h"
#include "core/settingsio.h"
#include "core/settingskeys.h"
#include "core/settingsstore.h"
#include "send/keystrokesender.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QScreen>
#include <QStackedWidget>
#include <QStatusBar>
#include <QTreeView>

namespace brindle::book {

const QString AddressBookWindow::BadFileMessage =
    QStringLiteral("Bad!! Bad!! You were messing with the address book file");
const QString AddressBookWindow::CloseAnywayQuestion =
    QStringLiteral("Close the address book anyway? Your changes since then will be lost.");

// Both values go in with a single arg call: a path that itself contains "%2" stays as it is, where
// chained calls would put the reason into it.
QString AddressBookWindow::SaveFailedMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("The address book could not be saved to %1: %2").arg(path, reason);
}

QString AddressBookWindow::ReadOnlyMessage(const QString &path, const QString &reason)
{
    return QStringLiteral("The address book %1 is shown read-only and will not be saved: %2.")
        .arg(path, reason);
}

namespace {

// The version choice "2.1 or 2.3", whose chat program pages with Alt+C.
constexpr float PagingVersion = 2123.0f;

// The receiver is the context of the connection, so the slot is dropped when that object dies and
// a lambda that captured it is not called afterwards. An empty shortcut leaves the item without a
// key.
QAction *addItem(QMenu *menu, const char *name, const QString &caption, QObject *receiver,
                 std::function<void()> slot, const QKeySequence &shortcut = {})
{
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    if (!shortcut.isEmpty())
        action->setShortcut(shortcut);
    QObject::connect(action, &QAction::triggered, receiver, std::move(slot));
    return action;
}

void addSeparator(QMenu *menu, const char *name)
{
    menu->addSeparator()->setObjectName(QString::fromLatin1(name));
}

} // namespace

AddressBookWindow::AddressBookWindow(core::AppSettings &settings, core::SettingsStore &store,
                                     send::KeystrokeSender &sender, core::Prompts &prompts, QWidget *parent)
    : QMainWindow(parent, Qt::Window)
    , m_settings(settings)
    , m_store(store)
    , m_sender(sender)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("Address"));
    setWindowTitle(QStringLiteral("Brindle Address Book"));
    setWindowIcon(QIcon(QStringLiteral(":/book/icon1.svg")));
    m_runDialog = [](EntryDialog &dialog) { dialog.exec(); };

    const ui::FormGeometry form(nullptr); // placed on the primary screen
    // The designed place and size are the outer frame's; the window the user asked from
    // (the bar) shows what the frame will be.
    const QWidget *owner = parent ? parent : QApplication::activeWindow();
    move(form.pixelsX(6285), form.pixelsY(1830));
    resize(form.clientSizeForOuter(7215, 4110, ui::ExpectedFrame(owner)));

    m_model = new BookModel(this);
    // Names wrap to the icons' grid, which grows down to hold the longest of them.
    // Only the names that came or changed are measured; the grid keeps its height when a
    // name goes.
    connect(m_model, &QAbstractItemModel::modelReset, this, [this] {
        m_namesHeight = 0;
        fitIconGrid(0, m_model->count() - 1);
    });
    connect(m_model, &QAbstractItemModel::rowsInserted, this,
            [this](const QModelIndex &, int first, int last) { fitIconGrid(first, last); });
    connect(m_model, &QAbstractItemModel::dataChanged, this,
            [this](const QModelIndex &from, const QModelIndex &to) { fitIconGrid(from.row(), to.row()); });

    m_iconView = new QListView;
    m_iconView->setObjectName(QStringLiteral("ABookIcons"));
    m_iconView->setModel(m_model);
    m_iconView->setViewMode(QListView::IconMode);
    m_iconView->setMovement(QListView::Static);
    m_iconView->setResizeMode(QListView::Adjust);
    m_iconView->setIconSize(QSize(32, 32));
    m_iconView->setItemDelegate(new GridCellDelegate(m_iconView));
    m_iconView->setWordWrap(true);
    m_iconView->setTextElideMode(Qt::ElideNone);
    m_iconGridWidth = form.pixelsX(IconGridWidthTwips);

    m_detailsView = new QTreeView;
    m_detailsView->setObjectName(QStringLiteral("ABookReport"));
    m_detailsView->setModel(m_model);
    QItemSelectionModel *ownSelection = m_detailsView->selectionModel();
    m_detailsView->setSelectionModel(m_iconView->selectionModel()); // one selection for both views
    delete ownSelection;
    m_detailsView->setRootIsDecorated(false);
    m_detailsView->setItemsExpandable(false);
    m_detailsView->setUniformRowHeights(true);
    m_detailsView->setAllColumnsShowFocus(true);
    m_detailsView->setIconSize(QSize(16, 16));
    m_detailsView->header()->setSectionsClickable(true);
    m_detailsView->header()->setSortIndicatorShown(false);
    // Every column as wide as its longest value: a window too narrow for them all scrolls
    // rather than cutting them.
    m_detailsView->header()->setStretchLastSection(false);
    m_detailsView->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    connect(m_detailsView->header(), &QHeaderView::sectionClicked, this, &AddressBookWindow::onHeaderClicked);

    for (QAbstractItemView *view :
         {static_cast<QAbstractItemView *>(m_iconView), static_cast<QAbstractItemView *>(m_detailsView)}) {
        view->setSelectionMode(QAbstractItemView::SingleSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->installEventFilter(this);
        view->viewport()->installEventFilter(this);
    }

    m_stack = new QStackedWidget;
    m_stack->setObjectName(QStringLiteral("ABook"));
    m_stack->addWidget(m_iconView);
    m_stack->addWidget(m_detailsView);
    setCentralWidget(m_stack);

    statusBar()->setObjectName(QStringLiteral("Status"));
    m_status = new QLabel;
    statusBar()->addWidget(m_status, 1);

    m_pager.setObjectName(QStringLiteral("Pager"));
    m_pager.setSingleShot(true);
    m_pager.setInterval(10);
    connect(&m_pager, &QTimer::timeout, this, &AddressBookWindow::PageEntry);

    buildMenus();

    // Window load.
    const std::optional<qint16> stored = core::ParseInteger(m_store.get(core::keys::ViewMode));
    m_viewMode = stored ? *stored : 0;
    ApplyViewMode();
    LoadAddressBook();
    UpdateEntryCount();
    if (m_model->count() > 0)
        selectRow(0);
}

AddressBookWindow::~AddressBookWindow() = default;

void AddressBookWindow::buildMenus()
{
    QMenu *book = menuBar()->addMenu(QStringLiteral("Book"));
    book->setObjectName(QStringLiteral("mnuBook"));
    addItem(
        book, "mnuPage", QStringLiteral("&Page"), this, [this] { PageEntry(); },
        QKeySequence(Qt::CTRL | Qt::Key_P));
    addSeparator(book, "sep");
    m_editActions << addItem(
        book, "mnuAdd", QStringLiteral("&Add Entry"), this, [this] { AddEntry(); }, QKeySequence(Qt::Key_F2));
    m_editActions << addItem(book, "mnuEdit", QStringLiteral("&Edit Entry"), this, [this] { EditEntry(); });
    m_editActions << addItem(
        book, "mnuDel", QStringLiteral("&Delete Entry"), this, [this] { DeleteEntry(); },
        QKeySequence(Qt::Key_Delete));
    addSeparator(book, "sep2");
    addItem(book, "mnuExit", QStringLiteral("E&xit Address Book"), this, [this] { close(); });

    QMenu *view = menuBar()->addMenu(QStringLiteral("&View"));
    view->setObjectName(QStringLiteral("mnuView"));
    // Not an exclusive group: its items would show round bullets, not check marks.
    // ApplyViewMode keeps one of them checked.
    static const char *const viewCaptions[2] = {"&Large Icons", "&Details"};
    for (int i = 0; i < 2; ++i) {
        QAction *item = addItem(view, "mnuIcon", QString::fromLatin1(viewCaptions[i]), this,
                                [this, i] { setViewMode(i); });
        item->setProperty("index", i);
        item->setCheckable(true);
        m_mnuIcon[i] = item;
    }
    m_mnuIcon[1]->setChecked(true);

    // The item popup has no place in the menu bar.
    m_itemMenu = new QMenu(QStringLiteral("ItemClick"), this);
    m_itemMenu->setObjectName(QStringLiteral("mnuItem"));
    addItem(m_itemMenu, "mnuPage2", QStringLiteral("&Page"), this, [this] { PageEntry(); });
    m_editActions << addItem(m_itemMenu, "mnuEdit2", QStringLiteral("&Edit"), this, [this] { EditEntry(); });
    addSeparator(m_itemMenu, "sep3");
    m_editActions << addItem(m_itemMenu, "mnuDel2", QStringLiteral("&Delete"), this,
                             [this] { DeleteEntry(); });
}

void AddressBookWindow::fitIconGrid(int first, int last)
{
    if (!m_iconView)
        return;
    m_namesHeight = std::max(m_namesHeight, NamesHeight(*m_iconView, m_iconGridWidth, first, last));
    m_iconView->setGridSize(IconGrid(*m_iconView, m_iconGridWidth, m_namesHeight));
}

// The label does not follow the model: whatever changes the number of entries has to call this
// afterwards.
void AddressBookWindow::UpdateEntryCount()
{
    m_status->setText(QString::number(m_model->count()) + QStringLiteral(" entry(s)"));
}

QString AddressBookWindow::statusText() const
{
    return m_status->text();
}

// Brings menu and stack in line with m_viewMode. The range check must come first, because the mode
// is used as an index: 5 would reach for m_mnuIcon[5] and m_mnuIcon[-4].
void AddressBookWindow::ApplyViewMode()
{
    if (m_viewMode != 0 && m_viewMode != 1)
        m_viewMode = 0;
    m_mnuIcon[m_viewMode]->setChecked(true);
    m_mnuIcon[1 - m_viewMode]->setChecked(false);
    m_stack->setCurrentWidget(m_viewMode == 0 ? static_cast<QWidget *>(m_iconView) : m_detailsView);
}

// Changes the view for now; the choice reaches the settings when the window closes.
void AddressBookWindow::setViewMode(int mode)
{
    m_viewMode = mode;
    ApplyViewMode();
}

int AddressBookWindow::sortKey() const
{
    return m_model->sortKey();
}

void AddressBookWindow::LoadAddressBook()
{
    const BookReadResult result = m_file.load();
    m_model->appendAll(result.entries);
    if (!result.ok()) {
        if (result.fault == BookFault::CannotOpen)
            qCWarning(lcBook).noquote()
                << QStringLiteral("the book \"%1\" %2").arg(m_file.path(), m_file.loadError());
        else
            qCWarning(lcBook) << "the book" << m_file.path() << "does not read as a book";
        m_prompts.information(this, BadFileMessage);
    }
    if (m_model->count() == 0)
        m_model->appendAll(BuiltinEntries());
    if (!m_file.readOnlyReason().isEmpty()) {
        qCWarning(lcBook) << "the book is read-only:" << m_file.readOnlyReason();
        m_readOnly = true;
        for (QAction *action : std::as_const(m_editActions))
            action->setEnabled(false);
        statusBar()->addPermanentWidget(new QLabel(QStringLiteral("Read-only")));
        m_prompts.information(this, ReadOnlyMessage(m_file.path(), m_file.readOnlyReason()));
    }
}

// False means either that the book is read-only, in which case no write is tried, or that the
// write failed. closeEvent tells the two apart by m_unsaved, which only saveChanges sets and which
// no read-only book gets to.
bool AddressBookWindow::SaveAddressBook()
{
    // A book that could not be written leaves the old file as it was.
    return !m_readOnly && m_file.save(m_model->entries());
}

// The entries stay in the window when the save fails: the close asks before it drops them.
void AddressBookWindow::saveChanges()
{
    // The whole book is written each time, so one success also covers earlier failures: if adding
    // an entry could not be saved but the next deletion could, both are in the file and the flag
    // is cleared.
    m_unsaved = !SaveAddressBook();
    if (m_unsaved) {
        qCWarning(lcBook) << "the book could not be saved to" << m_file.path() << ":" << m_file.errorString();
        m_prompts.critical(this, SaveFailedMessage(m_file.path(), m_file.errorString()));
    }
}

// Gives -1 when nothing is selected. A selected row can contribute an index for each of its
// columns, all with the same row number, so the first is enough.
int AddressBookWindow::selectedRow() const
{
    const QModelIndexList selected = m_iconView->selectionModel()->selectedIndexes();
    return selected.isEmpty() ? -1 : selected.first().row();
}

// Ignores a row outside the model, so callers may pass the -1 that an empty book gives. Rows
// extends the selection over all columns for the details view, and both views scroll so that the
// hidden one is at the right place after a switch.
void AddressBookWindow::selectRow(int row)
{
    if (row < 0 || row >= m_model->count())
        return;
    const QModelIndex index = m_model->index(row, 0);
    m_iconView->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                             QItemSelectionModel::Rows);
    m_iconView->scrollTo(index);
    m_detailsView->scrollTo(index);
}

// Reached from the menus, from Enter and from the double-click timer. The selection is read here,
// when the page is sent, and without a selected entry or an address nothing happens.
void AddressBookWindow::PageEntry()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    const QString address = m_model->entry(row).address;
    if (address.isEmpty())
        return;
    // For the paging version, address 12 gives two strings: "%C", then "C12{ENTER}".
    QStringList keys;
    // The address goes in unescaped: key syntax in it acts as key syntax.
    if (m_settings.PowVer == PagingVersion)
        keys = {QStringLiteral("%C"), QStringLiteral("C") + address + QStringLiteral("{ENTER}")};
    m_sender.run(send::SendJob::keyStrings(send::SendJob::Kind::Page, keys));
}

// The dialog writes to the model itself and reports the row it wrote, negative if it wrote none,
// so a cancelled dialog never touches the file. Saving comes last: the new entry is already
// counted and selected when a failure message appears.
void AddressBookWindow::runEntryDialog()
{
    EntryDialog dialog(*m_model, m_handOver, m_prompts, this);
    m_runDialog(dialog);
    UpdateEntryCount();
    if (dialog.writtenRow() >= 0)
        selectRow(dialog.writtenRow());
    redrawList();
    if (dialog.writtenRow() >= 0)
        saveChanges();
}

void AddressBookWindow::AddEntry()
{
    if (m_readOnly)
        return;
    // m_handOver outlives each dialog, so the mode is set on both paths; otherwise an add after an
    // edit would still find true here.
    m_handOver.EditMode = false;
    runEntryDialog();
}

void AddressBookWindow::EditEntry()
{
    const int row = selectedRow();
    if (row < 0 || m_readOnly)
        return;
    m_handOver.EditEntry = m_model->entry(row);
    // Positions count from 1 here, model rows from 0: the first entry is handed over as 1.
    m_handOver.EditPosition = qint16(row + 1);
    m_handOver.EditMode = true;
    runEntryDialog();
}

void AddressBookWindow::DeleteEntry()
{
    const int row = selectedRow();
    if (row < 0 || m_readOnly)
        return;
    const QString question =
        QStringLiteral("Are you sure you wanna delete '") + m_model->entry(row).name + QStringLiteral("'");
    if (!m_prompts.askYesNo(this, question))
        return;
    m_model->removeAt(row);
    UpdateEntryCount();
    // The entry that moved up into the gap gets selected, or the new last one. With three entries,
    // deleting row 0 selects row 0 and deleting row 2 selects row 1; deleting the only entry gives
    // -1, which selectRow ignores.
    selectRow(std::min(row, m_model->count() - 1));
    saveChanges();
}

// Only schedules a repaint of what the model holds; the file is not read again. The viewports are
// updated because the views draw their items there.
void AddressBookWindow::redrawList()
{
    m_iconView->viewport()->update();
    m_detailsView->viewport()->update();
}

// The order is ascending on each click; a second click on the same header does not reverse it. The
// selected row is asked for after the sort key is set, since the entry may have moved, and is then
// scrolled back into sight.
void AddressBookWindow::onHeaderClicked(int section)
{
    m_model->setSortKey(section);
    m_detailsView->header()->setSortIndicatorShown(true);
    m_detailsView->header()->setSortIndicator(section, Qt::AscendingOrder);
    const int row = selectedRow();
    if (row >= 0) {
        m_iconView->scrollTo(m_model->index(row, 0));
        m_detailsView->scrollTo(m_model->index(row, 0));
    }
}

void AddressBookWindow::closeForExit()
{
    // Has to be set before close(), which runs closeEvent before it returns.
    m_exiting = true;
    close();
}

// The save runs on every close, even with nothing changed, and gives an earlier failed write
// another chance: if it works now, the window closes without a question although m_unsaved was
// set. A refusal returns before the view mode is stored and the timer stopped, so the window
// carries on as before.
void AddressBookWindow::closeEvent(QCloseEvent *event)
{
    // A book the user did not change (a read-only one, say) closes quietly when it cannot
    // be written: the file still holds it.
    if (!SaveAddressBook() && m_unsaved) {
        const QString failed = SaveFailedMessage(m_file.path(), m_file.errorString());
        if (m_exiting) {
            m_prompts.critical(this, failed);
        } else if (!m_prompts.askYesNo(this, failed + QStringLiteral("\n\n") + CloseAnywayQuestion)) {
            event->ignore();
            return;
        }
    }
    m_store.save(core::keys::ViewMode, core::FormatInteger(qint16(m_viewMode)));
    m_store.sync();
    // A window that deletes itself on close lives on until the event loop gets to it; a double
    // click just before closing could otherwise still send its page.
    m_pager.stop();
    event->accept();
}

// Returns true for a key it has dealt with, which keeps it from going further. Escape counts as
// dealt with even if the user then refuses the close.
bool AddressBookWindow::handleKey(QKeyEvent *event)
{
    switch (event->key()) {
    case Qt::Key_Escape:
        close();
        return true;
    case Qt::Key_F5:
        redrawList();
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        PageEntry();
        return true;
    default:
        return false;
    }
}

// Gets keys that did not end in one of the lists, including those a list passed up unused.
void AddressBookWindow::keyPressEvent(QKeyEvent *event)
{
    if (!handleKey(event))
        QMainWindow::keyPressEvent(event);
}

bool AddressBookWindow::eventFilter(QObject *watched, QEvent *event)
{
    // The window sees its keys before the list does.
    if (event->type() == QEvent::KeyPress && (watched == m_iconView || watched == m_detailsView))
        return handleKey(static_cast<QKeyEvent *>(event));
    // Mouse positions seen here are relative to the viewport, which is what indexAt expects.
    const bool onList = watched == m_iconView->viewport() || watched == m_detailsView->viewport();
    // The popup opens on release, after the press has selected the entry under the pointer.
    // popup() does not wait for a choice, and the release still goes on to the view.
    if (onList && event->type() == QEvent::MouseButtonRelease) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() == Qt::RightButton)
            m_itemMenu->popup(mouse->globalPosition().toPoint());
    }
    if (onList &&
        (event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonDblClick)) {
        auto *mouse = static_cast<QMouseEvent *>(event);
        // Anywhere in the list, not only on an entry: the page goes to the selected one.
        if (event->type() == QEvent::MouseButtonDblClick && mouse->button() == Qt::LeftButton)
            m_pager.start();
        // A press beside the entries leaves the selection as it is, so that there is
        // still an entry to page or to open the item popup for.
        const QAbstractItemView *view = watched == m_iconView->viewport()
                                            ? static_cast<QAbstractItemView *>(m_iconView)
                                            : static_cast<QAbstractItemView *>(m_detailsView);
        if (!view->indexAt(mouse->position().toPoint()).isValid())
            return true;
    }
    return QMainWindow::eventFilter(watched, event);
}

} // namespace brindle::book
