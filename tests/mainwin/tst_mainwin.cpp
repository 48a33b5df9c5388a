/*
 * Tests the deck's main window in two layers. Table-driven cases feed plain numbers to the tiling,
 * rounding, placement and toolbar-growth functions; the others drive a real MainWindow built by
 * Rig, whose settings file lives in a temporary folder and whose prompts, desktop and key
 * injection are scripted fakes. A test seeds the store or sets the settings in memory, loads or
 * rebuilds the window, acts on it, then reads the widgets, the recorded calls and the stored
 * values. Sends run inside one call, so tests that need to act in the middle of one do it from
 * Rig's pump callback.
 */
#include "mainwin/debugcodes.h"
#include "mainwin/macrobutton.h"
#include "mainwin/mainwindow.h"
#include "mainwin/placement.h"
#include "mainwin/tiling.h"
#include "mainwin/toolbarmodel.h"

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "core/settingsio.h"
#include "core/settingskeys.h"
#include "core/settingsstore.h"
#include "keys/keystringparser.h"
#include "send/cannedblocks.h"
#include "send/keystrokesender.h"
#include "send/sendcontrol.h"
#include "send/targetactivation.h"
#include "send/textsender.h"

#include "filebytes.h"
#include "recordinginjector.h"
#include "scriptedprompts.h"
#include "scriptedwindowsystem.h"

#include <QAction>
#include <QFile>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QToolBar>
#include <QToolButton>
#include <QToolTip>

#include <memory>

using namespace brindle;
using namespace brindle::mainwin;

// QTest keeps column values in QVariant, so addColumn and QFETCH need these types known to the
// meta-type system. The macro has to stand at global scope, which is why the names are fully
// qualified.
Q_DECLARE_METATYPE(std::vector<brindle::mainwin::RectTwips>)
Q_DECLARE_METATYPE(brindle::mainwin::PixelRect16)

namespace {

// The pictures the toolbar shows by default.
const int DefaultPictures[] = {ToolbarOnTop,    ToolbarAddressBook, ToolbarConfigure,
                               ToolbarQuickBio, ToolbarPaste,       ToolbarSpread};

// A main window over a real settings file, a recording injector and a scripted desktop.
struct Rig {
    // The seed runs before the window is built, so a later Load() finds the seeded values. A test
    // that never calls Load() sets the in-memory settings and macros itself and then rebuilds the
    // buttons.
    explicit Rig(const std::function<void(core::SettingsStore &)> &seed = {})
        : store(dir.filePath(QStringLiteral("BrindleDeck.conf")))
    {
        if (seed)
            seed(store);
        // The launcher passed here counts the call and reports success without starting anything,
        // so a test with AutoRun seeded runs no program.
        window = std::make_unique<MainWindow>(settings, macros, store, windows, text, blocks, ask, true,
                                              [this](const QString &, const QStringList &) {
                                                  ++launches;
                                                  return true;
                                              });
        // Replaces the customizing step with a counter, so a test can tell that it was not
        // reached.
        window->setToolbarCustomizer([this](ToolbarArrangement &) { ++customizations; });
    }

    void save(const char *section, const char *key, const QString &value)
    {
        store.save(QString::fromLatin1(section), QString::fromLatin1(key), value);
    }
    QString stored(const char *section, const char *key) const
    {
        // An absent key reads as a marker text rather than an empty one, so a test can tell a
        // value not yet written from one written as empty. exitRunsUnloadOnce depends on this.
        return store.get(QString::fromLatin1(section), QString::fromLatin1(key), QStringLiteral("<absent>"));
    }
    // The keys of one section as the file on disk holds them.
    QStringList keysOnDisk(const QString &section)
    {
        // Pending writes must reach the file first, since the file is then read directly and not
        // through the store.
        store.sync();
        QFile file(store.fileName());
        if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
            return {};
        QStringList keys;
        bool inside = false;
        // A line starting with a bracket switches the flag on for the wanted section and off for
        // another, so a key of the same name in a different section is not counted. For
        // "Cap0=Mine" inside the section, the part before the first equals sign, "Cap0", is kept.
        for (const QString &line : QString::fromUtf8(file.readAll()).split(u'\n')) {
            if (line.startsWith(u'['))
                inside = line == u'[' + section + u']';
            else if (inside && line.contains(u'='))
                keys << line.section(u'=', 0, 0).trimmed();
        }
        // The order in the file is of no interest; callers sort their expected list the same way
        // before comparing.
        keys.sort();
        return keys;
    }
    QStringList captions() const
    {
        QStringList result;
        for (const QPushButton *b : window->macroButtons())
            result << b->text();
        return result;
    }
    // Counts requests in both directions, on top and not on top, and skips other log entries, so a
    // repeated call shows up whichever way it went.
    int keepAboveCalls() const
    {
        int n = 0;
        for (const auto &entry : windows.log)
            n += entry == "above" || entry == "not above";
        return n;
    }

    // Members are built in this order, and later ones take earlier ones: the store's path comes
    // from the folder, the activation takes the desktop and the settings, and the two senders
    // build on both. Keep the order when adding a member. The window is created in the
    // constructor's body, once the rest exists.
    QTemporaryDir dir;
    core::SettingsStore store;
    core::AppSettings settings;
    core::MacroTable macros;
    testing::ScriptedWindowSystem windows;
    testing::RecordingInjector injector;
    send::TargetActivation activation{windows, settings, std::chrono::milliseconds(0)};
    // The send control calls this while a send is in progress. It looks up onPump at each call, so
    // a test can install or replace its hook at any time, even though that member is declared
    // further down and is still unset when this one is built.
    send::SendControl control{[this] {
        if (onPump)
            onPump();
    }};
    send::KeystrokeSender keys{injector, activation, control};
    send::TextSender text{keys, macros};
    send::CannedBlocks blocks{keys, store};
    ScriptedPrompts ask;
    std::unique_ptr<MainWindow> window;

    std::function<void()> onPump;
    int launches = 0;
    int customizations = 0;
    // These three are aliases into the scripted prompts: writing answer sets what the next input
    // prompt returns, and the two lists grow as prompts and messages are shown. They must follow
    // the declaration of ask.
    QString &answer = ask.inputAnswer;
    QStringList &prompts = ask.inputs;
    QStringList &messages = ask.informations;
};

// Macro positions count from 1, while the window's button list counts from 0, so caption p here
// belongs to button p - 1.
QStringList DefaultCaptions(int count)
{
    QStringList result;
    for (int p = 1; p <= count; ++p)
        result << core::DefaultMacro(p).caption;
    return result;
}

} // namespace

// QTest runs the private slots in the order they are declared. A slot with a partner ending in
// _data runs once for each row that partner adds, and the partner itself is not run as a test.
class TestMainWindow final : public QObject {
    Q_OBJECT

private slots:
    // First: Qt keeps a plugin it has loaded, and the others load the SVG image plugin.
    void toolbarPicturesNeedNoImagePlugin();

    void tilesButtons_data();
    void tilesButtons();
    void roundsPixelsHalfToEven_data();
    void roundsPixelsHalfToEven();
    void storedPlaceOffEveryScreenComesBack_data();
    void storedPlaceOffEveryScreenComesBack();
    void toolbarGrowthRule_data();
    void toolbarGrowthRule();

    void storedGeometryComesBackExactly();
    void storedPlaceOffEveryScreenShowsTheBar_data();
    void storedPlaceOffEveryScreenShowsTheBar();
    void frameWatchLeavesTheUsersPlaceAlone_data();
    void frameWatchLeavesTheUsersPlaceAlone();
    void rebuildMatchesNumber_data();
    void rebuildMatchesNumber();
    void toolbarSettingShowsAndGrows();
    void toggleTwiceRestoresOnTop();
    void onTopTwoCountsAsOff();
    void firstPaintAppliesOnTopOnce();

    void specialModeCodes_data();
    void specialModeCodes();
    void keysHomeRestoresTenMacros();
    void panelHomeRerunsStartup();
    void specialModeKey_data();
    void specialModeKey();

    void specialModeKeyGoesOnToTheFocusedButton();
    void keyboardOnFocusedButtonSends_data();
    void keyboardOnFocusedButtonSends();
    void otherDoorsToSpecialMode();
    void toolbarDispatch();
    void rightPressOpensMenuWithoutSending();
    void exitRunsUnloadOnce();
    void runningSendShowsProgressAndStops_data();
    void runningSendShowsProgressAndStops();
    void stoppedSendSaysWhyAtTheFoot();
    void warningShowsAtTheFootButNeverOverASend();
    void warningDuringASendShowsOnceItEnds_data();
    void warningDuringASendShowsOnceItEnds();
    void fileThatIsNoTextIsReported();
    void sendFileOffersOneMessage();
    void longCaptionIsCutAtItsEnd_data();
    void longCaptionIsCutAtItsEnd();
    void tipsShowWhileAnotherWindowIsActive();
};

