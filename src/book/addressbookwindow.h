#pragma once

#include "bookfile.h"
#include "core/prompts.h"
#include "entrydialog.h"

#include <QMainWindow>
#include <QTimer>

#include <array>
#include <functional>

class QAction;
class QLabel;
class QListView;
class QMenu;
class QStackedWidget;
class QTreeView;

namespace brindle::core {
struct AppSettings;
class SettingsStore;
} // namespace brindle::core
namespace brindle::send {
class KeystrokeSender;
} // namespace brindle::send

namespace brindle::book {

class BookModel;

// `Address`: the address book window. Loads the book file when it is created and saves
// it, with the view mode, whenever it closes (close box, Esc, "E&xit Address Book").
// Every add, edit and delete is saved at once as well, so a crash loses nothing; a save
// that fails says so, and the window does not close on a change it could not keep
// unless the user agrees. A book that must not be written is shown read-only: it
// can be paged, not changed.
// The list keeps file order until a column header is clicked; from then on it stays
// sorted ascending by that column. When nothing has been clicked, the first entry is
// the selected one.
class AddressBookWindow final : public QMainWindow {
    Q_OBJECT
public:
    static const QString BadFileMessage;
    // What the user is told when the book cannot be written: the file and the reason.
    static QString SaveFailedMessage(const QString &path, const QString &reason);
    static const QString CloseAnywayQuestion;
    // What the user is told when the book is not to be written (see BookFile::readOnlyReason).
    static QString ReadOnlyMessage(const QString &path, const QString &reason);

    // Shows the entry dialog and returns when it has closed; exec() unless replaced.
    using DialogRunner = std::function<void(EntryDialog &)>;

    AddressBookWindow(core::AppSettings &settings, core::SettingsStore &store, send::KeystrokeSender &sender,
                      core::Prompts &prompts, QWidget *parent = nullptr);
    ~AddressBookWindow() override;

    void UpdateEntryCount();
    void ApplyViewMode();
    // Types the selected entry's address into the chat program, after the key that opens
    // its paging field (the versions that page with Alt+C); another version only comes to
    // the front.
    void PageEntry();
    void AddEntry();
    void EditEntry();
    void DeleteEntry();
    void LoadAddressBook();
    // False when the file could not be written.
    bool SaveAddressBook();

    // Closes the window whatever the save gives, as the program's end must: a change the
    // file could not take is reported, not kept.
    void closeForExit();

    // The View menu's command: 0 large icons, 1 details.
    void setViewMode(int mode);
    int viewMode() const { return m_viewMode; }
    int sortKey() const;

    BookModel &model() { return *m_model; }
    const BookFile &bookFile() const { return m_file; }
    QString statusText() const;
    QListView *iconView() const { return m_iconView; }
    QTreeView *detailsView() const { return m_detailsView; }
    QAction *mnuIcon(int index) const { return m_mnuIcon.at(index); }
    QMenu *itemMenu() const { return m_itemMenu; }
    QTimer &pager() { return m_pager; }
    // The selected row, or -1.
    int selectedRow() const;
    void selectRow(int row);
    const EntryHandOver &handOver() const { return m_handOver; }
    void setDialogRunner(DialogRunner runner) { m_runDialog = std::move(runner); }

protected:
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool handleKey(QKeyEvent *event);
    void buildMenus();
    void redrawList();
    void fitIconGrid(int first, int last);

    // How wide a name may be under its large icon before it wraps.
    static constexpr double IconGridWidthTwips = 1800;
    void runEntryDialog();
    void onHeaderClicked(int section);
    void saveChanges();

    core::AppSettings &m_settings;
    core::SettingsStore &m_store;
    send::KeystrokeSender &m_sender;
    core::Prompts &m_prompts;

    BookFile m_file;
    BookModel *m_model = nullptr;
    QStackedWidget *m_stack = nullptr;
    QListView *m_iconView = nullptr;
    QTreeView *m_detailsView = nullptr;
    QLabel *m_status = nullptr;
    std::array<QAction *, 2> m_mnuIcon{};
    int m_iconGridWidth = 0;
    int m_namesHeight = 0; // the tallest name measured so far
    QMenu *m_itemMenu = nullptr;
    QTimer m_pager;
    int m_viewMode = 1;
    bool m_unsaved = false; // a change of the user's that the file does not hold
    bool m_exiting = false;
    bool m_readOnly = false;
    QList<QAction *> m_editActions; // disabled in a read-only book
    EntryHandOver m_handOver;
    DialogRunner m_runDialog;
};

} // namespace brindle::book
