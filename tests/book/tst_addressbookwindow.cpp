#include "bookrig.h"
#include "otheruser.h"
#include "readonlyaccess.h"

#include "book/addressbookopener.h"
#include "book/addressbookwindow.h"
#include "book/bookfile.h"
#include "book/bookmodel.h"
#include "book/entrydialog.h"
#include "core/settingskeys.h"
#include "keys/keystringparser.h"

#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QProxyStyle>
#include <QPushButton>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QSettings>
#include <QStyleOptionMenuItem>
#include <QTest>
#include <QTreeView>

#include <memory>
#include <optional>

#include <sys/stat.h>

using namespace brindle;
using namespace brindle::book;
using brindle::testing::BookRig;
using brindle::testing::readBook;
using brindle::testing::writeBook;

namespace {

// Turns a key string into the action list that the injector records, so that a whole send can be
// compared with one ==.
platform::KeyActions keysOf(const char *keyString)
{
    return keys::KeyStringParser::parse(keyString).actions;
}

// Gives the names in model order, so that one comparison checks both which entries are there and
// how they are sorted.
QStringList names(const BookModel &model)
{
    QStringList list;
    for (const BookEntry &e : model.entries())
        list << e.name;
    return list;
}

// Three entries whose order differs by every column.
const QByteArray ThreeEntries = " 1 \r\nCarl\r\nalpha\r\nb@mail\r\nzebra\r\n"
                                " 2 \r\nann\r\ncharlie\r\nc@mail\r\nmonkey\r\n"
                                " 3 \r\nBob\r\nbravo\r\na@mail\r\naardvark\r\n";

} // namespace

class TestAddressBookWindow final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void viewModeFromStore_data();
    void viewModeFromStore();
    void viewMenuSwitchesViews();
    void viewMenuDrawsCheckMarks();
    void largeIconNamesKeepTheRoomTheyNeed_data();
    void largeIconNamesKeepTheRoomTheyNeed();
    void missingFileGivesBuiltinsAndCloseWritesThem();
    void damagedFileKeepsEntriesAndIsBackedUp();
    void deleteAsksFirst_data();
    void deleteAsksFirst();
    void headerClickSortsAndFileFollows_data();
    void headerClickSortsAndFileFollows();
    void escClosesAndWritesFile();
    void paging_data();
    void paging();
    void enterKeyPages();
    void doubleClickPagesOnce_data();
    void doubleClickPagesOnce();
    void addAndEditGoThroughTheDialog();
    void editsAreSavedWhenMade();
    void readOnlyBookIsNoFaultAndKeepsUnsavedEntries();
    void unopenableBookSaysSoAndShowsTheBuiltins_data();
    void unopenableBookSaysSoAndShowsTheBuiltins();
    void foreignLinkBookIsShownReadOnly();
    void rightButtonReleaseShowsItemPopup();
    void openerKeepsOneWindowAndCloseSaves();
};

// Qt Test calls this before each test function and each data row. Without it, the book saved by
// one window's close would be the next row's input, and a stored ViewMode would defeat the row
// that expects no key.
void TestAddressBookWindow::init()
{
    QFile::remove(BookFile::FileName);
    QFile::remove(BookFile::FileName + ".bak");
    QFile::remove("BrindleDeck.conf");
}

// Mode 0 is the icon view and mode 1 the details view. An absent key gives 1, while a key that is
// there but holds no usable mode gives 0.
void TestAddressBookWindow::viewModeFromStore_data()
{
    QTest::addColumn<QString>("stored"); // null: no key
    QTest::addColumn<int>("mode");

    QTest::newRow("absent") << QString() << 1;
    QTest::newRow("0") << "0" << 0;
    QTest::newRow("1") << "1" << 1;
    QTest::newRow("7") << "7" << 0;
    // Cutting off the fraction would give 0 here; the expected 1 needs rounding.
    QTest::newRow("rounds to 1") << "0.6" << 1;
    QTest::newRow("not a number") << "details" << 0;
    // 65537 is 65536 + 1, so a value cut to 16 bits would turn into a valid 1. The expected 0
    // shows that it counts as out of range instead.
    QTest::newRow("beyond 16 bits") << "65537" << 0;
}