// Lengths are twips, and the expected rectangles are left, top, width, height. The toolbar's
// height comes off the client height before it is shared out: 4000 - 405 leaves 3595, so two rows
// get 1797.5 each and the second starts at 405 + 1797.5 = 2202.5.
void TestMainWindow::tilesButtons_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<double>("outerW");
    QTest::addColumn<double>("outerH");
    QTest::addColumn<double>("clientW");
    QTest::addColumn<double>("clientH");
    QTest::addColumn<double>("toolbar");
    QTest::addColumn<int>("count");
    QTest::addColumn<std::vector<RectTwips>>("expected");

    using V = std::vector<RectTwips>;
    QTest::newRow("one button, rows")
        << 1 << 2300.0 << 4500.0 << 2200.0 << 4000.0 << 405.0 << 1 << V{{0, 405, 2200, 3595}};
    QTest::newRow("one button, columns")
        << 2 << 2300.0 << 4500.0 << 2200.0 << 4000.0 << 405.0 << 1 << V{{0, 405, 2200, 3595}};
    QTest::newRow("auto, default size is tall") << 0 << 2300.0 << 4500.0 << 2200.0 << 4000.0 << 405.0 << 2
                                                << V{{0, 405, 2200, 1797.5}, {0, 2202.5, 2200, 1797.5}};
    // This row and the next pin the automatic choice at an outer width of one and a half times the
    // outer height. At 3000 by 2000 it still gives rows; one twip wider gives columns. The outer
    // size decides, while the client size is what gets divided.
    QTest::newRow("auto, 3000x2000 stays rows") << 0 << 3000.0 << 2000.0 << 2900.0 << 1500.0 << 405.0 << 2
                                                << V{{0, 405, 2900, 547.5}, {0, 952.5, 2900, 547.5}};
    QTest::newRow("auto, 3001x2000 goes sideways") << 0 << 3001.0 << 2000.0 << 2900.0 << 1500.0 << 405.0 << 2
                                                   << V{{0, 405, 1450, 1095}, {1450, 405, 1450, 1095}};
    QTest::newRow("auto, square is rows") << 0 << 3000.0 << 3000.0 << 3000.0 << 3000.0 << 0.0 << 2
                                          << V{{0, 0, 3000, 1500}, {0, 1500, 3000, 1500}};
    // A mode other than the known ones falls back to rows and not to the automatic choice, which
    // would have gone sideways at 6000 by 1000.
    QTest::newRow("mode 7 is rows even when wide")
        << 7 << 6000.0 << 1000.0 << 6000.0 << 1000.0 << 0.0 << 2 << V{{0, 0, 6000, 500}, {0, 500, 6000, 500}};
    QTest::newRow("toolbar hidden, columns start at top")
        << 2 << 3000.0 << 900.0 << 3000.0 << 900.0 << 0.0 << 3
        << V{{0, 0, 1000, 900}, {1000, 0, 1000, 900}, {2000, 0, 1000, 900}};
    // 300 - 405 would be negative, so the height stops at 0. With no height to step by, both rows
    // start at 405; in columns the width is still shared, 2200 / 2 = 1100.
    QTest::newRow("client lower than toolbar, rows")
        << 1 << 2300.0 << 800.0 << 2200.0 << 300.0 << 405.0 << 2 << V{{0, 405, 2200, 0}, {0, 405, 2200, 0}};
    QTest::newRow("client lower than toolbar, columns") << 2 << 2300.0 << 800.0 << 2200.0 << 300.0 << 405.0
                                                        << 2 << V{{0, 405, 1100, 0}, {1100, 405, 1100, 0}};
    // Zero sizes must come through without a negative number: both rectangles end up empty, at the
    // toolbar's lower edge.
    QTest::newRow("minimised, nothing left")
        << 0 << 0.0 << 0.0 << 0.0 << 0.0 << 405.0 << 2 << V{{0, 405, 0, 0}, {0, 405, 0, 0}};
}

void TestMainWindow::tilesButtons()
{
    QFETCH(int, mode);
    QFETCH(double, outerW);
    QFETCH(double, outerH);
    QFETCH(double, clientW);
    QFETCH(double, clientH);
    QFETCH(double, toolbar);
    QFETCH(int, count);
    QFETCH(std::vector<RectTwips>, expected);

    const auto rects = TileMacroButtons(mode, outerW, outerH, clientW, clientH, toolbar, count);
    // The count is checked first because a failed QCOMPARE leaves the function, which keeps the
    // loop from indexing past the end of the expected list.
    QCOMPARE(rects.size(), expected.size());
    for (size_t k = 0; k < rects.size(); ++k) {
        const RectTwips &r = rects[k];
        const RectTwips &e = expected[k];
        // The comparison is the type's own equality, without a tolerance added here. The expected
        // halves, such as 547.5, are exact in binary floating point.
        QVERIFY2(r == e, qPrintable(QStringLiteral("button %1: %2,%3 %4x%5")
                                        .arg(k)
                                        .arg(r.left)
                                        .arg(r.top)
                                        .arg(r.width)
                                        .arg(r.height)));
    }
}

void TestMainWindow::roundsPixelsHalfToEven_data()
{
    QTest::addColumn<double>("factor");
    QTest::addColumn<core::WindowGeometry>("twips");
    QTest::addColumn<PixelRect16>("pixels");

    // WindowGeometry is {top, left, width, height}.
    QTest::newRow("factors 15") << 15.0 << core::WindowGeometry{2560, 120, 2300, 4500}
                                << PixelRect16{8, 171, 153, 300};
    // 150 / 12 = 12.5 lies halfway and goes to the even 12. Rounding halves upward would give 13,
    // so this row and the next are needed together: 162 / 12 = 13.5 goes to 14.
    QTest::newRow("factors 12, 12.5 goes down")
        << 12.0 << core::WindowGeometry{0, 150, 120, 120} << PixelRect16{12, 0, 10, 10};
    QTest::newRow("factors 12, 13.5 goes up")
        << 12.0 << core::WindowGeometry{0, 162, 120, 120} << PixelRect16{14, 0, 10, 10};
    // The same rule below zero: -37.5 goes to -38 and -22.5 to -22. Rounding away from zero would
    // give -23 for the second, and cutting off the fraction would give -37 for the first.
    QTest::newRow("negative halves go to even")
        << 15.0 << core::WindowGeometry{-22.5f * 15, -37.5f * 15, 15, 15} << PixelRect16{-38, -22, 1, 1};
    // 40000 does not fit a signed 16-bit number. It must stop at 32767; a plain conversion would
    // wrap round to a negative place.
    QTest::newRow("beyond 16 bits stops at the end")
        << 1.0 << core::WindowGeometry{0, 40000, 1, 1} << PixelRect16{32767, 0, 1, 1};
}

void TestMainWindow::roundsPixelsHalfToEven()
{
    QFETCH(double, factor);
    QFETCH(core::WindowGeometry, twips);
    QFETCH(PixelRect16, pixels);
    const PixelRect16 r = OnTopPixelRect(twips, factor, factor);
    QVERIFY2(r == pixels, qPrintable(QStringLiteral("%1,%2 %3x%4").arg(r.x).arg(r.y).arg(r.cx).arg(r.cy)));
}

