/*
 * Builds the three-page configuration window, loads the current options into it and writes them
 * back when OK is pressed. The personal texts go straight between the settings store and their
 * boxes; the other options come from the shared settings object, and the macros belong to the
 * macro page and the macro table. The constructor builds the pages, loads them and only then
 * connects the tab signals. Changes to the chat limits wait in m_chatLimits until
 * CommitConfiguration, which does the writing and then closes the window. The objects passed in
 * are held by reference and must outlive the dialog.
 */
#include "configuredialog.h"

#include "chatlimitsdialog.h"
#include "growtofit.h"
#include "macropage.h"
#include "targetpicker.h"
#include "ui/captiononborder.h"
#include "ui/selectallonfocus.h"
#include "ui/svgimage.h"

#include "core/appsettings.h"
#include "core/macrotable.h"
#include "core/prompts.h"
#include "core/settingsio.h"
#include "core/settingskeys.h"
#include "core/settingsstore.h"
#include "platform/windowsystem.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QStyleOptionGroupBox>
#include <QTabBar>
#include <QTabWidget>

namespace brindle::config {

namespace {

// Names a control like a member of an array: indexed("Ver", 1) gives "Ver(1)".
QString indexed(const char *name, int index)
{
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

QFont arial(double points, bool bold = false, bool italic = false)
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(points);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

QLabel *headingLabel(const QString &text, int index, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(indexed("Lab", index));
    label->setFont(arial(11.25, true, true));
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    return label;
}

// Where a text box draws the baseline of its text, from its top: in the middle of the room
// its frame and margins leave, as the box itself centres a line.
int TextBaseline(const QLineEdit *box)
{
    // The style is given the same description that a line edit gives of itself when it draws, so
    // the contents rectangle that comes back is the one the text is really laid out in.
    QStyleOptionFrame option;
    option.initFrom(box);
    option.rect = box->rect();
    option.lineWidth =
        box->hasFrame() ? box->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, &option, box) : 0;
    option.midLineWidth = 0;
    option.state |= QStyle::State_Sunken;
    const QRect room = box->style()
                           ->subElementRect(QStyle::SE_LineEditContents, &option, box)
                           .marginsRemoved(box->textMargins());
    const QFontMetrics metrics(box->font());
    // With room starting at 3 and 20 high, a font 15 high and an ascent of 12, the line starts (20
    // - 15 + 1) / 2 = 3 below the top of the room and the baseline is at 3 + 3 + 12 = 18. The
    // added 1 rounds an odd remainder up.
    return room.y() + (room.height() - metrics.height() + 1) / 2 + metrics.ascent();
}

// A box long enough for `count` characters of its font, and at least as long as designed.
int WidthFor(const QLineEdit *box, int count, int designed)
{
    const QFontMetrics metrics(box->font());
    // What the box adds around its text, as it reckons its own size.
    const int around = box->sizeHint().width() - 17 * metrics.horizontalAdvance(QLatin1Char('x'));
    // A line edit's size hint is reckoned for 17 letters x, so taking those off leaves frame and
    // margins. With letters 7 pixels wide and a hint of 140 that is 140 - 119 = 21; 33 letters W
    // take 231, so the box becomes 252 wide even if it was designed at 225.
    return std::max(designed, metrics.horizontalAdvance(QString(count, u'W')) + around);
}

// The knife drawn for the 16 pixels of a title bar, on their grid, where the full picture
// would blur into a pale smudge; the full picture at every larger size.
QIcon knifeIcon()
{
    QIcon icon;
    icon.addPixmap(ui::RenderSvg(QStringLiteral(":/config/knife-16.svg"), QSize(16, 16)));
    for (int side : {24, 32, 48, 64})
        icon.addPixmap(ui::RenderSvg(QStringLiteral(":/config/knife.svg"), QSize(side, side)));
    return icon;
}

// Taken from the macro page, so the two pages built here start at the same size from a single
// definition.
constexpr int PanelWidthTwips = MacroPage::PanelWidthTwips;
constexpr int PanelHeightTwips = MacroPage::PanelHeightTwips;

} // namespace

ConfigureDialog::ConfigureDialog(core::AppSettings &settings, core::MacroTable &table,
                                 core::SettingsStore &store, platform::WindowSystem &windows,
                                 core::Prompts &prompts, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
    , m_settings(settings)
    , m_table(table)
    , m_store(store)
    , m_windows(windows)
    , m_prompts(prompts)
    , m_form(parent ? parent : this)
{
    setObjectName(QStringLiteral("Configure"));
    setWindowTitle(QStringLiteral("Configure"));
    setWindowIcon(knifeIcon());
    setModal(true);
    // The forms were drawn for a small dialog font; twips and points scale together.
    setFont(arial(8.25));

    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("TabStrip1"));
    m_form.place(m_tabs, 120, 120, 5535, 4575);

    m_macroPage = new MacroPage(m_table, m_settings.Number, m_prompts, m_form, this);
    QWidget *bioPage = buildBioPage();
    QWidget *otherPage = buildOtherPage();
    // The order of the tabs matters: ChooseTab and tabChosen number them from 1 in this order, and
    // the tool tips below use their indexes from 0.
    m_tabs->addTab(m_macroPage, QStringLiteral("Macro Buttons"));
    m_tabs->addTab(bioPage, QStringLiteral("Quick Bio Information"));
    m_tabs->addTab(otherPage, QStringLiteral("Other"));
    m_tabs->setTabToolTip(0, QStringLiteral("Define often-used macros on this page."));
    m_tabs->setTabToolTip(
        1, QStringLiteral("Here you can enter all your personal information to show quckly to others."));
    m_tabs->setTabToolTip(2, QStringLiteral("Other options relating to BrindleDeck"));

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("Command1"));
    ok->setFont(arial(9.75, true));
    // Push buttons in a dialog are auto-default unless told otherwise, and Enter in a text box
    // could then press this one and commit the whole configuration. The buttons of the Other page
    // are set the same way.
    ok->setAutoDefault(false);
    m_form.place(ok, 2160, 4800, 1455, 375);
    connect(ok, &QPushButton::clicked, this, &ConfigureDialog::CommitConfiguration);

