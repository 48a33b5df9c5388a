/*
 * Exercises the Configure dialog from outside, finding its controls by object name and operating
 * them with clicks, keys and setters. Every test starts from the same settings, macro table,
 * scripted windows and temporary store, then builds a dialog on them. The checks keep three
 * destinations apart: macro edits reach the table at once, options reach the settings in memory on
 * OK, and bio fields and macros reach the store file on OK. Settings have to be in place before
 * the dialog is built, since it loads them then. A few tests measure rendered pixels for icon,
 * baselines and borders.
 */
#include "config/configuredialog.h"
#include "config/targetbox.h"

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "core/settingsstore.h"
#include "scriptedprompts.h"
#include "scriptedwindowsystem.h"

#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>

using brindle::config::ConfigureDialog;
using brindle::core::AppSettings;
using brindle::core::LineBreaks;
using brindle::core::Macro;
using brindle::core::MacroTable;
using brindle::core::MatchMode;
using brindle::core::SettingsStore;

namespace {

// The row of the lowest dark pixel inside `area` of `image`: the baseline of a text without
// descenders. -1 when nothing dark is there.
int lowestInk(const QImage &image, const QRect &area)
{
    // Scans upwards from the bottom row, so the first dark pixel found is the lowest one and the
    // search can stop there.
    for (int y = area.bottom(); y >= area.top(); --y)
        for (int x = area.left(); x <= area.right(); ++x)
            if (qGray(image.pixel(x, y)) < 128)
                return y;
    return -1;
}

} // namespace

class TestConfigureDialog final : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void windowAndTabs();
    void iconIsCrispAtSixteenPixels();
    void optionsLoadAndCommit_data();
    void optionsLoadAndCommit();
    void targetListsTheWindowsOpenNow();
    void pickerShowsTheWindowsTheTargetNames_data();
    void pickerShowsTheWindowsTheTargetNames();
    void pickerFollowsTheTextAndTheWindowsLive();
    void okWritesStoreAtOnceAndOptionsOnlyInMemory();
    void closeBoxKeepsOptionsAndBioButMacroEdits();
    void noMacrosOpensWithOneEmptyLine();

    void chosenMacroShowsInBothBoxes();
    void firstTabAgainShowsFirstMacro();
    void bioTabFocusesNameWithTextSelected();
    void bioFieldsStopAt33Characters();
    void bioLabelsReadOnTheLineOfTheirBoxes();
    void tilingFrameEnclosesItsHeight();
    void pagesFitTheDialogsFontWhateverTheApplications();
    void liveEditOfCaptionChangesListLine();
    void moveButtonsAndArrowsSwapAndBeepAtEnds();
    void addMacroAndCapacity();
    void removeKeepsSelectionInPlace();
    void removeOnlyMacroShowsMessage();
    void fileAndBrowseFillTheirBoxes();
    void lineBreaksFollowTheirMacro();
    void chatLimitsCommitOnlyWithOk_data();
    void chatLimitsCommitOnlyWithOk();

private:
    std::unique_ptr<ConfigureDialog> makeDialog();
    SettingsStore &store() { return *m_store; }
    // Looks up by type and name together, so a control of another type with the right name counts
    // as not found. qFatal then ends the run on the spot with the name, where a null pointer would
    // crash later without one.
    template <typename T> T *child(ConfigureDialog &dialog, const char *name)
    {
        T *widget = dialog.findChild<T *>(QLatin1String(name));
        if (!widget)
            qFatal("no control %s", name);
        return widget;
    }

    // Declared before the store, so that even without cleanup() the store is destroyed first and
    // its directory after it.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<SettingsStore> m_store;
    // The dialog writes into these two directly. Tests read them after OK or after an edit to see
    // what arrived.
    AppSettings m_settings;
    MacroTable m_table;
    brindle::testing::ScriptedWindowSystem m_windows;
    ScriptedPrompts m_ask;
};

void TestConfigureDialog::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    // A store in a directory of its own: nothing saved by one test, or by a real installation, can
    // be read by the next.
    m_store = std::make_unique<SettingsStore>(m_dir->filePath("BrindleDeck.conf"));
    m_settings = AppSettings{};
    m_settings.Target = QStringLiteral("PowWow");
    m_settings.ToolOn = 1;
    // Must agree with the loop below, which fills positions 1 to 5. Position 6 stays blank for the
    // tests that add a macro.
    m_settings.Number = 5;
    m_settings.PowVer = 2123;
    m_table = MacroTable{};
    // Table positions count from 1, while list rows and store keys count from 0: the macro C1 is
    // at position 1, on row 0, and saved as Cap0.
    for (int p = 1; p <= 5; ++p)
        m_table.at(p) = Macro{QStringLiteral("C%1").arg(p), QStringLiteral("T%1").arg(p)};
    m_windows = brindle::testing::ScriptedWindowSystem{};
    m_ask = ScriptedPrompts{};
}

void TestConfigureDialog::cleanup()
{
    // The store goes before the directory, because its file lies inside and QTemporaryDir deletes
    // the directory when destroyed.
    m_store.reset();
    m_dir.reset();
}

std::unique_ptr<ConfigureDialog> TestConfigureDialog::makeDialog()
{
    // The dialog works on the fixture's own objects, not on copies, which is why a second dialog
    // in the same test sees what the first one left in them.
    return std::make_unique<ConfigureDialog>(m_settings, m_table, *m_store, m_windows, m_ask);
}

void TestConfigureDialog::windowAndTabs()
{
    auto dialog = makeDialog();
    QCOMPARE(dialog->objectName(), QStringLiteral("Configure"));
    QCOMPARE(dialog->windowTitle(), QStringLiteral("Configure"));
    // Equal minimum and maximum sizes are what makes the window impossible to resize.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    QVERIFY(!(dialog->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint)));
    QVERIFY(dialog->windowFlags() & Qt::WindowCloseButtonHint);
    QVERIFY(!dialog->windowIcon().isNull());

    auto *tabs = child<QTabWidget>(*dialog, "TabStrip1");
    QCOMPARE(tabs->count(), 3);
    QCOMPARE(tabs->currentIndex(), 0);
    QCOMPARE(tabs->tabText(1), QStringLiteral("Quick Bio Information"));
    QCOMPARE(tabs->tabToolTip(1),
             QStringLiteral("Here you can enter all your personal information to show quckly to others."));
    QCOMPARE(tabs->widget(2)->objectName(), QStringLiteral("Picture1(2)"));
    QCOMPARE(
        child<QLabel>(*dialog, "Label1")->text(),
        QStringLiteral("The TARGET option lets you choose which application to send macros to.  The exact "
                       "text of the app's title bar is needed."));
    QVERIFY(!child<QCheckBox>(*dialog, "Warn")->isEnabled());

    // Bio fields come from the store, or their defaults.
    store().save("Personal", "Age", "");
    store().save("Personal", "Location", "Lisbon, Portugal");
    // A new dialog is needed because the first one had loaded its fields before these saves. It
    // also separates two cases: Age was saved as empty and shows empty, while Name was never saved
    // and shows its default, Bob.
    auto second = makeDialog();
    QCOMPARE(child<QLineEdit>(*second, "PInf(0)")->text(), QStringLiteral("Bob"));
    QCOMPARE(child<QLineEdit>(*second, "PInf(2)")->text(), QString());
    QCOMPARE(child<QLineEdit>(*second, "PInf(4)")->text(), QStringLiteral("Lisbon, Portugal"));
    QCOMPARE(child<QLineEdit>(*second, "PInf(5)")->text(), QStringLiteral("Windows 95"));
}