// A place typed into the file by hand, or saved on a screen since removed, must not keep
// the bar where the user cannot take it: off on any side, it comes back wholly on the
// nearest screen. One the user can still grab stays as stored.
void TestMainWindow::storedPlaceOffEveryScreenComesBack_data()
{
    QTest::addColumn<core::WindowGeometry>("twips");
    QTest::addColumn<QRect>("frame");

    // Two screens side by side, the right one taller; 15 twips a pixel. WindowGeometry is
    // {top, left, width, height}; the bar is 150 by 300 pixels.
    const auto at = [](float left, float top) { return core::WindowGeometry{top, left, 2250, 4500}; };
    QTest::newRow("on the left screen") << at(1500, 1500) << QRect(100, 100, 150, 300);
    QTest::newRow("on the right screen") << at(30000, 9000) << QRect(2000, 600, 150, 300);
    // -1050 / 15 = -70 leaves 80 of the 150 pixels on the screen, enough to take hold of, so the
    // frame is not moved.
    QTest::newRow("half off the left edge, grip on it") << at(-1050, 1500) << QRect(-70, 100, 150, 300);
    QTest::newRow("far off to the left") << at(-99999999, 1500) << QRect(0, 100, 150, 300);
    // The frame is pushed back until its right side meets the end of the right screen: 1920 + 1100
    // - 150 = 2870. The height of 100 pixels was fine and is kept.
    QTest::newRow("far off to the right") << at(99999999, 1500) << QRect(2870, 100, 150, 300);
    QTest::newRow("far above") << at(1500, -99999999) << QRect(100, 0, 150, 300);
    QTest::newRow("far below the right screen") << at(30000, 99999999) << QRect(2000, 724, 150, 300);
    // 15000 / 15 = 1000 lies below the left screen, which ends at 768, though within the height of
    // the right one. The left screen is nearer, so the top becomes 768 - 300 = 468.
    QTest::newRow("below the shorter screen, beside the taller")
        << at(1500, 15000) << QRect(100, 468, 150, 300);
    // One pixel above the top edge is already too much, since the title bar is at the top of the
    // frame.
    QTest::newRow("grip just off the top") << at(1500, -15) << QRect(100, 0, 150, 300);
    // 11370 / 15 = 758 leaves 10 pixels above the bottom edge at 768, and the place stays. The
    // next row, 11460 / 15 = 764, leaves 4 and the frame is moved up, so the limit lies between
    // the two.
    QTest::newRow("a strip of title bar above the bottom edge")
        << at(1500, 11370) << QRect(100, 758, 150, 300);
    QTest::newRow("too little of it above the bottom edge") << at(1500, 11460) << QRect(100, 468, 150, 300);
}

void TestMainWindow::storedPlaceOffEveryScreenComesBack()
{
    QFETCH(core::WindowGeometry, twips);
    QFETCH(QRect, frame);
    // The screens differ in height, so a place can lie beside one and below the other. Testing
    // against one rectangle around both would miss that gap.
    const QList<QRect> screens{QRect(0, 0, 1920, 768), QRect(1920, 0, 1100, 1024)};
    QCOMPARE(ReachableFrame(FramePixels(twips, 15, 15), screens), frame);
}

// The toolbar is taken as 405 twips high. A client height of exactly twice that, 810, still counts
// as too low, so the limit itself belongs to the growing side.
void TestMainWindow::toolbarGrowthRule_data()
{
    QTest::addColumn<double>("clientHeight");
    QTest::addColumn<bool>("grows");
    QTest::newRow("700 is low") << 700.0 << true;
    QTest::newRow("exactly twice") << 810.0 << true;
    QTest::newRow("900 keeps its size") << 900.0 << false;
}

void TestMainWindow::toolbarGrowthRule()
{
    QFETCH(double, clientHeight);
    QFETCH(bool, grows);
    QCOMPARE(ToolbarNeedsGrowth(clientHeight, 405), grows);
}

void TestMainWindow::storedGeometryComesBackExactly()
{
    // Twips that no whole pixel holds: a start and a close without change must not
    // move them by a rounding step.
    Rig rig([](core::SettingsStore &s) {
        s.save("Window", "X", "121.5");
        s.save("Window", "Y", "2001");
        s.save("Window", "Width", "2303");
        s.save("Window", "Height", "4499");
        s.save("Other", "Target", "PowWow");
    });
    QVERIFY(rig.window->Load());
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    // Closing writes the settings. The file began with these same texts, so what is checked is
    // that the way through pixels and back has not altered them, as 121.5 twips would be if it
    // were taken from the window's position.
    rig.window->close();
    QCOMPARE(rig.stored("Window", "X"), QStringLiteral("121.5"));
    QCOMPARE(rig.stored("Window", "Y"), QStringLiteral("2001"));
    QCOMPARE(rig.stored("Window", "Width"), QStringLiteral("2303"));
    QCOMPARE(rig.stored("Window", "Height"), QStringLiteral("4499"));
}

// Off the screen on either side, far or by a title bar, the bar shows where the user can
// take it, and that place is kept.
void TestMainWindow::storedPlaceOffEveryScreenShowsTheBar_data()
{
    // Each row damages one coordinate and leaves the other out of the file. A far-off X ends at
    // 120, the same left that panelHomeRerunsStartup expects of the default place, and a Y above
    // the screen ends at 0.
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("saved");
    QTest::newRow("far left") << "X"
                              << "-9999999"
                              << "120";
    QTest::newRow("far right") << "X"
                               << "9999999"
                               << "120";
    QTest::newRow("the title bar above the screen") << "Y"
                                                    << "-1000"
                                                    << "0";
}

void TestMainWindow::storedPlaceOffEveryScreenShowsTheBar()
{
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, saved);
    Rig rig([&](core::SettingsStore &s) {
        s.save("Window", key, stored);
        s.save("Other", "Target", "PowWow");
    });
    QVERIFY(rig.window->Load());
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    // The outer frame is measured, title bar included, because that is the part the user takes
    // hold of. The available area leaves out panels and docks where the platform reports them.
    const QRect screen = rig.window->screen()->availableGeometry();
    const QRect frame = rig.window->frameGeometry();
    QVERIFY2(screen.contains(frame), qPrintable(QStringLiteral("%1,%2").arg(frame.x()).arg(frame.y())));
    rig.window->close();
    // The place shown has to be the one written on closing; otherwise the bad value would be back
    // at the next start.
    QCOMPARE(rig.stored("Window", qPrintable(key)), saved);
}

void TestMainWindow::frameWatchLeavesTheUsersPlaceAlone_data()
{
    // The wanted frame is 150 x 300 at 100, 100; the frame adds 4 across and 26 down.
    // Each observation is a frame and its client size; the steps say what was done.
    QTest::addColumn<QList<QRect>>("frames");
    QTest::addColumn<QList<QSize>>("clients");
    QTest::addColumn<QString>("steps");

    // A frame of 150 x 300 with 4 and 26 taken off gives the 146 x 274 client. The two frames
    // below go the other way: a client of 150 x 300 inside its borders measures 154 x 326. The
    // step letters are K for keep, C for correct and S for stop.
    const QRect placed(100, 100, 150, 300);
    const QSize client(146, 274);
    const QRect clientAtPlace(96, 74, 154, 326); // the manager put the client where the frame goes
    const QRect mappedSize(100, 100, 154, 326);  // and answered with the size first mapped
    QTest::newRow("manager places the client, then the frame stands")
        << QList<QRect>{clientAtPlace, placed} << QList<QSize>{{150, 300}, client} << "C K";
    // After the frame has stood, a client of 150 x 300 is still corrected, because that is the
    // size first requested. Compare the resize row below, where 176 x 314 was never requested and
    // is therefore the user's doing.
    QTest::newRow("manager answers with the mapped size once it stood")
        << QList<QRect>{placed, mappedSize, placed} << QList<QSize>{client, {150, 300}, client} << "K C K";
    // A stop is final: the third observation matches the wanted frame again, and the answer is
    // still stop, not keep.
    QTest::newRow("user drags once it stood") << QList<QRect>{placed, QRect(300, 200, 150, 300), placed}
                                              << QList<QSize>{client, client, client} << "K S S";
    QTest::newRow("user resizes once it stood")
        << QList<QRect>{placed, QRect(100, 100, 180, 340)} << QList<QSize>{client, {176, 314}} << "K S";
    // The frame is off its place with the right client size, just as in a drag. Since it has not
    // yet stood where it was wanted, the answer is to correct it and not to stop.
    QTest::newRow("before it stood, anything is the manager's")
        << QList<QRect>{QRect(0, 0, 150, 300), placed} << QList<QSize>{client, client} << "C K";
}

void TestMainWindow::frameWatchLeavesTheUsersPlaceAlone()
{
    QFETCH(QList<QRect>, frames);
    QFETCH(QList<QSize>, clients);
    QFETCH(QString, steps);
    const QRect wanted(100, 100, 150, 300);
    FrameWatch watch;
    // The watch must know what was asked for before it judges an observation. With the borders
    // still unknown, the frame's own size is what gets requested for the client.
    watch.requested(QSize(150, 300), wanted.topLeft()); // before the frame was known
    QStringList done;
    for (qsizetype i = 0; i < frames.size(); ++i) {
        switch (watch.observe(frames[i], clients[i], wanted)) {
        case FrameWatch::Step::Keep:
            done << "K";
            break;
        case FrameWatch::Step::Correct:
            done << "C";
            // Each correction is reported back as a new request, now for the client size that
            // makes the frame 150 x 300. Later rows depend on both requested sizes being known.
            watch.requested(QSize(146, 274), wanted.topLeft());
            break;
        case FrameWatch::Step::Stop:
            done << "S";
            break;
        }
    }
    // The steps are joined into one text, so a failure shows the whole sequence and not just the
    // first wrong step.
    QCOMPARE(done.join(u' '), steps);
}