    // The options are loaded and the first tab chosen before the tab signals are connected, so
    // none of this runs tabChosen; the first macro is therefore shown by a call of its own.
    placeWindow();
    loadOptions();
    m_tabs->setCurrentIndex(0);
    m_macroPage->ShowSelectedMacro();

    connect(m_tabs, &QTabWidget::currentChanged, this, [this](int index) { tabChosen(index + 1); });
    // Choosing the tab already in front still runs its choice (the first macro comes back).
    connect(m_tabs, &QTabWidget::tabBarClicked, this, [this](int index) {
        // A click on another tab arrives here while the old one is still current, so the test
        // fails and currentChanged alone runs the choice. The index is -1 when the click hit no
        // tab.
        if (index >= 0 && index == m_tabs->currentIndex())
            tabChosen(index + 1);
    });
}

ConfigureDialog::~ConfigureDialog() = default;

// Lays out six label and text box pairs by hand, without a layout, so sizes depend on the order of
// the steps: a box needs its font and length limit before it can be widened, and its place before
// the label can be lined up with it. The boxes stay empty until loadOptions fills them.
QWidget *ConfigureDialog::buildBioPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(indexed("Picture1", 1));
    page->resize(m_form.pixelsX(PanelWidthTwips), m_form.pixelsY(PanelHeightTwips));

    const char *labels[6] = {"Name", "Sex", "Age", "Birth Day", "Location", "Hobbies"};
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPointSizeF(9);
    for (int k = 0; k < 6; ++k) {
        // The rows are 480 twips apart: the first is at 480, the last, k = 5, at 480 + 2400 =
        // 2880.
        const int top = 480 + 480 * k;
        auto *label = new QLabel(QString::fromLatin1(labels[k]), page);
        label->setObjectName(indexed("Label2", k));
        label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        m_form.place(label, 480, top, 735, 255);

        m_bio[k] = new QLineEdit(page);
        m_bio[k]->setObjectName(indexed("PInf", k));
        m_bio[k]->setMaxLength(33);
        m_bio[k]->setFont(courier);
        m_form.place(m_bio[k], 1320, top, 3375, 330);
        // Widened so that a text of the full 33 characters can be seen without scrolling. This
        // uses the designed width just placed as the lower bound.
        m_bio[k]->resize(WidthFor(m_bio[k], m_bio[k]->maxLength(), m_bio[k]->width()), m_bio[k]->height());
        ui::SelectAllOnFocus::install(m_bio[k]);

        // The label reads on the line of the box's text, whatever the two fonts.
        label->setAlignment(Qt::AlignRight | Qt::AlignTop);
        // In page coordinates. A label aligned to its top draws its baseline one ascent below its
        // own top, so with a baseline at 50 and an ascent of 11 the label has to start at 39.
        const int baseline = m_bio[k]->y() + TextBaseline(m_bio[k]);
        label->move(label->x(), baseline - label->fontMetrics().ascent());
        // The designed height may be less than the font needs; the label grows downwards, which
        // leaves its baseline where it was just put.
        label->resize(label->width(), std::max(label->height(), label->fontMetrics().height()));
    }
    GrowToFit(page);
    return page;
}