void TestAddressBookWindow::viewModeFromStore()
{
    QFETCH(QString, stored);
    QFETCH(int, mode);

    BookRig rig;
    if (!stored.isNull())
        rig.store.save("Book", "ViewMode", stored);
    {
        AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
        QCOMPARE(window.viewMode(), mode);
        QVERIFY(window.mnuIcon(mode)->isChecked());
        QVERIFY(!window.mnuIcon(1 - mode)->isChecked());
        window.show();
        QCOMPARE(window.iconView()->isVisible(), mode == 0);
        QCOMPARE(window.detailsView()->isVisible(), mode == 1);
        window.close();
    }
    QSettings written("BrindleDeck.conf", QSettings::IniFormat);
    QCOMPARE(written.value("Book/ViewMode").toString(), QString::number(mode));
}

void TestAddressBookWindow::viewMenuSwitchesViews()
{
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    window.show();
    window.mnuIcon(0)->trigger();
    QCOMPARE(window.viewMode(), 0);
    QVERIFY(window.iconView()->isVisible());
    QVERIFY(!window.mnuIcon(1)->isChecked());
    window.mnuIcon(1)->trigger();
    QCOMPARE(window.viewMode(), 1);
    QVERIFY(window.detailsView()->isVisible());
    QVERIFY(!window.mnuIcon(0)->isChecked());
    // Choosing the view already shown leaves its mark on it.
    window.mnuIcon(1)->trigger();
    QCOMPARE(window.viewMode(), 1);
    QVERIFY(window.mnuIcon(1)->isChecked());
    QVERIFY(!window.mnuIcon(0)->isChecked());
}

// The View menu as drawn: its two items with check marks, the current one checked, not
// the round bullets of a choice among options.
void TestAddressBookWindow::viewMenuDrawsCheckMarks()
{
    class Recorder final : public QProxyStyle {
    public:
        void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                         const QWidget *widget) const override
        {
            if (const auto *item = qstyleoption_cast<const QStyleOptionMenuItem *>(option);
                element == CE_MenuItem && item && item->checkType != QStyleOptionMenuItem::NotCheckable)
                drawn << QStringLiteral("%1 %2 %3")
                             .arg(item->text.section(u'\t', 0, 0))
                             .arg(item->checkType == QStyleOptionMenuItem::NonExclusive ? "mark" : "bullet")
                             .arg(item->checked ? "checked" : "clear");
            QProxyStyle::drawControl(element, option, painter, widget);
        }
        mutable QStringList drawn;
    };
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    auto *view = window.findChild<QMenu *>(QStringLiteral("mnuView"));
    QVERIFY(view);
    Recorder style;
    view->setStyle(&style);
    view->grab();
    QCOMPARE(style.drawn, (QStringList{"&Large Icons mark clear", "&Details mark checked"}));
    view->setStyle(nullptr);
}

// A name added or changed while the window is open wraps under its picture and shows
// whole, as the names it opened with do.
void TestAddressBookWindow::largeIconNamesKeepTheRoomTheyNeed_data()
{
    QTest::addColumn<bool>("edit"); // else added
    QTest::newRow("added") << false;
    QTest::newRow("edited") << true;
}