// A title bar's 16 pixels: the picture covers them in solid colours, its edges on the
// pixel grid rather than smeared over half-transparent ones, with dark outlines.
void TestConfigureDialog::iconIsCrispAtSixteenPixels()
{
    auto dialog = makeDialog();
    // The ratio of 1.0 asks for real 16 by 16 pixels even on a scaled screen, and the ARGB32
    // format gives alpha and colour separately for the counting below.
    const QImage image =
        dialog->windowIcon().pixmap(QSize(16, 16), 1.0).toImage().convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(image.size(), QSize(16, 16));
    // An aid for looking at the result: with the variable set to a file name, the icon is saved
    // there at eight times its size.
    if (!qEnvironmentVariableIsEmpty("BRINDLE_DUMP_ICON"))
        image.scaled(128, 128).save(qEnvironmentVariable("BRINDLE_DUMP_ICON"));
    int solid = 0;
    int partial = 0;
    // Starts at the lightest value, so an icon without a single solid pixel fails the darkness
    // check as well.
    int darkest = 255;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (qAlpha(pixel) == 255) {
                ++solid;
                darkest = std::min(darkest, qGray(pixel));
            } else if (qAlpha(pixel) > 0) {
                ++partial;
            }
        }
    }
    // Of 256 pixels at least 96 must be fully opaque, and the half-transparent ones may be at most
    // a fifth of those: 100 solid pixels allow 20 partial ones, not 21.
    QVERIFY2(
        solid >= 96 && partial * 5 <= solid && darkest < 110,
        qPrintable(QStringLiteral("%1 solid, %2 partial, darkest %3").arg(solid).arg(partial).arg(darkest)));
}

void TestConfigureDialog::optionsLoadAndCommit_data()
{
    QTest::addColumn<int>("tileMode");
    QTest::addColumn<int>("flags"); // OnTop, ToolOn and AutoRun alike
    QTest::addColumn<float>("powVer");
    QTest::addColumn<QString>("autoRunWhere");
    QTest::addColumn<QString>("target");
    // Here -1 means that none of the three tiling options is checked.
    QTest::addColumn<int>("shownTiling");
    QTest::addColumn<bool>("shownChecked");
    QTest::addColumn<QString>("shownVersion");
    QTest::addColumn<QString>("shownPath");
    QTest::addColumn<int>("flagsAfterOk");
    QTest::addColumn<float>("powVerAfterOk");

    const QString defaultPath = ConfigureDialog::defaultAutoRunPath();
    QTest::newRow("in range") << 2 << 1 << 2123.0f << "/usr/bin/chat"
                              << "mIRC32" << 2 << true << "Ver(0)"
                              << "/usr/bin/chat" << 1 << 2123.0f;
    // A version of 99 selects the second version option and comes back from OK unchanged.
    QTest::newRow("cleared") << 0 << 0 << 99.0f << "/opt/x"
                             << "PowWow" << 0 << false << "Ver(1)"
                             << "/opt/x" << 0 << 99.0f;
    // Values the controls cannot show are treated in two ways. Tiling 7 checks no option and is
    // left at 7 by OK, whereas flags of 2 show as unchecked and become 0, and version 5 shows as
    // the first option and becomes 2123.
    QTest::newRow("out of range, no path, no target")
        << 7 << 2 << 5.0f << ""
        << "??" << -1 << false << "Ver(0)" << defaultPath << 0 << 2123.0f;
    // A flag of -1 is not taken as set, although it is nonzero. A blank path shows the default
    // path, and OK then stores that default.
    QTest::newRow("negative") << -1 << -1 << 2123.0f << ""
                              << "" << -1 << false << "Ver(0)" << defaultPath << 0 << 2123.0f;
}

void TestConfigureDialog::optionsLoadAndCommit()
{
    QFETCH(int, tileMode);
    QFETCH(int, flags);
    QFETCH(float, powVer);
    QFETCH(QString, autoRunWhere);
    QFETCH(QString, target);
    QFETCH(int, shownTiling);
    QFETCH(bool, shownChecked);
    QFETCH(QString, shownVersion);
    QFETCH(QString, shownPath);
    QFETCH(int, flagsAfterOk);
    QFETCH(float, powVerAfterOk);

    m_settings.TileMode = qint16(tileMode);
    m_settings.OnTop = m_settings.ToolOn = m_settings.AutoRun = qint16(flags);
    m_settings.PowVer = powVer;
    m_settings.AutoRunWhere = autoRunWhere;
    m_settings.Target = target;
    auto dialog = makeDialog();

    for (int i = 0; i < 3; ++i) {
        auto *option = child<QRadioButton>(*dialog, qPrintable(QStringLiteral("TileM(%1)").arg(i)));
        // When shownTiling is -1 the comparison is false for all three, so each option has to be
        // unchecked.
        QCOMPARE(option->isChecked(), i == shownTiling);
    }
    for (const char *box : {"AOT", "ShowTool", "RunPow"})
        QCOMPARE(child<QCheckBox>(*dialog, box)->isChecked(), shownChecked);
    QVERIFY(child<QRadioButton>(*dialog, qPrintable(shownVersion))->isChecked());
    QCOMPARE(child<QLineEdit>(*dialog, "WherePow")->text(), shownPath);
    auto *targ = child<QComboBox>(*dialog, "Targ");
    QCOMPARE(targ->currentText(), target);
    // No windows were scripted, so the list holds just the three known titles, whatever the target
    // text is.
    QCOMPARE(targ->count(), 3);
    QCOMPARE(targ->itemText(1), QStringLiteral("PowWow [Personal Communicator]"));

    QTest::mouseClick(child<QPushButton>(*dialog, "Command1"), Qt::LeftButton);
    QCOMPARE(dialog->result(), int(QDialog::Accepted));
    // OK writes a tiling only if an option is checked; otherwise the old value has to survive, as
    // the 7 and the -1 do.
    QCOMPARE(int(m_settings.TileMode), shownTiling >= 0 ? shownTiling : tileMode);
    QCOMPARE(int(m_settings.OnTop), flagsAfterOk);
    QCOMPARE(int(m_settings.ToolOn), flagsAfterOk);
    QCOMPARE(int(m_settings.AutoRun), flagsAfterOk);
    QCOMPARE(m_settings.PowVer, powVerAfterOk);
    QCOMPARE(m_settings.AutoRunWhere, shownPath);
    QCOMPARE(m_settings.Target, target);
}