// Places the controls in two columns, headings on the left ending at 1335 twips and controls
// starting at 1560, then lets the page grow where texts need more room. It sets few values itself;
// loadOptions, which must run after it, puts in the saved ones.
QWidget *ConfigureDialog::buildOtherPage()
{
    auto *page = new QWidget(this);
    page->setObjectName(indexed("Picture1", 2));
    page->resize(m_form.pixelsX(PanelWidthTwips), m_form.pixelsY(PanelHeightTwips));

    auto *intro = new QLabel(QStringLiteral("The TARGET option lets you choose which application to send "
                                            "macros to.  The exact text of the app's title bar is needed."),
                             page);
    intro->setObjectName(QStringLiteral("Label1"));
    intro->setWordWrap(true);
    intro->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    m_form.place(intro, 120, 120, 5055, 435);

    m_form.place(headingLabel(QStringLiteral("Target"), 2, page), 120, 600, 1215, 255);
    m_target = new TargetPicker(m_windows, m_form, page);
    m_form.place(m_target, 1560, 600, TargetPicker::WidthTwips, TargetPicker::HeightTwips);

    m_form.place(headingLabel(QStringLiteral("Version"), 5, page), 120, 1350, 1215, 255);
    m_version = new QButtonGroup(page);
    auto *version21 = new QRadioButton(QStringLiteral("2.1 or 2.3"), page);
    version21->setObjectName(indexed("Ver", 0));
    m_form.place(version21, 1560, 1350, 1455, 255);
    auto *versionOther = new QRadioButton(QStringLiteral("other"), page);
    versionOther->setObjectName(indexed("Ver", 1));
    m_form.place(versionOther, 3000, 1350, 1455, 255);
    // The ids are how the choice is read and set: loadOptions picks a button by 99 or 2123, and
    // CommitConfiguration turns the checked id back into PowVer. They must be changed in all three
    // places together.
    m_version->addButton(version21, 2123);
    m_version->addButton(versionOther, 99);
    version21->setChecked(true);

    m_form.place(headingLabel(QStringLiteral("General"), 3, page), 120, 1680, 1215, 255);
    auto *frame = new QGroupBox(QStringLiteral("Tiling"), page);
    frame->setObjectName(QStringLiteral("Frame1"));
    ui::PutCaptionOnBorder(frame, m_form.pixelsX(120));
    m_form.place(frame, 1560, 1680, 3495, 855);
    m_tiling = new QButtonGroup(page);
    const char *tilings[3] = {"Automatic", "Top-to-Bottom", "Side-to-Side"};
    const int tileGeometry[3][4] = {{120, 240, 1335, 495}, {1440, 240, 1935, 255}, {1440, 480, 1935, 255}};
    for (int i = 0; i < 3; ++i) {
        auto *option = new QRadioButton(QString::fromLatin1(tilings[i]), frame);
        option->setObjectName(indexed("TileM", i));
        const auto &g = tileGeometry[i];
        m_form.place(option, g[0], g[1], g[2], g[3]);
        // The id is the value stored as TileMode, so the order of the captions cannot change
        // without changing what saved settings mean.
        m_tiling->addButton(option, i);
    }
    GrowToFit(frame);
    // Called once GrowToFit has dealt with the frame, as it starts from the sizes found there.
    // Options 1 and 2 go under each other and option 0 beside them, as in the geometry table.
    stackUnderCaption(frame, m_tiling->button(1), m_tiling->button(2), m_tiling->button(0));

    m_onTop = new QCheckBox(QStringLiteral("Always on Top"), page);
    m_onTop->setObjectName(QStringLiteral("AOT"));
    m_form.place(m_onTop, 1560, 2640, 1815, 255);
    m_showToolbar = new QCheckBox(QStringLiteral("Show Toolbar"), page);
    m_showToolbar->setObjectName(QStringLiteral("ShowTool"));
    m_form.place(m_showToolbar, 3480, 2640, 1575, 255);
    auto *warn = new QCheckBox(QStringLiteral("Warn on BIG files and BIG clipboard text"), page);
    warn->setObjectName(QStringLiteral("Warn"));
    warn->setEnabled(false);
    m_form.place(warn, 1560, 3000, 3615, 255);
    auto *limits = new QPushButton(QStringLiteral("Chat &Limits..."), page);
    limits->setObjectName(QStringLiteral("Limits"));
    limits->setAutoDefault(false);
    limits->setToolTip(QStringLiteral("How many lines the chat takes in how long, and how long a line"));
    m_form.place(limits, 120, 2610, 1335, 315);
    connect(limits, &QPushButton::clicked, this, &ConfigureDialog::editChatLimits);

    // Starts at 0 and is wider than the other headings, yet ends at the same place: 0 + 1335
    // equals 120 + 1215.
    m_form.place(headingLabel(QStringLiteral("Auto-Run"), 4, page), 0, 3360, 1335, 255);
    m_runProgram = new QCheckBox(QStringLiteral("Start PowWow when starting BrindleDeck"), page);
    m_runProgram->setObjectName(QStringLiteral("RunPow"));
    m_form.place(m_runProgram, 1560, 3360, 3615, 255);
    // The default stands only until loadOptions, which replaces it when the settings hold a path
    // that is not empty.
    m_programPath = new QLineEdit(defaultAutoRunPath(), page);
    m_programPath->setObjectName(QStringLiteral("WherePow"));
    m_form.place(m_programPath, 1560, 3720, 3195, 285);
    auto *browse = new QPushButton(QStringLiteral("..."), page);
    browse->setObjectName(QStringLiteral("Browse"));
    browse->setAutoDefault(false);
    m_form.place(browse, 4800, 3720, 375, 285);
    connect(browse, &QPushButton::clicked, this, &ConfigureDialog::browseForProgram);

    GrowToFit(page);
    // The button stands in the headings' column: when its caption needs more room, it
    // grows to the left, clear of the check box beside it.
    QRect button = limits->geometry();
    // The button was designed to end at 120 + 1335 = 1455 twips. QRect::right() is the last pixel
    // inside, hence the 1 taken off: where 15 twips make a pixel, 1455 is 97 and the last pixel
    // 96.
    const int columnEnd = m_form.pixelsX(1455) - 1;
    if (button.right() > columnEnd)
        button.moveRight(columnEnd);
    // moveRight keeps the width, so a very wide button could now begin left of the page. setLeft
    // holds the right edge and gives up width instead.
    button.setLeft(std::max(0, button.left()));
    limits->setGeometry(button);
    return page;
}