void TestAddressBookWindow::largeIconNamesKeepTheRoomTheyNeed()
{
    QFETCH(bool, edit);
    BookRig rig;
    rig.store.save(brindle::core::keys::ViewMode, QStringLiteral("0"));
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString name = QStringLiteral("Somebody with a name long enough to wrap over several lines");
    const BookEntry entry{2, name, QStringLiteral("them"), QString(), QString()};
    const int row = edit ? window.model().setEntry(1, entry) : window.model().append(entry);
    QCoreApplication::processEvents();

    QListView *icons = window.iconView();
    const QRect item = icons->visualRect(window.model().index(row, 0));
    const QRect text = icons->fontMetrics().boundingRect(QRect(0, 0, item.width() - 6, 10000),
                                                         Qt::AlignHCenter | Qt::TextWordWrap, name);
    QVERIFY2(text.height() > icons->fontMetrics().height(), "the name should wrap");
    QVERIFY2(text.height() + icons->iconSize().height() <= item.height(),
             qPrintable(QStringLiteral("%1 high for a name %2 high").arg(item.height()).arg(text.height())));
}

void TestAddressBookWindow::missingFileGivesBuiltinsAndCloseWritesThem()
{
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    QCOMPARE(window.model().entries(), BuiltinEntries());
    QCOMPARE(window.statusText(), QStringLiteral("3 entry(s)"));
    QCOMPARE(readBook(), QByteArray()); // created empty, built-ins not written yet
    QVERIFY(rig.prompts.informations.isEmpty());
    window.close();
    QCOMPARE(readBook(), FormatBook(BuiltinEntries()));
}

void TestAddressBookWindow::damagedFileKeepsEntriesAndIsBackedUp()
{
    const QByteArray damaged = " 4 \r\nDee\r\ndee\r\n\r\n\r\n 5 \r\nEd\r\ned\r\n";
    writeBook(damaged);
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    QCOMPARE(rig.prompts.informations, QStringList{AddressBookWindow::BadFileMessage});
    QCOMPARE(names(window.model()), QStringList{"Dee"});
    QCOMPARE(readBook(), damaged);
    window.close();
    QCOMPARE(readBook("brindlebook.dat.bak"), damaged);
    QCOMPARE(readBook(), QByteArray(" 4 \r\nDee\r\ndee\r\n\r\n\r\n"));
}

void TestAddressBookWindow::deleteAsksFirst_data()
{
    QTest::addColumn<bool>("yes");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("status");

    QTest::newRow("yes") << true << QStringList{"ann", "Bob"} << "2 entry(s)";
    QTest::newRow("no") << false << QStringList{"Carl", "ann", "Bob"} << "3 entry(s)";
}

void TestAddressBookWindow::deleteAsksFirst()
{
    QFETCH(bool, yes);
    QFETCH(QStringList, left);
    QFETCH(QString, status);

    writeBook(ThreeEntries);
    BookRig rig;
    rig.prompts.answerYes = yes;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    QCOMPARE(window.selectedRow(), 0); // nothing clicked yet: the first entry
    window.findChild<QAction *>("mnuDel")->trigger();
    QCOMPARE(rig.prompts.questions, QStringList{"Are you sure you wanna delete 'Carl'"});
    QCOMPARE(names(window.model()), left);
    QCOMPARE(window.statusText(), status);
}

// The four orders differ from one another and from the file's Carl, ann, Bob, so sorting by a
// wrong column, or not at all, fails the row.
void TestAddressBookWindow::headerClickSortsAndFileFollows_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("Name") << 0 << QStringList{"ann", "Bob", "Carl"}; // regardless of case
    // The addresses run alpha, bravo, charlie, which belong to Carl, Bob and ann.
    QTest::newRow("PowWow Address") << 1 << QStringList{"Carl", "Bob", "ann"};
    QTest::newRow("EMail") << 2 << QStringList{"Bob", "Carl", "ann"}; // a@ before b@
    // The last column runs aardvark, monkey, zebra, which belong to Bob, ann and Carl.
    QTest::newRow("Other") << 3 << QStringList{"Bob", "ann", "Carl"};
}