void TestConfigureDialog::targetListsTheWindowsOpenNow()
{
    // Not among the known titles or the open windows, to show that the box keeps a text its list
    // does not offer.
    m_settings.Target = QStringLiteral("typed by hand");
    m_windows.add("Some Chat - room");
    m_windows.add("PowWow"); // a known title is listed once
    m_windows.add("");
    m_windows.add("a terminal");
    auto dialog = makeDialog();
    dialog->show();
    auto *targ = child<QComboBox>(*dialog, "Targ");
    auto items = [targ] {
        QStringList list;
        for (int i = 0; i < targ->count(); ++i)
            list << targ->itemText(i);
        return list;
    };
    const QStringList known{"PowWow", "PowWow [Personal Communicator]", "mIRC32"};
    // The known titles come first, in their fixed order. The open windows follow sorted without
    // regard to case: by character code the capital S would come before the small a. The empty
    // title and the second PowWow are left out.
    QCOMPARE(items(), known + QStringList({"a terminal", "Some Chat - room"}));
    QCOMPARE(targ->currentText(), QStringLiteral("typed by hand"));

    // Opening the list reads the windows again; what was typed stays.
    m_windows.windows.clear();
    m_windows.add("Opened later");
    targ->setEditText("still typing");
    targ->showPopup();
    // The closed window titles are gone too, so the list is rebuilt when it opens, not merely
    // extended.
    QCOMPARE(items(), known + QStringList{"Opened later"});
    QCOMPARE(targ->currentText(), QStringLiteral("still typing"));
    targ->hidePopup();

    // A window picked from the list is the target after OK.
    targ->setCurrentIndex(3);
    // Index 3 is the first line after the three known titles, here the window opened later.
    QTest::mouseClick(child<QPushButton>(*dialog, "Command1"), Qt::LeftButton);
    QCOMPARE(m_settings.Target, QStringLiteral("Opened later"));
}

namespace {

QStringList itemsOf(const QComboBox *box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Goes through the lines in list order, so the expected values in the tests have to name the
// marked lines in that order too.
QStringList markedOf(const brindle::config::TargetBox *box)
{
    QStringList marked;
    for (int i = 0; i < box->count(); ++i)
        if (box->isMarked(i))
            marked << box->itemText(i);
    return marked;
}

} // namespace

void TestConfigureDialog::pickerShowsTheWindowsTheTargetNames_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("marked");
    QTest::addColumn<QString>("says");
    const int exact = int(MatchMode::Exact), contains = int(MatchMode::Contains);
    const int pattern = int(MatchMode::Pattern), application = int(MatchMode::Application);
    QTest::newRow("exact") << exact << "#general - Chat" << QStringList{"#general - Chat"} << "1 open window";
    // The same titles serve all rows: contained text finds both channel windows, while the exact
    // title above finds only the one without the counter in front.
    QTest::newRow("contains") << contains << "#general"
                              << QStringList{"#general - Chat", "(3) #general - Chat"} << "2 open windows";
    // The pattern asks for a bracketed number at the very start, which only the title beginning
    // with (3) has.
    QTest::newRow("pattern") << pattern << "^\\(\\d+\\)" << QStringList{"(3) #general - Chat"}
                             << "1 open window";
    // The bracket opens a group that is never closed, so this is no valid expression. The box has
    // to say so instead of reporting that no window is open.
    QTest::newRow("invalid pattern") << pattern << "(3" << QStringList{} << "Invalid pattern";
    QTest::newRow("a known title not open") << exact << "PowWow" << QStringList{} << "No open window";
    // The count is of windows, not of lines: the single line chat is marked, and two windows
    // belong to it. The capitals show that case is ignored here.
    QTest::newRow("application, in any case")
        << application << "CHAT" << QStringList{"chat"} << "2 open windows";
}

// The list under the target marks the open windows that the text names in the chosen
// way, and says how many there are; never this program's own (the window system leaves
// them out). As an application, the list offers the applications open.
void TestConfigureDialog::pickerShowsTheWindowsTheTargetNames()
{
    QFETCH(int, mode);
    QFETCH(QString, target);
    QFETCH(QStringList, marked);
    QFETCH(QString, says);
    // add() returns what the windows container is indexed with, so the application can be attached
    // to the window just added.
    const auto add = [&](const char *title, const char *app) {
        m_windows.windows[m_windows.add(title)].appIds = {app};
    };
    add("#general - Chat", "chat");
    add("(3) #general - Chat", "chat");
    add("Notes", "notes");
    m_settings.Target = target;
    m_settings.TargetMatch = MatchMode(mode);
    auto dialog = makeDialog();
    dialog->show();
    auto *targ = child<brindle::config::TargetBox>(*dialog, "Targ");

    QCOMPARE(child<QComboBox>(*dialog, "TargMode")->currentData().toInt(), mode);
    QCOMPARE(targ->currentText(), target);
    // By application, the known titles are not offered and each application appears once, even
    // with two windows. In the other ways the three known titles come first and are skipped here,
    // since they are not under test.
    if (MatchMode(mode) == MatchMode::Application)
        QCOMPARE(itemsOf(targ), (QStringList{"chat", "notes"}));
    else
        QCOMPARE(itemsOf(targ).mid(3), (QStringList{"#general - Chat", "(3) #general - Chat", "Notes"}));
    QCOMPARE(markedOf(targ), marked);
    QCOMPARE(child<QLabel>(*dialog, "TargMatches")->text(), says);

    QTest::mouseClick(child<QPushButton>(*dialog, "Command1"), Qt::LeftButton);
    // OK stores text and way of matching as they are, even for an invalid pattern or for a target
    // with no window open.
    QCOMPARE(m_settings.Target, target);
    QCOMPARE(int(m_settings.TargetMatch), mode);
}