void ConfigureDialog::stackUnderCaption(QGroupBox *frame, QWidget *first, QWidget *second, QWidget *beside)
{
    // The two options one under the other, as tall as they need, below the caption; the
    // one beside them in the middle of the two. The frame keeps its designed height unless
    // they need more.
    QStyleOptionGroupBox option;
    option.initFrom(frame);
    option.text = frame->title();
    option.lineWidth = 1;
    option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
    // The part of the frame that its caption and border leave free, as the current style draws
    // them; it differs from style to style and so cannot be a fixed number.
    const QRect contents =
        frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, frame);
    // The first option keeps its designed place unless the caption reaches further down.
    const int top = std::max(first->y(), contents.top());
    const int firstHeight = std::max(first->height(), first->sizeHint().height());
    const int secondHeight = std::max(second->height(), second->sizeHint().height());
    first->setGeometry(first->x(), top, first->width(), firstHeight);
    second->setGeometry(second->x(), top + firstHeight, second->width(), secondHeight);
    const int both = firstHeight + secondHeight;
    // The option beside takes up to the height of the two together, but never less than its own
    // text needs; if that is more than both, the centring below moves it up a little.
    const int besideHeight = std::max(beside->sizeHint().height(), std::min(beside->height(), both));
    beside->setGeometry(beside->x(), top + (both - besideHeight) / 2, beside->width(), besideHeight);
    // The last term is what lies under the contents. In a frame 57 high whose contents end at 53
    // it is 57 - 1 - 53 = 3, so options from 16 with 34 in height need 53 and fit, while options
    // from 20 with 40 in height need 63 and the frame grows to that.
    const int needed = top + both + (frame->height() - 1 - contents.bottom());
    if (needed > frame->height())
        frame->resize(frame->width(), needed);
}