void TestAddressBookWindow::headerClickSortsAndFileFollows()
{
    QFETCH(int, column);
    QFETCH(QStringList, order);

    writeBook(ThreeEntries);
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(names(window.model()), (QStringList{"Carl", "ann", "Bob"})); // file order until a click

    QHeaderView *header = window.detailsView()->header();
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionViewportPosition(column) + 5, header->height() / 2));
    QCOMPARE(window.sortKey(), column);
    QCOMPARE(names(window.model()), order);

    // An entry added later takes its place in the sort.
    window.model().append(BookEntry{1, "aaron", "0", "0", "0"});
    QCOMPARE(window.model().entry(0).name, QStringLiteral("aaron"));

    window.close();
    const BookReadResult saved = ParseBook(DecodeBookText(readBook()));
    QCOMPARE(saved.entries, window.model().entries());
}

void TestAddressBookWindow::escClosesAndWritesFile()
{
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(readBook(), QByteArray());
    QTest::keyClick(window.detailsView(), Qt::Key_Escape);
    QVERIFY(!window.isVisible());
    QCOMPARE(readBook(), FormatBook(BuiltinEntries()));
}

// The rows separate three outcomes: raised and typed, raised but not typed, and neither.
void TestAddressBookWindow::paging_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<float>("powVer");
    QTest::addColumn<bool>("targetRunning");
    QTest::addColumn<bool>("sendTyping"); // another send is typing as the page is asked for
    QTest::addColumn<bool>("raised");
    QTest::addColumn<bool>("typed");

    QTest::newRow("bob") << "bob" << 2123.0f << true << false << true << true;
    QTest::newRow("empty address") << "" << 2123.0f << true << false << false << false;
    // The version does not keep the target from being raised, only from being typed into.
    QTest::newRow("other version") << "bob" << 99.0f << true << false << true << false;
    QTest::newRow("target not running") << "bob" << 2123.0f << false << false << false << false;
    // A send in progress stops the page before the target is raised, so the other send's window
    // keeps its place.
    QTest::newRow("another send typing") << "bob" << 2123.0f << true << true << false << false;
}

void TestAddressBookWindow::paging()
{
    QFETCH(QString, address);
    QFETCH(float, powVer);
    QFETCH(bool, targetRunning);
    QFETCH(bool, sendTyping);
    QFETCH(bool, raised);
    QFETCH(bool, typed);

    writeBook(" 1 \r\nBob\r\n" + address.toUtf8() + "\r\n\r\n\r\n");
    BookRig rig;
    rig.settings.PowVer = powVer;
    if (!targetRunning)
        rig.windows.windows.clear();
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    {
        std::optional<send::SendControl::Scope> typing;
        if (sendTyping)
            typing.emplace(rig.control, send::SendControl::Scope::Kind::KeyString);
        window.findChild<QAction *>("mnuPage")->trigger();
    }

    if (address.isEmpty())
        QVERIFY(rig.windows.log.empty()); // the target is not even looked for
    QCOMPARE(std::count(rig.windows.log.begin(), rig.windows.log.end(), "raise") == 1, raised);
    if (typed)
        QVERIFY(rig.injector.calls ==
                (std::vector<platform::KeyActions>{keysOf("%C"), keysOf("Cbob{ENTER}")}));
    else
        QVERIFY(rig.injector.calls.empty());
    QCOMPARE(rig.injector.depth, 0);
    QVERIFY(rig.prompts.criticals.isEmpty() && rig.prompts.informations.isEmpty());
}

void TestAddressBookWindow::enterKeyPages()
{
    writeBook(" 1 \r\nBob\r\nbob\r\n\r\n\r\n");
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    window.show();
    QTest::keyClick(window.detailsView(), Qt::Key_Return);
    QCOMPARE(rig.injector.calls.size(), 2u);
    QVERIFY(window.isVisible());
}

// The view column uses the numbers of viewMode: 1 for details, 0 for icons.
void TestAddressBookWindow::doubleClickPagesOnce_data()
{
    QTest::addColumn<int>("view");
    QTest::addColumn<bool>("onItem");
    QTest::newRow("details, on the entry") << 1 << true;
    QTest::newRow("details, below the entries") << 1 << false;
    QTest::newRow("icons, beside the entries") << 0 << false;
}