void TestConfigureDialog::pickerFollowsTheTextAndTheWindowsLive()
{
    m_windows.add("#general - Chat");
    // Kept so that this window's title can be changed later in the test.
    const auto notes = m_windows.add("Notes");
    auto dialog = makeDialog();
    dialog->show();
    auto *targ = child<brindle::config::TargetBox>(*dialog, "Targ");
    auto *mode = child<QComboBox>(*dialog, "TargMode");
    auto *says = child<QLabel>(*dialog, "TargMatches");
    // Nothing set a way of matching, so this is the default of fresh settings.
    QCOMPARE(mode->currentData().toInt(), int(MatchMode::Exact));

    // Typed: what it names changes at once.
    targ->setEditText("#general");
    // As an exact title, the text would have to be the whole of "#general - Chat", so the
    // beginning alone marks nothing.
    QCOMPARE(markedOf(targ), QStringList{});
    QCOMPARE(says->text(), QStringLiteral("No open window"));
    mode->setCurrentIndex(mode->findData(int(MatchMode::Contains)));
    QCOMPARE(markedOf(targ), QStringList{"#general - Chat"});
    targ->setEditText("#gener(");
    // As contained text the open bracket is an ordinary character that no title has. The same text
    // becomes an error only when the way is switched to pattern, which shows that the switch alone
    // causes a new evaluation.
    QCOMPARE(says->text(), QStringLiteral("No open window"));
    mode->setCurrentIndex(mode->findData(int(MatchMode::Pattern)));
    QCOMPARE(says->text(), QStringLiteral("Invalid pattern"));
    QVERIFY(!says->toolTip().isEmpty());
    targ->setEditText("#gener");
    // A pattern need not cover the whole title: this one matches just the beginning of the channel
    // window's.
    QCOMPARE(says->text(), QStringLiteral("1 open window"));

    // A window whose title changes is seen when the list is opened.
    m_windows.windows[notes].title = "(1) #general - Notes";
    // The renamed window now contains the typed text, but the change sends no signal. Opening the
    // list is what makes the dialog read the titles again.
    targ->showPopup();
    QCOMPARE(markedOf(targ), (QStringList{"#general - Chat", "(1) #general - Notes"}));
    QCOMPARE(says->text(), QStringLiteral("2 open windows"));
    targ->hidePopup();
}

void TestConfigureDialog::okWritesStoreAtOnceAndOptionsOnlyInMemory()
{
    // Cap4 is the fifth macro's key. The test ends with four macros, so OK writes Cap0 to Cap3 and
    // has to leave this one as it is.
    store().save("Buttons", "Cap4", "kept beyond the end");
    store().sync();
    auto dialog = makeDialog();
    child<QLineEdit>(*dialog, "PInf(1)")->setText("Other, with comma");
    child<QComboBox>(*dialog, "Targ")->setEditText("xterm");
    child<QRadioButton>(*dialog, "Ver(1)")->setChecked(true);
    child<QRadioButton>(*dialog, "TileM(1)")->setChecked(true);
    child<QCheckBox>(*dialog, "AOT")->setChecked(true);
    auto *list = child<QListWidget>(*dialog, "MacList");
    list->setCurrentRow(4);
    QTest::mouseClick(child<QPushButton>(*dialog, "AddMac(1)"), Qt::LeftButton); // 4 macros left
    // Selecting the first macro again matters: the text typed next goes into whichever macro is
    // selected.
    list->setCurrentRow(0);
    // Equals sign, semicolon, quotes, backslash and a trailing space all mean something in a
    // settings file or are easily lost there, so the text has to come back from the file exactly.
    child<QLineEdit>(*dialog, "Text(1)")->setText("a=b; \"c\" \\d ");

    QTest::mouseClick(child<QPushButton>(*dialog, "Command1"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());

    // What OK writes is on disk already: a second reader of the same file sees it.
    SettingsStore reader(store().fileName());
    QCOMPARE(reader.get("Personal", "Sex", "?"), QStringLiteral("Other, with comma"));
    // The name was never touched. OK writes all bio fields, defaults included, not only the edited
    // ones.
    QCOMPARE(reader.get("Personal", "Name", "?"), QStringLiteral("Bob"));
    QCOMPARE(reader.get("Buttons", "Number", "?"), QStringLiteral("4"));
    QCOMPARE(reader.get("Buttons", "Cap0", "?"), QStringLiteral("C1"));
    QCOMPARE(reader.get("Buttons", "Text0", "?"), QStringLiteral("a=b; \"c\" \\d "));
    QCOMPARE(reader.get("Buttons", "Cap3", "?"), QStringLiteral("C4"));
    QCOMPARE(reader.get("Buttons", "Cap4", "?"), QStringLiteral("kept beyond the end"));
    // Together with the kept Cap4 this shows that nothing is written past the last macro: its
    // caption was not overwritten, and no text was added beside it.
    QVERIFY(!reader.contains("Buttons", "Text4"));
    // Options go no further than the settings in memory on OK, so none of their keys may turn up
    // in the file.
    for (const char *key : {"Target", "PowVer", "AutoRun", "AutoRunWhere"})
        QVERIFY2(!reader.contains("Other", key), key);
    for (const char *key : {"TileMode", "OnTop", "ToolOn"})
        QVERIFY2(!reader.contains("Window", key), key);

    QCOMPARE(int(m_settings.Number), 4);
    QCOMPARE(m_settings.Target, QStringLiteral("xterm"));
    // The second version option stands for 99, the value the load test gives it too.
    QCOMPARE(m_settings.PowVer, 99.0f);
    QCOMPARE(int(m_settings.TileMode), 1);
    QCOMPARE(int(m_settings.OnTop), 1);
}

void TestConfigureDialog::closeBoxKeepsOptionsAndBioButMacroEdits()
{
    {
        // The inner block destroys the dialog before the checks, so anything its destructor might
        // write would be noticed as well.
        auto dialog = makeDialog();
        dialog->show();
        child<QLineEdit>(*dialog, "PInf(0)")->setText("Alice");
        child<QComboBox>(*dialog, "Targ")->setEditText("xterm");
        child<QCheckBox>(*dialog, "AOT")->setChecked(true);
        child<QLineEdit>(*dialog, "Text(0)")->setText("edited");
        QTest::mouseClick(child<QPushButton>(*dialog, "AddMac(0)"), Qt::LeftButton);
        QVERIFY(dialog->close());
        QCOMPARE(dialog->result(), int(QDialog::Rejected));
    }
    QCOMPARE(m_settings.Target, QStringLiteral("PowWow"));
    QCOMPARE(int(m_settings.OnTop), 0);
    // The added macro is in the table at position 6, but the count was not committed and stays 5.
    // The next dialog therefore lists five lines.
    QCOMPARE(int(m_settings.Number), 5);
    // Macro edits go into the table as they are typed, and closing does not take them back.
    QCOMPARE(m_table.at(1).caption, QStringLiteral("edited"));
    QCOMPARE(m_table.at(6), (Macro{"(New)", ""}));
    QVERIFY(!store().contains("Personal", "Name"));
    QVERIFY(!store().contains("Buttons", "Number"));

    auto again = makeDialog();
    // Alice reached neither the store nor any shared state, so the default name is back.
    QCOMPARE(child<QLineEdit>(*again, "PInf(0)")->text(), QStringLiteral("Bob"));
    QCOMPARE(child<QComboBox>(*again, "Targ")->currentText(), QStringLiteral("PowWow"));
    QCOMPARE(child<QListWidget>(*again, "MacList")->count(), 5);
}

void TestConfigureDialog::noMacrosOpensWithOneEmptyLine()
{
    // The table still holds C1 at position 1, so the empty line shows that the dialog goes by the
    // count and not by what is left in the table.
    m_settings.Number = 0;
    auto dialog = makeDialog();
    auto *list = child<QListWidget>(*dialog, "MacList");
    QCOMPARE(list->count(), 1);
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(child<QLineEdit>(*dialog, "Text(0)")->text(), QString());
    QTest::mouseClick(child<QPushButton>(*dialog, "Command1"), Qt::LeftButton);
    // The empty line counts as a macro: OK raises the count from 0 to 1 and saves it with an empty
    // caption. The fallback "?" would tell if the key had not been written.
    QCOMPARE(int(m_settings.Number), 1);
    QCOMPARE(store().get("Buttons", "Cap0", "?"), QString());
}

void TestConfigureDialog::chosenMacroShowsInBothBoxes()
{
    auto dialog = makeDialog();
    dialog->show();
    // Keyboard focus is given only within an active window, so the focus checks below need this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *list = child<QListWidget>(*dialog, "MacList");
    auto *caption = child<QLineEdit>(*dialog, "Text(0)");
    QCOMPARE(caption->text(), QStringLiteral("C1"));
    QCOMPARE(child<QLineEdit>(*dialog, "Text(1)")->text(), QStringLiteral("T1"));

    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(caption->text(), QStringLiteral("C3"));
    QCOMPARE(child<QLineEdit>(*dialog, "Text(1)")->text(), QStringLiteral("T3"));
    // Checked repeatedly for a while, because the focus may move only after the click has been
    // handled.
    QTRY_COMPARE(QApplication::focusWidget(), caption);
    QCOMPARE(caption->selectedText(), QStringLiteral("C3"));

    // The selection cannot be cleared.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::ControlModifier,
                      list->visualItemRect(list->item(2)).center());
    // A click with Ctrl normally deselects a selected line. The edit boxes need a selected macro
    // at all times, so here it must change nothing.
    QCOMPARE(list->selectedItems().size(), 1);
    QCOMPARE(list->currentRow(), 2);
}