void ConfigureDialog::placeWindow()
{
    setFixedSize(m_form.clientSizeForOuter(WidthTwips, HeightTwips, ui::ExpectedFrame(parentWidget())));
    const QSizeF screen = m_form.screenTwips();
    // Half of the free width goes to the left and a third of the free height above: of 3000 free
    // twips, 1000 are above and 2000 below. When the screen has no size the window is left where
    // it is.
    if (!screen.isEmpty())
        move(m_form.screenPoint((screen.width() - WidthTwips) / 2, (screen.height() - HeightTwips) / 3));
}

// Puts saved values into controls that the page builders have already made. The personal texts are
// read from the store, the rest from m_settings.
void ConfigureDialog::loadOptions()
{
    for (int k = 0; k < 6; ++k) {
        const core::SettingsKey &key = core::keys::Personal[k];
        m_bio[k]->setText(m_store.get(key));
    }

    m_target->load(m_settings.Target, m_settings.TargetMatch);

    // An exclusive group cannot be cleared by unchecking its checked button.
    m_tiling->setExclusive(false);
    for (QAbstractButton *option : m_tiling->buttons())
        option->setChecked(false);
    m_tiling->setExclusive(true);
    // A TileMode that is no button's id finds no button, so none is checked, and
    // CommitConfiguration then keeps the value as it is.
    if (QAbstractButton *option = m_tiling->button(m_settings.TileMode))
        option->setChecked(true);

    // Only 1 counts as on. Another value, such as -1, shows as off and is saved as 0 on OK.
    const auto setBox = [](QCheckBox *box, qint16 value) { box->setChecked(value == 1); };
    setBox(m_onTop, m_settings.OnTop);
    setBox(m_showToolbar, m_settings.ToolOn);
    setBox(m_runProgram, m_settings.AutoRun);

    if (!m_settings.AutoRunWhere.isEmpty())
        m_programPath->setText(m_settings.AutoRunWhere);

    // A whole number as small as 99 is exact in a float, so comparing with == works. Other values
    // than 99 choose the first button, and OK then stores them as 2123.
    m_version->button(m_settings.PowVer == 99.0f ? 99 : 2123)->setChecked(true);
    // A working copy: the limits dialog changes this one, and closing Configure without OK drops
    // it.
    m_chatLimits = m_settings.Limits;
}