// A double-click anywhere in the list pages the selected entry, once.
void TestAddressBookWindow::doubleClickPagesOnce()
{
    QFETCH(int, view);
    QFETCH(bool, onItem);
    writeBook(" 1 \r\nAnn\r\nann\r\n\r\n\r\n 1 \r\nBob\r\nbob\r\n\r\n\r\n");
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    window.setViewMode(view);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QAbstractItemView *list = view == 1 ? static_cast<QAbstractItemView *>(window.detailsView())
                                        : static_cast<QAbstractItemView *>(window.iconView());
    const QPoint onBob = list->visualRect(window.model().index(1, 0)).center();
    const QPoint free(list->viewport()->width() - 4, list->viewport()->height() - 4);
    QVERIFY(!list->indexAt(free).isValid());
    window.selectRow(1);
    const QPoint at = onItem ? onBob : free;
    // What a user's double-click delivers: a click, then a press that is a double-click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
    QVERIFY(rig.injector.calls.empty()); // the page comes from the timer, after the click
    QVERIFY(window.pager().isActive());
    QTRY_COMPARE(rig.injector.calls.size(), 2u);
    QTest::qWait(100);
    QCOMPARE(rig.injector.calls.size(), 2u);
    QVERIFY(rig.injector.calls[1] == keysOf("Cbob{ENTER}"));
    QVERIFY(!window.pager().isActive());
}

void TestAddressBookWindow::addAndEditGoThroughTheDialog()
{
    writeBook(ThreeEntries);
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);

    window.setDialogRunner([](EntryDialog &dialog) {
        dialog.Dat(0)->setText("Dora");
        dialog.Dat(1)->setText("dora");
        dialog.Add()->click();
    });
    window.findChild<QAction *>("mnuAdd")->trigger();
    QVERIFY(!window.handOver().EditMode);
    QCOMPARE(names(window.model()), (QStringList{"Carl", "ann", "Bob", "Dora"}));
    QCOMPARE(window.statusText(), QStringLiteral("4 entry(s)"));
    QCOMPARE(window.selectedRow(), 3);

    window.selectRow(1);
    window.setDialogRunner([](EntryDialog &dialog) {
        dialog.Dat(0)->setText("Annie");
        dialog.Add()->click();
    });
    window.findChild<QAction *>("mnuEdit")->trigger();
    QVERIFY(window.handOver().EditMode);
    QCOMPARE(window.handOver().EditPosition, 2);
    QCOMPARE(names(window.model()), (QStringList{"Carl", "Annie", "Bob", "Dora"}));
    QCOMPARE(window.model().entry(1).icon, 2);
    QCOMPARE(window.statusText(), QStringLiteral("4 entry(s)"));
}

void TestAddressBookWindow::editsAreSavedWhenMade()
{
    writeBook(ThreeEntries);
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    auto fileHoldsTheList = [&] { return readBook() == FormatBook(window.model().entries()); };

    window.setDialogRunner([](EntryDialog &dialog) {
        dialog.Dat(0)->setText("Dora");
        dialog.Dat(1)->setText("dora");
        dialog.Add()->click();
    });
    window.AddEntry();
    QCOMPARE(window.model().count(), 4);
    QVERIFY(fileHoldsTheList());

    window.selectRow(0);
    window.setDialogRunner([](EntryDialog &dialog) {
        dialog.Dat(0)->setText("Carla");
        dialog.Add()->click();
    });
    window.EditEntry();
    QCOMPARE(window.model().entry(0).name, QStringLiteral("Carla"));
    QVERIFY(fileHoldsTheList());

    window.selectRow(1);
    window.DeleteEntry();
    QCOMPARE(names(window.model()), (QStringList{"Carla", "Bob", "Dora"}));
    QVERIFY(fileHoldsTheList());

    // A cancelled dialog changes nothing and writes nothing.
    const QByteArray before = readBook();
    writeBook("untouched");
    window.setDialogRunner([](EntryDialog &dialog) { dialog.reject(); });
    window.AddEntry();
    QCOMPARE(readBook(), QByteArray("untouched"));
    writeBook(before);
    QVERIFY(rig.prompts.criticals.isEmpty());
}

