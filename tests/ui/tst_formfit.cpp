/*
 * Builds each form at one screen resolution, shows it on Qt's offscreen platform and reports
 * controls that stick out of the window or of their parent. The resolution comes from the
 * environment: main() writes it into a screen description and names that in QT_QPA_PLATFORM before
 * the QApplication exists, since its constructor picks the platform. The test then checks that the
 * screen took the value and notes a window frame before the first form is built. Each data row
 * gets a fresh Rig, which makes the form the row names. One run covers one resolution.
 */
#include "about/aboutdialog.h"
#include "book/addressbookwindow.h"
#include "book/bookmodel.h"
#include "book/entrydialog.h"
#include "config/chatlimitsdialog.h"
#include "config/configuredialog.h"
#include "core/appsettings.h"
#include "core/macrotable.h"
#include "core/settingsstore.h"
#include "mainwin/mainwindow.h"
#include "mainwin/toolbarcustomizedialog.h"
#include "send/cannedblocks.h"
#include "send/keystrokesender.h"
#include "send/sendcontrol.h"
#include "send/targetactivation.h"
#include "send/textsender.h"
#include "ui/formgeometry.h"

#include "recordinginjector.h"
#include "scriptedprompts.h"
#include "scriptedwindowsystem.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QScreen>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <memory>

using namespace brindle;

namespace {

int g_dpi = 96;

// Everything the forms are built on.
struct Rig {
    // Members are built in this order and destroyed in reverse, so one that is passed to another
    // must stand above it: `windows` and `settings` before `activation`, `keys` before `text` and
    // `blocks`.
    core::AppSettings settings;
    core::MacroTable macros;
    core::SettingsStore store{QDir::current().filePath(QStringLiteral("BrindleDeck.conf"))};
    testing::ScriptedWindowSystem windows;
    testing::RecordingInjector injector;
    send::TargetActivation activation{windows, settings, std::chrono::milliseconds(0)};
    send::SendControl control{[] {}};
    send::KeystrokeSender keys{injector, activation, control};
    send::TextSender text{keys, macros};
    send::CannedBlocks blocks{keys, store};
    ScriptedPrompts prompts;
    book::BookModel list;
    book::EntryHandOver handOver;
    mainwin::ToolbarArrangement arrangement;

    Rig() { settings.Number = 10; }

    // A name that matches none of the comparisons falls through to the main window. The "bar" row
    // gets there that way, and a misspelt row would too.
    std::unique_ptr<QWidget> make(const QString &form)
    {
        if (form == QLatin1String("configure"))
            return std::make_unique<config::ConfigureDialog>(settings, macros, store, windows, prompts);
        if (form == QLatin1String("chat limits"))
            return std::make_unique<config::ChatLimitsDialog>(settings.Limits);
        if (form == QLatin1String("about"))
            return std::make_unique<about::AboutDialog>();
        if (form == QLatin1String("address book"))
            return std::make_unique<book::AddressBookWindow>(settings, store, keys, prompts);
        if (form == QLatin1String("entry"))
            return std::make_unique<book::EntryDialog>(list, handOver, prompts);
        if (form == QLatin1String("toolbar"))
            return std::make_unique<mainwin::ToolbarCustomizeDialog>(arrangement,
                                                                     [](int) { return QIcon(); });
        auto bar = std::make_unique<mainwin::MainWindow>(settings, macros, store, windows, text, blocks,
                                                         prompts, true);
        bar->RebuildMacroButtons();
        return bar;
    }
};

QString describe(const QWidget *w)
{
    QString name = QString::fromLatin1(w->metaObject()->className());
    if (!w->objectName().isEmpty())
        name += u' ' + w->objectName();
    // An invalid QVariant means the widget has no such property. With an index of 3, a QPushButton
    // named cmd reads "QPushButton cmd(3)".
    if (const QVariant index = w->property("index"); index.isValid())
        name += u'(' + index.toString() + u')';
    return name;
}

QString describe(const QRect &r)
{
    return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

} // namespace

// Each form's controls lie inside its client area and inside the control that holds them,
// where they can be seen whole, at the screen resolutions users have.
class TestFormFit final : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void controlsLieInsideTheClientArea_data();
    void controlsLieInsideTheClientArea();
};