// Tabs count from 1; a number outside the range is ignored. Either branch leads to tabChosen once,
// because setting the index that is already current sends no signal.
void ConfigureDialog::ChooseTab(int n)
{
    if (n < 1 || n > m_tabs->count())
        return;
    if (m_tabs->currentIndex() != n - 1)
        m_tabs->setCurrentIndex(n - 1); // runs tabChosen through currentChanged
    else
        tabChosen(n);
}

// What choosing a tab does besides showing it: the first goes back to its first macro, the second
// puts the cursor in the name box with its text selected. The third needs nothing.
void ConfigureDialog::tabChosen(int n)
{
    if (n == 1) {
        m_macroPage->selectLine(0);
    } else if (n == 2) {
        m_bio[0]->setFocus(Qt::OtherFocusReason);
        m_bio[0]->selectAll();
    }
}

void ConfigureDialog::browseForProgram()
{
    // Programs on Linux carry no ".exe", so every file can be chosen too.
    const QString path =
        m_prompts.openFile(this, QStringLiteral("Which program do you want to AutoRun?"),
                           {QStringLiteral("Programs (*.exe)"), QStringLiteral("All Files (*)")});
    // An empty path means that no file was chosen; the one already in the box then stays.
    if (!path.isEmpty())
        m_programPath->setText(path);
}

void ConfigureDialog::editChatLimits()
{
    // Opened with the working copy, so limits accepted earlier show again even though they have
    // not been committed. exec() returns when the dialog closes, and its boxes can still be read
    // until it goes out of scope.
    ChatLimitsDialog dialog(m_chatLimits, this);
    if (dialog.exec() == QDialog::Accepted)
        m_chatLimits = dialog.limits();
}

// Writes in two parts: personal texts and macros go to the store, which is then synced, and the
// remaining options are set in m_settings for others to use. This method does not save that second
// part to the store itself. Nothing here can refuse or stop halfway, so OK always ends in
// accept().
void ConfigureDialog::CommitConfiguration()
{
    for (int k = 0; k < 6; ++k) {
        const core::SettingsKey &key = core::keys::Personal[k];
        m_store.save(key, m_bio[k]->text());
    }

    // The macro page decides how many macros there are. The loop below uses positions from 1 to
    // that number, so with no lines it writes no macro; saved macros beyond it are not touched
    // here.
    const int number = m_macroPage->lineCount();
    m_settings.Number = static_cast<qint16>(number);
    m_store.save(core::keys::Number, core::FormatInteger(m_settings.Number));
    for (int p = 1; p <= number; ++p)
        core::SaveMacro(m_store, p, m_table.at(p));
    m_store.sync();

    m_settings.Target = m_target->target();
    m_settings.TargetMatch = m_target->mode();
    m_settings.OnTop = m_onTop->isChecked() ? 1 : 0;
    m_settings.ToolOn = m_showToolbar->isChecked() ? 1 : 0;
    m_settings.AutoRun = m_runProgram->isChecked() ? 1 : 0;
    m_settings.AutoRunWhere = m_programPath->text();
    m_settings.PowVer = m_version->checkedId() == 99 ? 99.0f : 2123.0f;
    // checkedId() is -1 when no tiling option is checked, which must not be stored as a mode.
    if (const int tiling = m_tiling->checkedId(); tiling >= 0)
        m_settings.TileMode = static_cast<qint16>(tiling);
    m_settings.Limits = m_chatLimits;

    // Last, so that whoever waited for the dialog finds the settings complete.
    accept();
}

} // namespace brindle::config