void TestConfigureDialog::firstTabAgainShowsFirstMacro()
{
    auto dialog = makeDialog();
    dialog->show();
    auto *tabs = child<QTabWidget>(*dialog, "TabStrip1");
    auto *list = child<QListWidget>(*dialog, "MacList");
    auto *caption = child<QLineEdit>(*dialog, "Text(0)");

    // Away from the first macro, so that the jump back to it can be seen.
    list->setCurrentRow(4);
    QCOMPARE(caption->text(), QStringLiteral("C5"));
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(2).center());
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(caption->text(), QStringLiteral("C1"));

    // Also when the macro page is in front already.
    list->setCurrentRow(4);
    // QTabWidget reports a change of page only when the page differs, so clicking the tab already
    // in front has to be handled by the click itself.
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(0).center());
    QCOMPARE(list->currentRow(), 0);
    QCOMPARE(child<QLineEdit>(*dialog, "Text(1)")->text(), QStringLiteral("T1"));
}

void TestConfigureDialog::bioTabFocusesNameWithTextSelected()
{
    auto dialog = makeDialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog.get()));
    auto *tabs = child<QTabWidget>(*dialog, "TabStrip1");
    auto *name = child<QLineEdit>(*dialog, "PInf(0)");
    QTest::mouseClick(tabs->tabBar(), Qt::LeftButton, {}, tabs->tabBar()->tabRect(1).center());
    // The default name comes up selected, so that typing replaces it.
    QTRY_COMPARE(QApplication::focusWidget(), name);
    QCOMPARE(name->selectedText(), QStringLiteral("Bob"));

    // Moving into another field by the program selects its text too.
    auto *age = child<QLineEdit>(*dialog, "PInf(2)");
    // QLineEdit selects its text by itself when reached with Tab or a shortcut, but not for this
    // reason. The selection checked below therefore has to come from the dialog.
    age->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), age);
    QCOMPARE(age->selectedText(), QStringLiteral("16"));
}

void TestConfigureDialog::bioFieldsStopAt33Characters()
{
    auto dialog = makeDialog();
    auto *hobby = child<QLineEdit>(*dialog, "PInf(5)");
    // The default text would use up part of the 33 characters, so the field is emptied first; of
    // the 40 typed, the last 7 are dropped.
    hobby->clear();
    QTest::keyClicks(hobby, QString(40, QLatin1Char('x')));
    QCOMPARE(hobby->text(), QString(33, QLatin1Char('x')));
}

// As drawn: the bottom of a label's letters and of its box's letters on one row, for the
// labels without descenders.
void TestConfigureDialog::bioLabelsReadOnTheLineOfTheirBoxes()
{
    auto dialog = makeDialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    // ChooseTab() counts from 1 and the page names from 0, so tab 2 is the page Picture1(1).
    dialog->ChooseTab(2);
    QWidget *page = child<QWidget>(*dialog, "Picture1(1)");
    for (int k : {0, 1, 4, 5}) {
        auto *box = child<QLineEdit>(*dialog, qPrintable(QStringLiteral("PInf(%1)").arg(k)));
        box->setText(QStringLiteral("HHxH"));
        // A selection is drawn as a filled bar, and a focused box may show its cursor. Either
        // could count as dark pixels below the letters, so the text is deselected and the focus
        // moved to the dialog.
        box->deselect();
    }
    dialog->setFocus();
    const QImage image = page->grab().toImage();
    for (int k : {0, 1, 4, 5}) {
        const auto *label = child<QLabel>(*dialog, qPrintable(QStringLiteral("Label2(%1)").arg(k)));
        const auto *box = child<QLineEdit>(*dialog, qPrintable(QStringLiteral("PInf(%1)").arg(k)));
        // geometry() is relative to the parent widget and the picture is of the page, so the two
        // fit only while labels and boxes lie directly on the page.
        const int labelLine = lowestInk(image, label->geometry());
        // Four pixels are taken off each side, because the box's bottom border would otherwise be
        // found as the lowest ink.
        const int boxLine = lowestInk(image, box->geometry().adjusted(4, 4, -4, -4));
        // A -1 from both sides would count as equal rows below, so finding no letters at all has
        // to fail first.
        QVERIFY2(labelLine >= 0 && boxLine >= 0, qPrintable(label->text()));
        QVERIFY2(std::abs(labelLine - boxLine) <= 1,
                 qPrintable(QStringLiteral("%1: label on row %2, box on row %3")
                                .arg(label->text())
                                .arg(labelLine)
                                .arg(boxLine)));
    }
}