void TestFormFit::initTestCase()
{
    // A failure here keeps the data rows from running, so no form is measured at a resolution
    // other than the one asked for.
    QCOMPARE(qRound(QGuiApplication::primaryScreen()->logicalDotsPerInchY()), g_dpi);
    // The frame a common desktop puts around a window, before the first window of ours
    // has shown what it is: a title bar and thin borders, in proportion to the screen.
    const int scale = g_dpi / 96;
    ui::NoteFrame(QMargins(1, 23, 1, 1) * scale);
}

void TestFormFit::controlsLieInsideTheClientArea_data()
{
    QTest::addColumn<QString>("form");
    QTest::addColumn<int>("tab"); // the page shown of a form with tabs
    QTest::newRow("configure, macro editor page") << "configure" << 0;
    QTest::newRow("configure, quick bio page") << "configure" << 1;
    QTest::newRow("configure, other page") << "configure" << 2;
    QTest::newRow("chat limits") << "chat limits" << -1;
    QTest::newRow("about") << "about" << -1;
    QTest::newRow("address book") << "address book" << -1;
    QTest::newRow("entry dialog") << "entry" << -1;
    QTest::newRow("toolbar customize") << "toolbar" << -1;
    QTest::newRow("bar") << "bar" << -1;
}

void TestFormFit::controlsLieInsideTheClientArea()
{
    QFETCH(QString, form);
    QFETCH(int, tab);
    Rig rig;
    // Declared after the rig, so the form is destroyed before the objects it was given.
    const std::unique_ptr<QWidget> window = rig.make(form);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Forms without tabs carry -1, as findChild() would return null for them.
    if (tab >= 0)
        window->findChild<QTabWidget *>()->setCurrentIndex(tab);
    // Lets the events posted by showing the form and changing the page run before anything is
    // measured.
    QCoreApplication::processEvents();

    QStringList outside;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        // isVisibleTo() also leaves out controls on tab pages that are not in front, which is why
        // each page has its own row.
        if (w->isWindow() || !w->isVisibleTo(window.get()))
            continue;
        const QRect inWindow(w->mapTo(window.get(), QPoint(0, 0)), w->size());
        // Edges count as inside: in a client area 400 wide, a control 73 wide fits at x 327, its
        // last pixel being 399, but not at 328. The parent is checked only if this passes, so a
        // control is listed once at most.
        if (!window->rect().contains(inWindow))
            outside << QStringLiteral("%1 at %2 beyond the client area %3")
                           .arg(describe(w), describe(inWindow), describe(window->rect()));
        else if (!w->parentWidget()->rect().contains(w->geometry()))
            outside << QStringLiteral("%1 at %2 beyond %3 %4")
                           .arg(describe(w), describe(w->geometry()), describe(w->parentWidget()),
                                describe(w->parentWidget()->rect()));
    }
    QVERIFY2(outside.isEmpty(), qPrintable(outside.join(u'\n')));
}

int main(int argc, char **argv)
{
    // A screen of the resolution asked for, with no scaling in between: the forms see it
    // as it is. Its windows get no frame of their own.
    g_dpi = qEnvironmentVariableIntValue("BRINDLE_FORM_DPI");
    // An unset variable, or one that is not a number, reads as 0.
    if (g_dpi <= 0)
        g_dpi = 96;
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    // The screen grows with the resolution, 2560 x 2048 at 192 dpi, so the forms keep the same
    // room in proportion.
    const int width = 1280 * g_dpi / 96;
    const int height = 1024 * g_dpi / 96;
    config.write(
        QStringLiteral(R"({"windowFrameMargins": false, "screens": [{"name": "screen", "x": 0, "y": 0,
        "width": %1, "height": %2, "logicalDpi": %3, "logicalBaseDpi": %3, "dpr": 1}]})")
            .arg(width)
            .arg(height)
            .arg(g_dpi)
            .toUtf8());
    // Puts the buffered text on disk before the QApplication reads it.
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));

    QApplication app(argc, argv);
    TestFormFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formfit.moc"