void TestMainWindow::rebuildMatchesNumber_data()
{
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("10 to 3") << 10 << 3;
    QTest::newRow("3 to 10") << 3 << 10;
}

void TestMainWindow::rebuildMatchesNumber()
{
    QFETCH(int, from);
    QFETCH(int, to);
    Rig rig;
    // Ten captions are set whatever the starting count, so that growing from 3 to 10 finds
    // captions for the buttons it adds.
    for (int p = 1; p <= 10; ++p)
        rig.macros.at(p).caption = QStringLiteral("&M%1").arg(p);
    rig.settings.Number = qint16(from);
    rig.window->RebuildMacroButtons();
    // The guarded pointer turns null when the button is destroyed, which lets the end of the test
    // see the deletion. The first button is remembered by its address and is expected to survive
    // both directions.
    QPointer<QPushButton> last = rig.window->macroButtons().back();
    QPushButton *first = rig.window->macroButtons().front();

    rig.settings.Number = qint16(to);
    rig.window->RebuildMacroButtons();

    QStringList expected;
    for (int p = 1; p <= to; ++p)
        expected << QStringLiteral("&M%1").arg(p);
    QCOMPARE(rig.captions(), expected);
    QCOMPARE(rig.window->macroButtons().front(), first); // button 0 lives on
    for (QPushButton *b : rig.window->macroButtons())
        QVERIFY(b->isVisibleTo(rig.window.get()));
    // This runs before the event loop has had a turn, so buttons dropped by the rebuild must
    // already be out of the window's children by that name, even if their deletion is still to
    // come.
    QCOMPARE(rig.window->findChildren<QPushButton *>(QStringLiteral("Mac")).size(), qsizetype(to));
    if (to < from) {
        // The check applies when buttons were removed. Deletion may be deferred, so the loop gets
        // a turn and the deferred deletes are then delivered explicitly; without that the pointer
        // could still be set.
        QTest::qWait(0);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(last.isNull());
    }
}

void TestMainWindow::toolbarSettingShowsAndGrows()
{
    Rig rig;
    rig.settings.Number = 2;
    rig.window->RebuildMacroButtons();
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    rig.window->setToolbarVisible(false);

    // 46 pixels of client area is less than twice the 405-twip toolbar: the window grows.
    rig.settings.ToolOn = 5;
    rig.window->applyGeometry({1500, 120, 2300, 690});
    rig.window->ApplyToolbarSetting();
    QCOMPARE(rig.settings.ToolOn, qint16(1));
    QVERIFY(rig.window->toolbar()->isVisible());
    // The window grows by the toolbar's height, 690 + 405 = 1095 twips, so the buttons keep their
    // room. The resize and the new layout may arrive as later events, hence the retrying checks.
    QTRY_COMPARE(rig.window->currentGeometry().height, 1095.0f);
    QTRY_COMPARE(rig.window->macroButtons()[0]->y(), rig.window->toolbar()->height());

    // Tall enough: the size stays and the buttons are laid out below the toolbar.
    rig.window->setToolbarVisible(false);
    rig.window->applyGeometry({1500, 120, 2300, 4500});
    // Waits until the buttons fill the window from the top. Applying the setting before that
    // layout has settled could compare against positions from the small window.
    QTRY_COMPARE(rig.window->macroButtons()[0]->y(), 0);
    rig.window->ApplyToolbarSetting();
    // 4500 is well over 810, so nothing grows here and the buttons give up the room instead.
    QCOMPARE(rig.window->currentGeometry().height, 4500.0f);
    QCOMPARE(rig.window->macroButtons()[0]->y(), rig.window->toolbar()->height());
    // QRect's bottom is the last row inside the rectangle, so a button reaching the window's lower
    // edge has its bottom at height - 1.
    QCOMPARE(rig.window->macroButtons()[1]->geometry().bottom(), rig.window->height() - 1);

    rig.settings.ToolOn = 0;
    rig.window->ApplyToolbarSetting();
    QVERIFY(!rig.window->toolbar()->isVisible());
    QCOMPARE(rig.window->macroButtons()[0]->y(), 0);
}

void TestMainWindow::toggleTwiceRestoresOnTop()
{
    Rig rig;
    rig.settings.OnTop = 0;
    QAction *button = rig.window->toolbarAction(ToolbarOnTop);
    rig.window->ApplyOnTop();
    // The first ApplyOnTop brings the button into step with the setting and leaves an entry of its
    // own. Clearing the log leaves just the two toggles to compare.
    rig.windows.log.clear();

    button->trigger();
    QCOMPARE(rig.settings.OnTop, qint16(1));
    QVERIFY(button->isChecked());
    button->trigger();
    QCOMPARE(rig.settings.OnTop, qint16(0));
    QVERIFY(!button->isChecked());
    QCOMPARE(rig.windows.log, (std::vector<std::string>{"above", "not above"}));
}

void TestMainWindow::onTopTwoCountsAsOff()
{
    Rig rig;
    rig.settings.OnTop = 2;
    QAction *button = rig.window->toolbarAction(ToolbarOnTop);
    rig.window->ApplyOnTop();
    QVERIFY(!button->isChecked());

    button->trigger(); // the check button flips itself; the setting decides
    // Anything but 1 counts as off for the button, yet turning it does not go from 2 to 1: the
    // first press gives 0 and the second gives 1. Qt has already checked the button by then, so it
    // has to be set back.
    QCOMPARE(rig.settings.OnTop, qint16(0));
    QVERIFY(!button->isChecked());
    button->trigger();
    QCOMPARE(rig.settings.OnTop, qint16(1));
    QVERIFY(button->isChecked());
    // One entry from ApplyOnTop and one from each press. The first press asks the window system
    // again although the effect was off already.
    QCOMPARE(rig.windows.log, (std::vector<std::string>{"not above", "not above", "above"}));
}

void TestMainWindow::firstPaintAppliesOnTopOnce()
{
    Rig rig([](core::SettingsStore &s) {
        s.save("Window", "OnTop", "1");
        s.save("Other", "Target", "PowWow");
    });
    QVERIFY(rig.window->Load());
    // Load reads the setting but must leave the window system alone; the request waits until the
    // window is really on the screen.
    QCOMPARE(rig.keepAboveCalls(), 0); // not before the first paint
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QTRY_COMPARE(rig.keepAboveCalls(), 1);
    QCOMPARE(rig.windows.log.back(), std::string("above"));
    QVERIFY(rig.window->toolbarAction(ToolbarOnTop)->isChecked());

    // repaint() paints at once, while update() queues a paint. The short wait lets the queued one
    // arrive, so both have had their chance to cause a second request before the count is read.
    rig.window->repaint();
    rig.window->update();
    QTest::qWait(50);
    QCOMPARE(rig.keepAboveCalls(), 1);
}

// Case is ignored, but blanks are not trimmed or skipped: a code with one at either end or inside
// is treated as unknown.
void TestMainWindow::specialModeCodes_data()
{
    QTest::addColumn<QString>("entered");
    QTest::addColumn<bool>("runsKeysHome");
    QTest::newRow("capitals") << "KEYSHOME" << true;
    QTest::newRow("lower case") << "keyshome" << true;
    QTest::newRow("mixed case") << "KeysHome" << true;
    QTest::newRow("leading blank") << " KEYSHOME" << false;
    QTest::newRow("trailing blank") << "KEYSHOME " << false;
    QTest::newRow("blank inside") << "KEYS HOME" << false;
    QTest::newRow("cancel") << "" << false;
    QTest::newRow("unknown") << "XYZZY" << false;
}