void TestAddressBookWindow::readOnlyBookIsNoFaultAndKeepsUnsavedEntries()
{
    writeBook(ThreeEntries);
    const QString path = QDir::current().filePath(BookFile::FileName);
    BookRig rig;
    {
        testing::ReadOnlyAccess readOnly(QDir::currentPath(), {BookFile::FileName});
        {
            // Unchanged, it opens and closes without a word.
            AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
            QCOMPARE(names(window.model()), (QStringList{"Carl", "ann", "Bob"}));
            QVERIFY(window.close());
            QVERIFY(rig.prompts.informations.isEmpty());
            QVERIFY(rig.prompts.criticals.isEmpty());
            QVERIFY(rig.prompts.questions.isEmpty());
        }

        AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
        window.show();
        window.selectRow(0);
        window.DeleteEntry(); // the delete question: yes
        QCOMPARE(rig.prompts.criticals.size(), qsizetype(1));
        QVERIFY(rig.prompts.criticals[0].startsWith(AddressBookWindow::SaveFailedMessage(path, QString())));
        QVERIFY2(rig.prompts.criticals[0].size() >
                     AddressBookWindow::SaveFailedMessage(path, QString()).size(),
                 "no reason given");
        QCOMPARE(names(window.model()), (QStringList{"ann", "Bob"}));

        // The close asks; No keeps the window and its entries.
        rig.prompts.questions.clear();
        rig.prompts.answerYes = false;
        QVERIFY(!window.close());
        QCOMPARE(rig.prompts.questions.size(), qsizetype(1));
        QVERIFY(rig.prompts.questions[0].endsWith(AddressBookWindow::CloseAnywayQuestion));
        QVERIFY(window.isVisible());
        QCOMPARE(names(window.model()), (QStringList{"ann", "Bob"}));

        // Yes lets it go.
        rig.prompts.answerYes = true;
        QVERIFY(window.close());

        // At the program's end it closes without asking, and says what was not kept.
        AddressBookWindow last(rig.settings, rig.store, rig.sender, rig.prompts);
        last.show();
        last.selectRow(0);
        last.DeleteEntry();
        rig.prompts.questions.clear();
        rig.prompts.criticals.clear();
        last.closeForExit();
        QVERIFY(!last.isVisible());
        QVERIFY(rig.prompts.questions.isEmpty());
        QCOMPARE(rig.prompts.criticals.size(), qsizetype(1));
    }
    QCOMPARE(readBook(), ThreeEntries);
}

// A FIFO in the book's place (no hang), or no book and a folder where none can be made:
// the message for a book that cannot be opened, the built-in entries, and a close that
// leaves the place as it was, without a word.
void TestAddressBookWindow::unopenableBookSaysSoAndShowsTheBuiltins_data()
{
    QTest::addColumn<bool>("fifo");
    QTest::newRow("FIFO") << true;
    QTest::newRow("missing, cannot be created") << false;
}

void TestAddressBookWindow::unopenableBookSaysSoAndShowsTheBuiltins()
{
    QFETCH(bool, fifo);
    if (fifo)
        QCOMPARE(::mkfifo("brindlebook.dat", 0600), 0);
    BookRig rig;
    {
        std::optional<testing::ReadOnlyAccess> readOnly;
        if (!fifo)
            readOnly.emplace(QDir::currentPath(), QStringList{});
        // The log says what happened to the file.
        QTest::ignoreMessage(
            QtWarningMsg, QRegularExpression(fifo ? QStringLiteral("brindlebook.dat\" is not a regular file")
                                                  : QStringLiteral("brindlebook.dat\" is not there and could "
                                                                   "not be created: Permission denied")));
        AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
        QCOMPARE(rig.prompts.informations, QStringList{AddressBookWindow::BadFileMessage});
        QCOMPARE(window.model().entries(), BuiltinEntries());
        QVERIFY(window.close());
    }
    QVERIFY(rig.prompts.criticals.isEmpty());
    struct stat st {};
    if (fifo) {
        QCOMPARE(::lstat("brindlebook.dat", &st), 0);
        QVERIFY(S_ISFIFO(st.st_mode));
        QFile::remove(QStringLiteral("brindlebook.dat"));
    } else {
        QVERIFY(::lstat("brindlebook.dat", &st) != 0);
    }
}