// As drawn: the Tiling frame's border runs through its caption, so that it encloses the
// frame's whole height, not only what lies below the caption.
void TestConfigureDialog::tilingFrameEnclosesItsHeight()
{
    auto dialog = makeDialog();
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));
    dialog->ChooseTab(3);
    auto *frame = child<QGroupBox>(*dialog, "Frame1");
    const QImage image = frame->grab().toImage();
    const int x = frame->width() - 8; // right of the caption and of every option
    // The border is looked for as a step of more than 12 grey levels below this colour, which
    // avoids a fixed grey that only one style would meet.
    const int background = qGray(image.pixel(x, 0));
    int top = -1;
    for (int y = 0; y < image.height() && top < 0; ++y)
        if (qGray(image.pixel(x, y)) < background - 12)
            top = y;
    // A border drawn beneath the caption would be met only at or below the font's height, so a
    // smaller row means that it runs level with the caption.
    QVERIFY2(top >= 0 && top < frame->fontMetrics().height(),
             qPrintable(QStringLiteral("border on row %1, the caption %2 high")
                            .arg(top)
                            .arg(frame->fontMetrics().height())));
}

void TestConfigureDialog::liveEditOfCaptionChangesListLine()
{
    auto dialog = makeDialog();
    auto *list = child<QListWidget>(*dialog, "MacList");
    list->setCurrentRow(1);
    auto *caption = child<QLineEdit>(*dialog, "Text(0)");
    auto *text = child<QLineEdit>(*dialog, "Text(1)");
    // With everything selected the first key replaces the old caption; otherwise the letters would
    // be added to C2.
    caption->selectAll();
    QTest::keyClicks(caption, "Hi");
    QCOMPARE(list->item(1)->text(), QStringLiteral("Hi"));
    QCOMPARE(m_table.at(2).caption, QStringLiteral("Hi"));

    text->clear();
    QTest::keyClicks(text, "Hello^there");
    // The caret is stored as typed. Only the caption feeds the list, so its line has to stay Hi.
    QCOMPARE(m_table.at(2).text, QStringLiteral("Hello^there"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Hi"));

    caption->clear();
    // An emptied caption is accepted in the table and in the list; it does not remove the macro or
    // bring back the old name.
    QCOMPARE(m_table.at(2).caption, QString());
    QCOMPARE(list->item(1)->text(), QString());
}

void TestConfigureDialog::moveButtonsAndArrowsSwapAndBeepAtEnds()
{
    // Positions 4 and 5 of the table stay filled, so moving down from the third line must stop at
    // the count and not at the end of the filled positions.
    m_settings.Number = 3;
    auto dialog = makeDialog();
    dialog->show();
    auto *list = child<QListWidget>(*dialog, "MacList");
    auto *caption = child<QLineEdit>(*dialog, "Text(0)");
    const auto lines = [list] {
        QStringList result;
        for (int i = 0; i < list->count(); ++i)
            result << list->item(i)->text();
        return result;
    };

    // The first line is selected on opening, so there is nowhere to move up to: one beep and an
    // unchanged order.
    QTest::mouseClick(child<QPushButton>(*dialog, "MoveMac(0)"), Qt::LeftButton);
    QCOMPARE(m_ask.beeps, 1);
    QCOMPARE(lines(), (QStringList{"C1", "C2", "C3"}));

    QTest::mouseClick(child<QPushButton>(*dialog, "MoveMac(1)"), Qt::LeftButton);
    QCOMPARE(lines(), (QStringList{"C2", "C1", "C3"}));
    // Caption and text move together, in the table as well as in the list.
    QCOMPARE(m_table.at(1), (Macro{"C2", "T2"}));
    QCOMPARE(m_table.at(2), (Macro{"C1", "T1"}));
    // The selection follows the moved macro and not the line, so that pressing again carries the
    // same macro further: C1 goes from row 0 to row 1 and then to row 2.
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(caption->text(), QStringLiteral("C1"));

    // The arrow pictures are labels, not buttons, yet a click on one has to do the same as the
    // button, including the beep at the end.
    auto *downArrow = child<QLabel>(*dialog, "MoveMacPic(1)");
    QTest::mouseClick(downArrow, Qt::LeftButton);
    QCOMPARE(lines(), (QStringList{"C2", "C3", "C1"}));
    QCOMPARE(list->currentRow(), 2);
    QTest::mouseClick(downArrow, Qt::LeftButton);
    QCOMPARE(m_ask.beeps, 2);
    QCOMPARE(lines(), (QStringList{"C2", "C3", "C1"}));

    QTest::mouseClick(child<QLabel>(*dialog, "MoveMacPic(0)"), Qt::LeftButton);
    QCOMPARE(lines(), (QStringList{"C2", "C1", "C3"}));
    QCOMPARE(m_table.at(3), (Macro{"C3", "T3"}));
    QCOMPARE(list->currentRow(), 1);
}

// The line breaks box shows the selected macro's choice, and a choice goes into that
// macro at once, moves with it and is new for a new one. OK writes only what changed.
void TestConfigureDialog::lineBreaksFollowTheirMacro()
{
    m_table.at(3).breaks = LineBreaks::OneMessage;
    auto dialog = makeDialog();
    dialog->show();
    auto *list = child<QListWidget>(*dialog, "MacList");
    auto *breaks = child<QComboBox>(*dialog, "LineBreaks");
    // The first macro was left alone, so this is the default choice, while the third shows the one
    // set above.
    QCOMPARE(breaks->currentText(), QStringLiteral("Enter"));
    list->setCurrentRow(2);
    QCOMPARE(breaks->currentText(), QStringLiteral("Shift+Enter"));

    // Chosen as a user does, with the keys.
    list->setCurrentRow(0);
    QTest::keyClick(breaks, Qt::Key_Down);
    QCOMPARE(breaks->currentText(), QStringLiteral("Shift+Enter"));
    QCOMPARE(m_table.at(1).breaks, LineBreaks::OneMessage);
    list->setCurrentRow(2);
    QTest::keyClick(breaks, Qt::Key_Up);
    // The third macro changed and the first kept its choice, so the box writes to the selected
    // macro only.
    QCOMPARE(m_table.at(3).breaks, LineBreaks::EachLine);
    QCOMPARE(m_table.at(1).breaks, LineBreaks::OneMessage);

    list->setCurrentRow(0);
    QTest::mouseClick(child<QPushButton>(*dialog, "MoveMac(1)"), Qt::LeftButton);
    // The first macro's choice went with it to position 2, the other macro brought its own to
    // position 1, and the box still shows the moved one.
    QCOMPARE(m_table.at(2).breaks, LineBreaks::OneMessage);
    QCOMPARE(m_table.at(1).breaks, LineBreaks::EachLine);
    QCOMPARE(breaks->currentText(), QStringLiteral("Shift+Enter"));
    list->setCurrentRow(0);
    QCOMPARE(breaks->currentText(), QStringLiteral("Enter"));

    m_table.at(6).breaks = LineBreaks::OneMessage; // left over from a removed macro
    QTest::mouseClick(child<QPushButton>(*dialog, "AddMac(0)"), Qt::LeftButton);
    // Adding has to set the whole position anew. Filling in just caption and text would let the
    // old choice come through.
    QCOMPARE(m_table.at(6).breaks, LineBreaks::EachLine);
    QCOMPARE(breaks->currentText(), QStringLiteral("Enter"));

    QTest::mouseClick(child<QPushButton>(*dialog, "Command1"), Qt::LeftButton);
    SettingsStore reader(store().fileName());
    QStringList written;
    // Goes through the full capacity, not just the macros in use, so a key written for any
    // position would be found.
    for (int p = 1; p <= MacroTable::Capacity; ++p)
        if (const QString key = QStringLiteral("LineBreaks%1").arg(p - 1); reader.contains("Buttons", key))
            written << key + u'=' + reader.get("Buttons", key, "");
    // Position 2 is saved under the number 1. The other macros have the default choice, and no key
    // is written for them, not even for the third, which was changed back to it.
    QCOMPARE(written, QStringList{"LineBreaks1=message"});
}

void TestConfigureDialog::addMacroAndCapacity()
{
    // One below the limit, so that a single click fills the table and reaches the case where
    // adding has to stop. The positions after the fifth are blank.
    m_settings.Number = MacroTable::Capacity - 1;
    auto dialog = makeDialog();
    auto *list = child<QListWidget>(*dialog, "MacList");
    auto *add = child<QPushButton>(*dialog, "AddMac(0)");
    QVERIFY(add->isEnabled());
    QTest::mouseClick(add, Qt::LeftButton);
    QCOMPARE(list->count(), MacroTable::Capacity);
    QCOMPARE(list->currentRow(), MacroTable::Capacity - 1);
    QCOMPARE(list->item(MacroTable::Capacity - 1)->text(), QStringLiteral("(New)"));
    // The new macro is selected at once, so both boxes already show it and can be filled in.
    QCOMPARE(child<QLineEdit>(*dialog, "Text(0)")->text(), QStringLiteral("(New)"));
    QCOMPARE(child<QLineEdit>(*dialog, "Text(1)")->text(), QString());
    QCOMPARE(m_table.at(MacroTable::Capacity), (Macro{"(New)", ""}));

    QVERIFY(!add->isEnabled());
    // Removing one makes room again, and the button has to notice this without the dialog being
    // reopened.
    QTest::mouseClick(child<QPushButton>(*dialog, "AddMac(1)"), Qt::LeftButton);
    QVERIFY(add->isEnabled());
}

void TestConfigureDialog::removeKeepsSelectionInPlace()
{
    auto dialog = makeDialog();
    auto *list = child<QListWidget>(*dialog, "MacList");
    auto *remove = child<QPushButton>(*dialog, "AddMac(1)");
    list->setCurrentRow(1);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(list->count(), 4);
    // From C1 to C5 the second goes, leaving C1, C3, C4, C5. The row number stays at 1, so the
    // selection now rests on C3, the macro that moved up.
    QCOMPARE(list->currentRow(), 1);
    QCOMPARE(list->item(1)->text(), QStringLiteral("C3"));
    QCOMPARE(child<QLineEdit>(*dialog, "Text(1)")->text(), QStringLiteral("T3"));

    list->setCurrentRow(3);
    QTest::mouseClick(remove, Qt::LeftButton);
    QCOMPARE(list->count(), 3);
    // The last line has no successor to take its place, so the selection falls back to the new
    // last row, 2, which holds C4.
    QCOMPARE(list->currentRow(), 2);
    QCOMPARE(child<QLineEdit>(*dialog, "Text(0)")->text(), QStringLiteral("C4"));
    // Removing moves the later macros up but does not blank the position that falls free at the
    // end, so code reading the table has to respect the count.
    QCOMPARE(m_table.at(5), (Macro{"C5", "T5"}));
}

void TestConfigureDialog::removeOnlyMacroShowsMessage()
{
    m_settings.Number = 1;
    auto dialog = makeDialog();
    QTest::mouseClick(child<QPushButton>(*dialog, "AddMac(1)"), Qt::LeftButton);
    // Line and macro both stay, because the dialog relies on having at least one macro to select.
    QCOMPARE(m_ask.messages.size(), 1);
    QCOMPARE(m_ask.messages[0],
             QStringLiteral(
                 "At least one Macro is needed!!\n\nIf you were trying to delete Brindle then you should "
                 "know that this ain't really the right way!! heh heh "));
    QCOMPARE(child<QListWidget>(*dialog, "MacList")->count(), 1);
    QCOMPARE(m_table.at(1), (Macro{"C1", "T1"}));
}

void TestConfigureDialog::fileAndBrowseFillTheirBoxes()
{
    auto dialog = makeDialog();
    child<QListWidget>(*dialog, "MacList")->setCurrentRow(2);
    auto *file = child<QPushButton>(*dialog, "Command2");

    // No answer has been set yet, which plays the part of a cancelled file box; the macro's text
    // must remain.
    QTest::mouseClick(file, Qt::LeftButton); // cancelled
    QCOMPARE(m_table.at(3).text, QStringLiteral("T3"));

    m_ask.fileAnswer = QStringLiteral("/home/me/my notes.txt");
    QTest::mouseClick(file, Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(*dialog, "Text(1)")->text(), QStringLiteral("FILE:/home/me/my notes.txt"));
    // The prefix marks the text as a file to send. It goes into the table at once, like typed
    // text, even though it was set by the program.
    QCOMPARE(m_table.at(3).text, QStringLiteral("FILE:/home/me/my notes.txt"));
    // The cancelled request was recorded as well, so the second one is at index 1 and the next at
    // index 2.
    QCOMPARE(m_ask.files.size(), 2);
    QCOMPARE(m_ask.files[1], QStringLiteral("Assign file to macro|Text Files (*.txt)"));

    m_ask.fileAnswer = QStringLiteral("/usr/bin/pidgin");
    QTest::mouseClick(child<QPushButton>(*dialog, "Browse"), Qt::LeftButton);
    QCOMPARE(child<QLineEdit>(*dialog, "WherePow")->text(), QStringLiteral("/usr/bin/pidgin"));
    QCOMPARE(m_ask.files[2].section(u'|', 0, 0), QStringLiteral("Which program do you want to AutoRun?"));
    // A record is the title, a bar and then the filters, which are separated by semicolons. Only
    // the first filter is compared here, so further ones may follow it.
    QCOMPARE(m_ask.files[2].section(u'|', 1).section(u';', 0, 0), QStringLiteral("Programs (*.exe)"));
}

// The chat's limits show as stored in their own box, reached from the Other page; what
// that box keeps reaches the settings only with Configure's OK.
void TestConfigureDialog::chatLimitsCommitOnlyWithOk_data()
{
    QTest::addColumn<bool>("limitsOk");
    QTest::addColumn<bool>("configureOk");
    QTest::addColumn<bool>("changed");

    // Both boxes have to be confirmed for a change to arrive; each of the other rows withholds one
    // of the two.
    QTest::newRow("OK, then OK") << true << true << true;
    QTest::newRow("OK, then the close box") << true << false << false;
    QTest::newRow("Cancel, then OK") << false << true << false;
}

void TestConfigureDialog::chatLimitsCommitOnlyWithOk()
{
    QFETCH(bool, limitsOk);
    QFETCH(bool, configureOk);
    QFETCH(bool, changed);

    m_settings.Limits.pace = true;
    m_settings.Limits.lines = 4;
    m_settings.Limits.seconds = 2;
    // A copy taken before the dialog exists, to compare with after each of the two steps.
    const brindle::core::ChatLimits before = m_settings.Limits;
    auto dialog = makeDialog();
    dialog->show();
    QString shown;
    bool sameFont = false; // the box reads like the dialog it comes from
    // The box is modal: it is answered from its own event loop once it shows.
    QTimer answer;
    // The click that opens the box does not return until the box is closed, so a timer looks for
    // it every 10 milliseconds from inside that loop.
    answer.setInterval(10);
    answer.callOnTimeout(dialog.get(), [&] {
        auto *limits = dialog->findChild<QDialog *>(QStringLiteral("ChatLimits"));
        // The timer may fire before the box has been created or shown; the next tick tries again.
        if (!limits || !limits->isVisible())
            return;
        // Stopped before answering, so that no later tick answers twice. The stopped timer is also
        // the proof, after the click returns, that the box did appear.
        answer.stop();
        auto *lines = limits->findChild<QSpinBox *>(QStringLiteral("PaceLines"));
        auto *seconds = limits->findChild<QSpinBox *>(QStringLiteral("PaceSeconds"));
        auto *split = limits->findChild<QCheckBox *>(QStringLiteral("Split"));
        auto *splitAt = limits->findChild<QSpinBox *>(QStringLiteral("SplitAt"));
        // The values are only collected here and compared later, because a failing QCOMPARE would
        // return from this lambda and not from the test. With 4 lines in 2 seconds and splitting
        // off, the result is "4/2 0 0".
        shown = QStringLiteral("%1/%2 %3 %4")
                    .arg(lines->value())
                    .arg(seconds->value())
                    .arg(split->isChecked())
                    .arg(splitAt->isEnabled());
        sameFont = limits->font() == dialog->font();
        // The changes are made even when Cancel follows, so that Cancel has something to discard.
        lines->setValue(3);
        split->setChecked(true);
        splitAt->setValue(400);
        QTest::mouseClick(limits->findChild<QPushButton *>(limitsOk ? QStringLiteral("ChatLimitsOK")
                                                                    : QStringLiteral("ChatLimitsCancel")),
                          Qt::LeftButton);
    });
    answer.start();
    QTest::mouseClick(child<QPushButton>(*dialog, "Limits"), Qt::LeftButton);
    QVERIFY(!answer.isActive());
    QCOMPARE(shown, QStringLiteral("4/2 0 0"));
    QVERIFY(sameFont);
    // Even after the inner OK the settings are untouched; the dialog holds the new limits until it
    // is confirmed itself.
    QCOMPARE(m_settings.Limits, before);

    if (configureOk)
        dialog->CommitConfiguration();
    else
        QVERIFY(dialog->close());

    brindle::core::ChatLimits expected = before;
    if (changed) {
        // Pacing and its seconds were not changed in the box and have to come through with their
        // old values.
        expected.lines = 3;
        expected.split = true;
        expected.splitAt = 400;
    }
    QCOMPARE(m_settings.Limits, expected);
}

// The pages are laid out for the font they are shown in, the dialog's, even when the
// application's font is far smaller: no option or check box comes out shorter than its text.
void TestConfigureDialog::pagesFitTheDialogsFontWhateverTheApplications()
{
    const QFont before = QApplication::font();
    QFont tiny = before;
    tiny.setPointSizeF(4);
    QApplication::setFont(tiny);
    auto dialog = makeDialog();
    // The tiny font applies only while the dialog is being built, which is when a layout made for
    // the wrong font would be fixed. Putting it back here also keeps it from the other tests.
    QApplication::setFont(before);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog.get()));

    // Collected instead of checked one by one, so that a failure names every control that is cut
    // off, with its actual and wanted size.
    QStringList cut;
    for (const QAbstractButton *button : dialog->findChildren<QAbstractButton *>()) {
        if (!qobject_cast<const QCheckBox *>(button) && !qobject_cast<const QRadioButton *>(button))
            continue;
        // The size hint is what the control needs for its text in its current font; being smaller
        // in either direction means that something is cut off.
        if (button->height() < button->sizeHint().height() || button->width() < button->sizeHint().width())
            cut << QStringLiteral("%1 %2x%3, wants %4x%5")
                       .arg(button->text())
                       .arg(button->width())
                       .arg(button->height())
                       .arg(button->sizeHint().width())
                       .arg(button->sizeHint().height());
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
}

QTEST_MAIN(TestConfigureDialog)
#include "tst_configuredialog.moc"