void TestMainWindow::specialModeCodes()
{
    QFETCH(QString, entered);
    QFETCH(bool, runsKeysHome);
    Rig rig([](core::SettingsStore &s) {
        // Three buttons, with a caption stored for the first alone. The key for position 1 is
        // Cap0, and the other two keep their default captions, which gives Mine, Phone, Age? when
        // no code is recognised.
        s.save("Buttons", "Number", "3");
        s.save("Buttons", "Cap0", "Mine");
        s.save("Other", "Target", "PowWow");
    });
    QVERIFY(rig.window->Load());
    rig.answer = entered;
    rig.window->RunSpecialMode();

    // The fake records title and text joined by a bar, so this pins the wording and also that
    // exactly one prompt was opened.
    QCOMPARE(rig.prompts,
             QStringList{QStringLiteral("Special Mode|Enter Special BrindleDeck Debugging Code:\n\n"
                                        "PANELHOME - restore default window position\n"
                                        "KEYSHOME - restore default macros\n"
                                        "??? - many more, try to find em!")});
    if (runsKeysHome)
        QCOMPARE(rig.captions(), DefaultCaptions(10));
    else
        QCOMPARE(rig.captions(), (QStringList{"Mine", "Phone", "Age?"}));
    // Whatever was entered, the settings are written.
    QCOMPARE(rig.stored("Window", "X"), QStringLiteral("120"));
    QCOMPARE(rig.launches, 0);
    QCOMPARE(rig.customizations, 0);
}

void TestMainWindow::keysHomeRestoresTenMacros()
{
    Rig rig([](core::SettingsStore &s) {
        // Starts with more macros than the default ten, so that restoring has something to take
        // away as well as something to replace.
        s.save("Buttons", "Number", "25");
        for (int p = 1; p <= 25; ++p) {
            // The key names come from the same helpers the program offers, so the mapping from
            // position to key is not spelled out a second time here.
            s.save("Buttons", core::keys::captionKey(p).toLatin1(), QStringLiteral("C%1").arg(p));
            s.save("Buttons", core::keys::textKey(p).toLatin1(), QStringLiteral("T%1").arg(p));
        }
        s.save("Other", "Target", "PowWow");
    });
    QVERIFY(rig.window->Load());
    QCOMPARE(rig.window->macroButtons().size(), size_t(25));

    rig.answer = QStringLiteral("keyshome");
    rig.window->RunSpecialMode();

    QCOMPARE(rig.settings.Number, qint16(10));
    QCOMPARE(rig.captions(), DefaultCaptions(10));
    QStringList expectedKeys;
    for (int p = 1; p <= 10; ++p)
        expectedKeys << core::keys::captionKey(p) << core::keys::textKey(p);
    expectedKeys.sort();
    // Exactly twenty keys may remain, ten captions and ten texts. The keys of macros 11 to 25 must
    // be gone from the file, and the Number key too, so resetting the values in memory would not
    // be enough.
    QCOMPARE(rig.keysOnDisk(QStringLiteral("Buttons")), expectedKeys);
}

void TestMainWindow::panelHomeRerunsStartup()
{
    Rig rig([](core::SettingsStore &s) {
        // Each seeded window value differs from its default, so a value that was skipped by the
        // reset would show.
        s.save("Window", "X", "3000");
        s.save("Window", "Y", "600");
        s.save("Window", "Width", "6000");
        s.save("Window", "TileMode", "2");
        s.save("Window", "OnTop", "1");
        s.save("Window", "ToolOn", "0");
        s.save("Other", "AutoRun", "1");
        s.save("Other", "AutoRunWhere", "/bin/true");
        s.save("Other", "Target", "PowWow");
    });
    QVERIFY(rig.window->Load());
    QCOMPARE(rig.launches, 1);
    // The window is never shown in this test, so the first paint that would apply the setting does
    // not come. It is applied by hand to give the reset something to undo.
    rig.window->ApplyOnTop();
    QVERIFY(rig.window->toolbarAction(ToolbarOnTop)->isChecked());

    rig.answer = QStringLiteral("PanelHome");
    rig.window->RunSpecialMode();

    // AutoRun started the program once in Load. The second launch shows that the code runs the
    // startup steps again and does more than move the window.
    QCOMPARE(rig.launches, 2);
    // The default top depends on the screen's height, so the expected value is computed from the
    // window's own host and holds on any test display.
    const float screenHeight = rig.window->host().screenHeightTwips();
    QCOMPARE(rig.window->currentGeometry(),
             (core::WindowGeometry{core::DefaultTop(screenHeight), 120, 2300, 4500}));
    QCOMPARE(rig.settings.TileMode, qint16(0));
    QCOMPARE(rig.settings.ToolOn, qint16(1));
    QVERIFY(rig.window->toolbar()->isVisibleTo(rig.window.get()));
    QCOMPARE(rig.settings.OnTop, qint16(0));
    QVERIFY(!rig.window->toolbarAction(ToolbarOnTop)->isChecked());
    // Restoring the setting is not enough on its own: the window system must also be told to stop
    // keeping the bar on top.
    QCOMPARE(rig.windows.log.back(), std::string("not above"));
    QCOMPARE(rig.stored("Window", "X"), QStringLiteral("120"));
    QCOMPARE(rig.stored("Window", "TileMode"), QStringLiteral("0"));
}

// The key may be reported as the grave accent or as the tilde it produces, and both must work.
// Shift has to be the one modifier held; Ctrl or Alt beside it leaves the combination free for
// other uses.
void TestMainWindow::specialModeKey_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("opens");
    QTest::newRow("shift+grave") << int(Qt::Key_QuoteLeft) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << true;
    QTest::newRow("shift+tilde") << int(Qt::Key_AsciiTilde) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                                 << true;
    QTest::newRow("ctrl+shift+grave")
        << int(Qt::Key_QuoteLeft) << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::ControlModifier) << false;
    QTest::newRow("alt+shift+grave") << int(Qt::Key_QuoteLeft)
                                     << Qt::KeyboardModifiers(Qt::ShiftModifier | Qt::AltModifier) << false;
    QTest::newRow("plain grave") << int(Qt::Key_QuoteLeft) << Qt::KeyboardModifiers() << false;
    QTest::newRow("shift+other key") << int(Qt::Key_A) << Qt::KeyboardModifiers(Qt::ShiftModifier) << false;
}

void TestMainWindow::specialModeKey()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, opens);
    Rig rig;
    rig.settings.Number = 3;
    rig.window->RebuildMacroButtons();
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    // Whichever button has the focus, the window sees the key first.
    QPushButton *focused = rig.window->macroButtons()[2];
    focused->setFocus();
    QTest::keyClick(focused, Qt::Key(key), modifiers);
    QCOMPARE(rig.prompts.size(), qsizetype(opens ? 1 : 0));
}

// Records the keys a widget itself is given, and how many prompts were open by then.
class KeyWitness final : public QObject {
public:
    // Keeps a reference, not a copy, so that the count is read at the moment of the key press. The
    // list must therefore outlive the witness, which holds in the test because Rig is declared
    // first.
    explicit KeyWitness(const QStringList &prompts) : m_prompts(prompts) {}
    QList<qsizetype> promptsAtPress;

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        // Counting just the tilde's press leaves out the Shift key's own events and the release.
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent *>(event)->key() == Qt::Key_AsciiTilde)
            promptsAtPress << m_prompts.size();
        // Returning false lets the event go on to the widget, so watching does not change what is
        // being tested.
        return false;
    }

private:
    const QStringList &m_prompts;
};

void TestMainWindow::specialModeKeyGoesOnToTheFocusedButton()
{
    Rig rig;
    rig.settings.Number = 3;
    rig.window->RebuildMacroButtons();
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QPushButton *focused = rig.window->macroButtons()[1];
    focused->setFocus();
    KeyWitness witness(rig.prompts);
    focused->installEventFilter(&witness);

    QTest::keyClick(focused, Qt::Key_AsciiTilde, Qt::ShiftModifier);
    // The recorded 1 means the prompt had already been opened when the button got the key. An
    // unhandled key press then travels up to the parent widgets, so the window meets it a second
    // time and must not prompt again.
    QCOMPARE(witness.promptsAtPress, QList<qsizetype>{1}); // after the prompt, once
    QCOMPARE(rig.prompts.size(), qsizetype(1));            // and not again on its way up
}

void TestMainWindow::keyboardOnFocusedButtonSends_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("sends");
    QTest::newRow("space") << int(Qt::Key_Space) << Qt::KeyboardModifiers() << true;
    QTest::newRow("enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers() << true;
    // The keypad's Enter arrives with a modifier flag of its own. A check that demanded no
    // modifiers at all would reject it, while Ctrl in the next row must still prevent the send.
    QTest::newRow("keypad enter") << int(Qt::Key_Enter) << Qt::KeyboardModifiers(Qt::KeypadModifier) << true;
    QTest::newRow("ctrl+enter") << int(Qt::Key_Return) << Qt::KeyboardModifiers(Qt::ControlModifier) << false;
}