// Another user's link in the book's place: the book it leads to shows, read-only, and
// stays as it was.
void TestAddressBookWindow::foreignLinkBookIsShownReadOnly()
{
    const testing::OtherUser other;
    if (!other.available())
        QSKIP("making another user's files needs root and setpriv");
    const QString target = other.path(QStringLiteral("mine.dat"));
    writeBook(ThreeEntries);
    QVERIFY(QFile::rename(QStringLiteral("brindlebook.dat"), target));
    QVERIFY(other.makeLink(target, BookFile::FileName));
    const QString home = QDir::currentPath();
    const auto backHome = qScopeGuard([&] { QDir::setCurrent(home); });
    QVERIFY(QDir::setCurrent(other.path(QString())));
    {
        BookRig rig;
        AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
        QCOMPARE(rig.prompts.informations.size(), qsizetype(1));
        QVERIFY2(
            rig.prompts.informations[0].startsWith(
                AddressBookWindow::ReadOnlyMessage(QDir::current().filePath(BookFile::FileName), QString())
                    .chopped(1)),
            qPrintable(rig.prompts.informations[0]));
        QCOMPARE(names(window.model()), (QStringList{"Carl", "ann", "Bob"}));
        for (const char *name : {"mnuAdd", "mnuEdit", "mnuDel", "mnuEdit2", "mnuDel2"})
            QVERIFY2(!window.findChild<QAction *>(QString::fromLatin1(name))->isEnabled(), name);
        window.selectRow(0);
        window.DeleteEntry();
        QCOMPARE(window.model().count(), 3);
        QVERIFY(window.close());
        QVERIFY(rig.prompts.criticals.isEmpty());
    }
    QCOMPARE(readBook(target), ThreeEntries);
}

void TestAddressBookWindow::rightButtonReleaseShowsItemPopup()
{
    BookRig rig;
    AddressBookWindow window(rig.settings, rig.store, rig.sender, rig.prompts);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QWidget *viewport = window.detailsView()->viewport();
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(10, 10));
    QVERIFY(!window.itemMenu()->isVisible());
    QTest::mouseRelease(viewport, Qt::RightButton, {}, QPoint(10, 10));
    QTRY_VERIFY(window.itemMenu()->isVisible());
    QVERIFY(!window.menuBar()->actions().contains(window.itemMenu()->menuAction()));
    window.itemMenu()->hide();
}

void TestAddressBookWindow::openerKeepsOneWindowAndCloseSaves()
{
    BookRig rig;
    AddressBookOpener opener(rig.settings, rig.store, rig.sender, rig.prompts);
    AddressBookWindow *first = opener.Open();
    QCOMPARE(opener.Open(), first);
    QVERIFY(first->isVisible());
    opener.Close();
    QVERIFY(!opener.isOpen());
    QCOMPARE(readBook(), FormatBook(BuiltinEntries()));

    // Closed by the user: the next opening is a fresh window that reads the file again.
    writeBook(" 1 \r\nBob\r\nbob\r\n\r\n\r\n");
    QPointer<AddressBookWindow> second = opener.Open();
    QCOMPARE(second->model().count(), 1);
    second->close();
    QTRY_VERIFY(second.isNull());
    QVERIFY(!opener.isOpen());
}

// Creates a QApplication, which widgets need. The moc include below is required because the
// Q_OBJECT class is defined in a source file.
QTEST_MAIN(TestAddressBookWindow)
#include "tst_addressbookwindow.moc"
