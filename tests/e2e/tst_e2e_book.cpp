// The address book of the real program: paging a contact types into the target, and the
// book and its view mode are written when the window closes.
#include "appdriver.h"
#include "filebytes.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <csignal>

using namespace brindle::e2e;
using brindle::testing::ReadAll;
using brindle::testing::WriteAll;

namespace {
const QString ChatTitle = QStringLiteral("Chat Target");
const QByteArray OneContact = " 1 \r\nBob\r\nbob\r\n\r\n\r\n";
} // namespace

class BookE2E final : public QObject {
    Q_OBJECT

private slots:
    void pageTypesTheAddressAndCloseWritesTheBook()
    {
        Target chat(Target::Kind::Xlib, ChatTitle);
        QVERIFY2(chat.ready(), qPrintable(chat.diagnostics()));
        Profile profile;
        profile.setUp(ChatTitle, {{"Hi", "hello"}});
        const QString bookPath = profile.workDir() + QStringLiteral("/brindlebook.dat");
        {
            QFile f(bookPath);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(OneContact);
            // Dated back, so that the write at close shows.
            QVERIFY(
                f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
        }
        const QDateTime before = QFileInfo(bookPath).lastModified();

        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());

        QVERIFY2(app.chooseFromMenu(bar, 0, 1, QStringLiteral("b")), "no popup menu"); // "Address &Book"
        const WindowId book = app.waitForTitled(QStringLiteral("Brindle Address Book"), 5000);
        QVERIFY2(book, "no address book window");

        // The only contact is selected from the start. Paged from the menu "Book", item "&Page":
        // Enter and Ctrl+P page on the key's press, and xdotool's key, still down on the XTest
        // keyboard the program types with too, would drop the page's own Enter or hold Ctrl
        // over it (a user's keyboard is a device of its own).
        ClickAt(book, 18, 10);
        QVERIFY2(app.waitForPopup(5000), "no Book menu");
        PressKeysHere(QStringLiteral("p"));
        // "%C" first: Alt with the C key and no Shift, which an Xlib client reads as the
        // character "c" (with Shift held it would read "C"); then the address line.
        QVERIFY2(chat.waitForText("cCbob\n"),
                 qPrintable(chat.received() + " / active: " + ActiveWindowTitle()));
        QCOMPARE(ActiveWindow(), chat.window());

        PressKeys(book, QStringLiteral("Escape"));
        QVERIFY(WaitFor([&] { return FindWindows(ExactTitle("Brindle Address Book"), app.pid()).isEmpty(); },
                        5000));
        QVERIFY(WaitFor([&] { return QFileInfo(bookPath).lastModified() > before; }, 5000));
        QCOMPARE(ReadAll(bookPath), OneContact);
        QVERIFY(app.running());

        CloseWindow(bar);
        QVERIFY(app.waitForExit());
        QCOMPARE(profile.setting("Book", "ViewMode"), QStringLiteral("1"));
        QCOMPARE(ReadAll(bookPath), OneContact);
    }

    // A termination signal while the book asks whether to delete: the question goes, the
    // book keeps its entry, the run ends as Exit Program ends it (the settings and the
    // book saved), and the window the question belonged to is not used after it went.
    void signalDuringTheBooksQuestionEndsTheRun()
    {
        Profile profile;
        profile.setUp(ChatTitle, {{"Hi", "hello"}});
        const QString bookPath = profile.workDir() + QStringLiteral("/brindlebook.dat");
        QVERIFY(WriteAll(bookPath, OneContact));
        App app(profile);
        app.start();
        const WindowId bar = app.mainWindow();
        QVERIFY2(bar, app.output().constData());
        QVERIFY2(app.chooseFromMenu(bar, 0, 1, QStringLiteral("b")), "no popup menu");
        const WindowId book = app.waitForTitled(QStringLiteral("Brindle Address Book"), 5000);
        QVERIFY2(book, "no address book window");
        TapKeys(book, QStringLiteral("Delete"));
        QVERIFY2(app.waitForWindow(QStringLiteral("dialog"), 5000), "no question");

        ::kill(pid_t(app.pid()), SIGTERM);
        QVERIFY2(app.waitForExit(2000), "still running with its question");
        QCOMPARE(app.exitCode(), 0);
        QCOMPARE(ReadAll(bookPath), OneContact);
        QCOMPARE(profile.setting("Book", "ViewMode"), QStringLiteral("1"));
        QCOMPARE(profile.setting("Window", "Width"), QStringLiteral("2300"));
    }
};

QTEST_GUILESS_MAIN(BookE2E)
#include "tst_e2e_book.moc"