void TestMainWindow::keyboardOnFocusedButtonSends()
{
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, sends);
    Rig rig;
    rig.settings.Target = QStringLiteral("Chat");
    rig.windows.add("Chat");
    rig.settings.Number = 3;
    // Macro 2 belongs to button 1 of the list, the one given the focus below.
    rig.macros.at(2).text = QStringLiteral("hello");
    rig.window->RebuildMacroButtons();
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QPushButton *focused = rig.window->macroButtons()[1];
    focused->setFocus();

    QTest::keyClick(focused, Qt::Key(key), modifiers);
    // One press must give one injector call. Handling both press and release, or both the button's
    // own key and the window's, would give two.
    QCOMPARE(rig.injector.calls.size(), size_t(sends ? 1 : 0));
    // The macro's text goes out followed by Enter, and the whole of it is a single batch of
    // actions.
    if (sends)
        QVERIFY(rig.injector.calls[0] == keys::KeyStringParser::parse("hello{ENTER}").actions);
}

void TestMainWindow::toolbarPicturesNeedNoImagePlugin()
{
    // As on a system that lacks Qt's SVG image and icon plugins.
    const QStringList paths = QCoreApplication::libraryPaths();
    // With no library paths Qt cannot find plugins it has not loaded yet. The platform plugin is
    // already in use by now and is not affected.
    QCoreApplication::setLibraryPaths({});
    // A failed check returns from the function early, so the paths are put back by a guard.
    // Otherwise later tests would run without plugins as well.
    const auto restore = qScopeGuard([&] { QCoreApplication::setLibraryPaths(paths); });
    Rig rig([](core::SettingsStore &s) { s.save("Other", "Target", "PowWow"); });
    QVERIFY(rig.window->Load()); // the default size
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QToolBar *bar = rig.window->toolbar();
    for (int index : DefaultPictures) {
        QAction *action = rig.window->toolbarAction(index);
        // An icon can exist and still have nothing to draw. Asking for an actual pixmap is what
        // shows that the picture could be rendered.
        QVERIFY2(!action->icon().pixmap(16, 16).isNull(), qPrintable(QString::number(index)));
        QVERIFY2(bar->widgetForAction(action)->isVisible(), qPrintable(QString::number(index)));
    }
}

void TestMainWindow::otherDoorsToSpecialMode()
{
    Rig rig([](core::SettingsStore &s) { s.save("Other", "Target", "PowWow"); });
    QVERIFY(rig.window->Load()); // the default size
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QToolBar *bar = rig.window->toolbar();

    // Every picture is shown at the default width, and a strip at the end stays free.
    for (int index : DefaultPictures)
        QVERIFY2(bar->widgetForAction(rig.window->toolbarAction(index))->isVisible(),
                 qPrintable(QString::number(index)));
    const QPoint free(bar->width() - 3, bar->height() / 2);
    // Confirms that the chosen point, 3 pixels from the right end, hits no button. If the toolbar
    // became fuller, the double-click below would test something else without saying so.
    QVERIFY(!qobject_cast<QToolButton *>(bar->childAt(free)));
    QTest::mouseDClick(bar, Qt::LeftButton, {}, free);
    QCOMPARE(rig.prompts.size(), qsizetype(1));

    // A separator is no picture either.
    QWidget *separator = nullptr;
    // Keeps the last separator found; which one it is does not matter. The check after the loop
    // stops the test if there is none.
    for (QAction *action : bar->actions())
        if (action->isSeparator())
            separator = bar->widgetForAction(action);
    QVERIFY(separator);
    QTest::mouseDClick(separator, Qt::LeftButton, {}, separator->rect().center());
    QCOMPARE(rig.prompts.size(), qsizetype(2));

    rig.window->commandMenu()->findChild<QAction *>(QStringLiteral("mnuDebug"))->trigger();
    QCOMPARE(rig.prompts.size(), qsizetype(3));

    // A double-click on a picture is two clicks on it, not the special mode.
    QWidget *onTopButton = bar->widgetForAction(rig.window->toolbarAction(ToolbarOnTop));
    // The prompt count must stay at 3: the toolbar opens the special mode for its empty parts and
    // leaves its pictures to themselves.
    QTest::mouseDClick(onTopButton, Qt::LeftButton);
    QCOMPARE(rig.prompts.size(), qsizetype(3));
}

void TestMainWindow::toolbarDispatch()
{
    Rig rig;
    rig.window->ToolbarButtonClicked(8);
    rig.window->ToolbarButtonClicked(12);
    QCOMPARE(rig.messages, (QStringList{QStringLiteral("You have punched button number 8, good job."),
                                        QStringLiteral("You have punched button number 12, good job.")}));

    // Unwired commands stay disabled and do nothing; wired, button and menu item agree.
    QSignalSpy configure(&rig.window->commands(), &CommandDispatcher::commandRequested);
    QAction *menuItem = rig.window->commandMenu()->findChild<QAction *>(QStringLiteral("mnuConfig"));
    QVERIFY(!rig.window->toolbarAction(ToolbarConfigure)->isEnabled());
    QVERIFY(!menuItem->isEnabled());
    // Calls the click handler directly, past the disabled button, so the handler itself must
    // refuse a command that is not available.
    rig.window->ToolbarButtonClicked(ToolbarConfigure);
    QCOMPARE(configure.size(), 0);

    // One switch on the dispatcher has to enable both the toolbar button and the menu item. Each
    // is then triggered once, which makes the two requests expected below.
    rig.window->commands().setAvailable(Command::Configure, true);
    rig.window->toolbarAction(ToolbarConfigure)->trigger();
    menuItem->trigger();
    QCOMPARE(configure.size(), 2);
    // Still the two messages from buttons 8 and 12: a command that is wired must not show the
    // message for unassigned buttons as well.
    QCOMPARE(rig.messages.size(), qsizetype(2));
}

void TestMainWindow::rightPressOpensMenuWithoutSending()
{
    Rig rig;
    rig.settings.Target = QStringLiteral("Chat");
    rig.windows.add("Chat");
    rig.settings.Number = 2;
    rig.macros.at(2).text = QStringLiteral("hello");
    rig.window->RebuildMacroButtons();
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    rig.window->LayoutMacroButtons();
    QMenu *menu = rig.window->commandMenu();

    QTest::mousePress(rig.window->macroButtons()[1], Qt::RightButton);
    // The menu may open from a later event, so its appearance is waited for. It is hidden again
    // before the next step, or the second check would see the first menu.
    QTRY_VERIFY(menu->isVisible());
    menu->hide();
    QVERIFY(rig.injector.calls.empty());

    // The free strip at the toolbar's right end, so the press lands on the bar and not on one of
    // its pictures.
    QTest::mousePress(rig.window->toolbar(), Qt::RightButton, {},
                      QPoint(rig.window->toolbar()->width() - 3, 5));
    QTRY_VERIFY(menu->isVisible());
    menu->hide();

    // A left click still sends the macro.
    QTest::mouseClick(rig.window->macroButtons()[1], Qt::LeftButton);
    QVERIFY(!rig.injector.calls.empty());
}

void TestMainWindow::exitRunsUnloadOnce()
{
    Rig rig([](core::SettingsStore &s) { s.save("Other", "Target", "PowWow"); });
    QVERIFY(rig.window->Load());
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    // The starting text differs from the marker for an absent key, so the check below also fails
    // if the signal never comes.
    QString xWhenAsked = QStringLiteral("unset");
    connect(rig.window.get(), &MainWindow::exitRequested, this,
            [&] { xWhenAsked = rig.stored("Window", "X"); });

    rig.settings.TileMode = 2;
    rig.window->commandMenu()->findChild<QAction *>(QStringLiteral("mnuExit"))->trigger();
    QCOMPARE(xWhenAsked, QStringLiteral("<absent>")); // told before anything is written
    QCOMPARE(rig.stored("Window", "TileMode"), QStringLiteral("2"));

    // Changing the setting after the exit makes a second save visible. Closing must leave the
    // stored 2 in place, because the unload steps have run already.
    rig.settings.TileMode = 1;
    rig.window->close();
    QCOMPARE(rig.stored("Window", "TileMode"), QStringLiteral("2"));
}

void TestMainWindow::runningSendShowsProgressAndStops_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Stop button") << "stop";
    QTest::newRow("Esc in the bar") << "esc";
    QTest::newRow("Exit Program") << "exit";
    QTest::newRow("close box") << "close";
}

// A file send shows its line at the bar's foot beside Stop; every way of stopping ends
// it in the pause it was in, and the strip goes when the send is over.
void TestMainWindow::runningSendShowsProgressAndStops()
{
    QFETCH(QString, how);
    Rig rig([](core::SettingsStore &s) { s.save("Other", "Target", "Chat"); });
    rig.windows.add("Chat");
    QVERIFY(rig.window->Load());
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QByteArray lines;
    for (int i = 1; i <= 2000; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    rig.ask.fileAnswer = rig.dir.filePath(QStringLiteral("lines.txt"));
    QVERIFY(testing::WriteAll(rig.ask.fileAnswer, lines));

    // Measured before the strip exists on the screen, as the line the strip must later fit above.
    const int buttonBottom = rig.window->macroButtons().back()->geometry().bottom();
    int pauses = 0;
    QString shownText;
    bool buttonsMadeRoom = false;
    bool stopHasPicture = false;
    // SendFile does not return until the send is over, so the looking and the stopping happen in
    // here. Events are processed first, to let the strip appear, the layout settle and clicks be
    // delivered. The second call is the moment chosen, with ten lines sent.
    rig.onPump = [&] {
        QCoreApplication::processEvents();
        if (++pauses != 2)
            return;
        QWidget *strip = rig.window->sendStrip();
        // Inside the lambda a failed check leaves the lambda only. The test is marked as failed,
        // but the send carries on.
        QVERIFY(strip->isVisible());
        shownText = strip->findChild<QProgressBar *>()->format();
        // The last button must end above the strip, and the strip must stay within the room the
        // buttons had, give or take a pixel. The window is therefore not made taller for it.
        buttonsMadeRoom = rig.window->macroButtons().back()->geometry().bottom() < strip->geometry().top() &&
                          strip->geometry().bottom() <= buttonBottom + 1;
        // The picture is looked up only when the strip first shows.
        stopHasPicture = !rig.window->stopButton()->icon().isNull();
        if (how == QLatin1String("stop"))
            QTest::mouseClick(rig.window->stopButton(), Qt::LeftButton);
        else if (how == QLatin1String("esc"))
            QTest::keyClick(rig.window->macroButtons().front(), Qt::Key_Escape);
        else if (how == QLatin1String("exit"))
            rig.window->commandMenu()->findChild<QAction *>(QStringLiteral("mnuExit"))->trigger();
        else
            rig.window->close();
    };

    rig.window->SendFile();

    QCOMPARE(shownText, QStringLiteral("Line 10 of 2000"));
    QVERIFY(buttonsMadeRoom);
    QVERIFY(stopHasPicture);
    // Ten lines had gone when the stop came, and no further one may follow. The remaining 1990 are
    // dropped.
    QCOMPARE(rig.injector.calls.size(), std::size_t(10));
    // Visibility is asked relative to the window, because after Exit or the close box the window
    // itself is hidden and a plain isVisible() would be false in any case.
    QVERIFY(!rig.window->sendStrip()->isVisibleTo(rig.window.get()));
    if (how == QLatin1String("exit") || how == QLatin1String("close"))
        QCOMPARE(rig.stored("Other", "Target"), QStringLiteral("Chat")); // the unload steps ran
    else
        QVERIFY(rig.window->isVisible());
}

// A file send that showed its progress and lost the target's focus leaves the reason at
// the bar's foot, without Stop; the next send that shows takes the strip back.
void TestMainWindow::stoppedSendSaysWhyAtTheFoot()
{
    Rig rig([](core::SettingsStore &s) { s.save("Other", "Target", "Chat"); });
    const platform::WindowId chat = rig.windows.add("Chat");
    const platform::WindowId other = rig.windows.add("Other");
    QVERIFY(rig.window->Load());
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QByteArray lines;
    for (int i = 1; i <= 100; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    rig.ask.fileAnswer = rig.dir.filePath(QStringLiteral("lines.txt"));
    QVERIFY(testing::WriteAll(rig.ask.fileAnswer, lines));

    int pauses = 0;
    rig.onPump = [&] {
        if (++pauses == 2) {
            // Both lines are needed. Moving the focus alone could be undone by activating the chat
            // window again; refusing the focus makes that fail, and the send has to give up.
            rig.windows.windows[chat].takesFocus = false; // it will not come back
            rig.windows.focused = other;
        }
    };
    rig.window->SendFile();

    auto *strip = rig.window->sendStrip();
    QVERIFY(strip->isVisibleTo(rig.window.get()));
    QCOMPARE(strip->findChild<QProgressBar *>()->format(),
             QStringLiteral("Stopped: the chat window lost the focus"));
    QVERIFY(!rig.window->stopButton()->isVisibleTo(rig.window.get()));

    // The target can be activated again, and the counter starts afresh because the new hook shares
    // it with the old one.
    rig.windows.windows[chat].takesFocus = true;
    pauses = 0;
    bool progressShown = false;
    rig.onPump = [&] {
        if (++pauses == 2)
            progressShown =
                strip->findChild<QProgressBar *>()->format().startsWith(QStringLiteral("Line ")) &&
                rig.window->stopButton()->isVisibleTo(rig.window.get());
    };
    rig.window->SendFile();
    QVERIFY(progressShown);
    // A send that runs to its end leaves nothing to report, so the strip goes away altogether.
    QVERIFY(!strip->isVisibleTo(rig.window.get()));
}

// A warning (the keyboard's watchdog gone, no private runtime folder) shows at the bar's
// foot without Stop, and never covers a running send's progress.
void TestMainWindow::warningShowsAtTheFootButNeverOverASend()
{
    Rig rig([](core::SettingsStore &s) { s.save("Other", "Target", "Chat"); });
    rig.windows.add("Chat");
    QVERIFY(rig.window->Load());
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    auto *strip = rig.window->sendStrip();
    auto *text = strip->findChild<QProgressBar *>();
    const QString warning = QStringLiteral("The keyboard's watchdog is not running");

    // With no send running the warning has nothing to wait for and must be on show as soon as the
    // call returns.
    rig.control.warn(warning);
    QVERIFY(strip->isVisibleTo(rig.window.get()));
    QCOMPARE(text->format(), warning);
    QVERIFY(!rig.window->stopButton()->isVisibleTo(rig.window.get()));

    QByteArray lines;
    for (int i = 1; i <= 100; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    rig.ask.fileAnswer = rig.dir.filePath(QStringLiteral("lines.txt"));
    QVERIFY(testing::WriteAll(rig.ask.fileAnswer, lines));
    int pauses = 0;
    QString shownAfterWarning;
    rig.onPump = [&] {
        if (++pauses == 2) {
            rig.control.warn(warning);
            // Read straight after the warning, within the same pause, so that the next line's
            // progress cannot have painted over a warning that was shown by mistake.
            shownAfterWarning = text->format();
        }
    };
    rig.window->SendFile();
    QVERIFY2(shownAfterWarning.startsWith(QStringLiteral("Line ")), qPrintable(shownAfterWarning));
}

// A backend's notice (the route it takes for emoji) comes while a send types: it waits for
// the send's end, and for the reason a stopped send leaves, and then shows once.
void TestMainWindow::warningDuringASendShowsOnceItEnds_data()
{
    QTest::addColumn<bool>("stops");
    QTest::newRow("send ends") << false;
    QTest::newRow("send stops") << true;
}

void TestMainWindow::warningDuringASendShowsOnceItEnds()
{
    QFETCH(bool, stops);
    Rig rig([](core::SettingsStore &s) { s.save("Other", "Target", "Chat"); });
    const platform::WindowId chat = rig.windows.add("Chat");
    const platform::WindowId other = rig.windows.add("Other");
    QVERIFY(rig.window->Load());
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    auto *strip = rig.window->sendStrip();
    auto *text = strip->findChild<QProgressBar *>();
    const QString notice = QStringLiteral("Emoji go into chromium by pasting");

    QByteArray lines;
    for (int i = 1; i <= 100; ++i)
        lines += "line " + QByteArray::number(i) + "\n";
    rig.ask.fileAnswer = rig.dir.filePath(QStringLiteral("lines.txt"));
    QVERIFY(testing::WriteAll(rig.ask.fileAnswer, lines));
    int pauses = 0;
    QString shownMeanwhile;
    rig.onPump = [&] {
        // The notice is given at the second pause and the strip is read at the third, so there is
        // a stretch of sending between them in which it could wrongly have appeared. The stopping
        // case takes the focus away just after that reading.
        ++pauses;
        if (pauses == 2)
            rig.control.warn(notice);
        if (pauses == 3) {
            shownMeanwhile = text->format();
            if (stops) {
                rig.windows.windows[chat].takesFocus = false;
                rig.windows.focused = other;
            }
        }
    };
    rig.window->SendFile();
    QVERIFY2(shownMeanwhile.startsWith(QStringLiteral("Line ")), qPrintable(shownMeanwhile));

    QVERIFY(strip->isVisibleTo(rig.window.get()));
    if (stops) {
        // The reason comes first and holds the strip for its set time, after which the waiting
        // notice takes its place. The two seconds on top are slack for a slow machine.
        QCOMPARE(text->format(), QStringLiteral("Stopped: the chat window lost the focus"));
        QTRY_COMPARE_WITH_TIMEOUT(text->format(), notice, mainwin::SendStrip::ReasonShownMs + 2000);
    } else {
        // With no reason to show, the notice must be there by the time SendFile returns, without
        // any wait.
        QCOMPARE(text->format(), notice);
    }
    QVERIFY(!rig.window->stopButton()->isVisibleTo(rig.window.get()));
}

void TestMainWindow::fileThatIsNoTextIsReported()
{
    Rig rig([](core::SettingsStore &s) { s.save("Other", "Target", "Chat"); });
    rig.windows.add("Chat");
    QVERIFY(rig.window->Load());
    // The length is given because the data contains zero bytes; built from the pointer alone, the
    // array would end at the first one. The 16 counts 8 + 4 + 4 bytes. The file's name ends in
    // .txt, so the refusal must come from the content.
    const QByteArray picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    rig.ask.fileAnswer = rig.dir.filePath(QStringLiteral("photo.txt"));
    QVERIFY(testing::WriteAll(rig.ask.fileAnswer, picture));

    rig.window->SendFile();

    QVERIFY(rig.injector.calls.empty());
    QCOMPARE(rig.messages, QStringList{send::TextSender::NotTextFileMessage(rig.ask.fileAnswer)});
}

// Send File asks, beside the file, whether its lines go as one message, and keeps the
// answer for the next time.
void TestMainWindow::sendFileOffersOneMessage()
{
    Rig rig([](core::SettingsStore &s) { s.save("Other", "Target", "Chat"); });
    rig.windows.add("Chat");
    QVERIFY(rig.window->Load());
    rig.ask.fileAnswer = rig.dir.filePath(QStringLiteral("two.txt"));
    QVERIFY(testing::WriteAll(rig.ask.fileAnswer, "a\nb\n"));
    // Enter as a line feed, Shift+Enter as a carriage return.
    const auto typed = [&rig] {
        QString text;
        for (const platform::KeyAction &a : rig.injector.allActions())
            text += a.type == platform::KeyAction::Type::Character ? QChar(char16_t(a.character))
                    : a.modifiers == platform::ShiftModifier       ? QChar(u'\r')
                                                                   : QChar(u'\n');
        rig.injector.calls.clear();
        return text;
    };
    const QString option = QStringLiteral("Send the lines as one &message (Shift+Enter between them)");

    rig.ask.optionAnswer = 1;
    rig.window->SendFile();
    // The break between the lines becomes Shift+Enter and the last one stays a plain Enter, which
    // sends the message once at the end.
    QCOMPARE(typed(), QStringLiteral("a\rb\n"));
    // -1 leaves the option as it was offered. The second send therefore repeats the first, which
    // shows that the earlier answer was kept.
    rig.ask.optionAnswer = -1;
    rig.window->SendFile();
    QCOMPARE(typed(), QStringLiteral("a\rb\n"));
    rig.ask.optionAnswer = 0;
    rig.window->SendFile();
    QCOMPARE(typed(), QStringLiteral("a\nb\n"));
    // The number after the bar is the state offered: off at first, on after the first answer, and
    // still on the third time because the second send left it alone.
    QCOMPARE(rig.ask.optionsShown, (QStringList{option + "|0", option + "|1", option + "|1"}));
    QCOMPARE(rig.ask.files.value(0), QStringLiteral("Which File do you want to Paste?|Text Files (*.txt)"));
}

// A caption wider than its button shows its start and a mark where it is cut, with the
// whole caption as it reads in the button's tip; one that fits shows whole, with no tip.
void TestMainWindow::longCaptionIsCutAtItsEnd_data()
{
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("tip"); // empty: the caption fits, no tip
    QTest::newRow("fits") << "Hello"
                          << "";
    QTest::newRow("too long") << "A rather long caption that will never fit"
                              << "A rather long caption that will never fit";
    // A single & marks the access key and is dropped from the tip, while && stands for one real
    // ampersand, so the tip reads as the caption looks on a button.
    QTest::newRow("access key and ampersand") << "&Tom && Jerry say hello to everybody here"
                                              << "Tom & Jerry say hello to everybody here";
    QTest::newRow("looks like markup") << "<b>bold</b> and a long tail to cut off"
                                       << "<b>bold</b> and a long tail to cut off";
}

void TestMainWindow::longCaptionIsCutAtItsEnd()
{
    QFETCH(QString, caption);
    QFETCH(QString, tip);
    Rig rig;
    rig.macros.at(1).caption = caption;
    rig.settings.Number = 1;
    rig.window->RebuildMacroButtons();
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    // The list holds plain push buttons, so the cast is needed to ask for the text as drawn.
    auto *button = static_cast<MacroButton *>(rig.window->macroButtons()[0]);
    button->setFixedWidth(120);

    QCOMPARE(button->text(), caption); // the access key still works
    const QString shown = button->shownText();
    if (tip.isEmpty()) {
        QCOMPARE(shown, caption);
    } else {
        QVERIFY2(shown.endsWith(u'\u2026'), qPrintable(shown));
        // Taking off the one-character mark must leave a true beginning of the caption as stored,
        // with its & signs, so the cut text still carries the access key.
        QVERIFY2(caption.startsWith(shown.chopped(1)), qPrintable(shown));
    }

    QToolTip::hideText();
    // The help event is sent directly, which avoids moving the pointer and waiting for the hover
    // delay. Any earlier tip is hidden first, so a visible one belongs to this button.
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), button->mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(button, &help);
    if (tip.isEmpty()) {
        QVERIFY(!QToolTip::isVisible());
    } else {
        QTRY_VERIFY(QToolTip::isVisible());
        // Shown as the plain text it is, markup or not.
        QLabel *label = nullptr;
        // Qt's tip window is a private class, so it is found by its class name among the top-level
        // widgets. Its label holds the text as it was handed over.
        for (QWidget *w : QApplication::topLevelWidgets())
            if (w->inherits("QTipLabel") && w->isVisible())
                label = qobject_cast<QLabel *>(w);
        QVERIFY(label);
        const QString text = label->text();
        // If the label would treat the text as markup, it is converted the way it will be
        // displayed. A caption containing <b> that was passed on unescaped would lose its tags
        // here and fail the comparison.
        QCOMPARE(Qt::mightBeRichText(text) ? QTextDocumentFragment::fromHtml(text).toPlainText() : text, tip);
    }
    QToolTip::hideText();
}

// The pointer over a toolbar picture while the chat window, not the bar, is active.
void TestMainWindow::tipsShowWhileAnotherWindowIsActive()
{
    Rig rig;
    rig.window->show();
    QVERIFY(QTest::qWaitForWindowExposed(rig.window.get()));
    QWidget chat;
    chat.setGeometry(600, 100, 200, 200);
    chat.show();
    chat.activateWindow();
    // By default Qt shows tool tips for widgets of the active window alone, so the other window
    // must really be active, and the bar not, before the pointer moves.
    QVERIFY(QTest::qWaitForWindowActive(&chat));
    QVERIFY(!rig.window->isActiveWindow());

    QAction *configure = rig.window->toolbarAction(ToolbarConfigure);
    QWidget *picture = rig.window->findChild<QToolBar *>()->widgetForAction(configure);
    QVERIFY(picture);
    QToolTip::hideText();
    // A button an earlier test left pressed in QTest's own state would ride along with
    // the move, and a move with a button held shows no tip.
    for (Qt::MouseButton button : {Qt::LeftButton, Qt::RightButton})
        QTest::mouseRelease(&chat, button, {}, QPoint(1, 1));
    // Two moves to different points: the first brings the pointer onto the picture, and the second
    // is a movement within it. The tip comes after a delay, so it is waited for.
    QTest::mouseMove(picture, QPoint(2, 2));
    QTest::mouseMove(picture, picture->rect().center());
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), configure->toolTip());
    QToolTip::hideText();
}

// Supplies main() with a QApplication, which the widgets need. The include after it brings in the
// meta-object code for the test class, because Q_OBJECT is used in a source file and not in a
// header.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwin.moc"
