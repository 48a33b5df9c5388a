#include "mainwindow.h"

#include "barinput.h"
#include "core/prompts.h"
#include "debugcodes.h"
#include "macrobutton.h"
#include "platform/windowsystem.h"
#include "send/cannedblocks.h"
#include "send/sendcontrol.h"
#include "send/textsender.h"
#include "tiling.h"
#include "toolbarcustomizedialog.h"
#include "ui/formgeometry.h"
#include "ui/svgimage.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QGuiApplication>
#include <QLayout>
#include <QMenu>
#include <QProxyStyle>
#include <QPushButton>
#include <QToolBar>

#include <algorithm>

namespace brindle::mainwin {

namespace {

const QString ProgramTitle = QStringLiteral("Brindle Deck");

// At 96 dpi a pixel is 15 twips, so this comes to 27 pixels.
constexpr double ToolbarDesignHeight = 405; // twips
constexpr int ToolbarFreeStrip = 8;         // pixels
constexpr core::WindowGeometry DesignGeometry{2760, 2040, 2700, 3660};
constexpr RectTwips Button0Design{0, 480, 1575, 255};

// The bar's default width holds all six pictures, and the free strip kept at the
// toolbar's end, only with tight spacing.
class CompactToolbarStyle final : public QProxyStyle {
public:
    int pixelMetric(PixelMetric metric, const QStyleOption *option, const QWidget *widget) const override
    {
        switch (metric) {
        case PM_ToolBarItemSpacing:
        case PM_ToolBarItemMargin:
        case PM_ToolBarFrameWidth:
            return 0;
        case PM_ToolBarSeparatorExtent:
            return 5;
        default:
            return QProxyStyle::pixelMetric(metric, option, widget);
        }
    }
    QSize sizeFromContents(ContentsType type, const QStyleOption *option, const QSize &size,
                           const QWidget *widget) const override
    {
        // A 16 by 16 picture gives a button of 20 by 22 pixels, so six of them take 120 pixels
        // across.
        if (type == CT_ToolButton)
            return size + QSize(4, 6);
        return QProxyStyle::sizeFromContents(type, option, size, widget);
    }
};

// The toolbar's pictures by their standard index; the others only say they were punched.
const std::map<int, Command> ToolbarCommands{
    {ToolbarOnTop, Command::OnTop},         {ToolbarAddressBook, Command::AddressBook},
    {ToolbarConfigure, Command::Configure}, {ToolbarQuickBio, Command::QuickBio},
    {ToolbarPaste, Command::Paste},         {ToolbarSpread, Command::Spread},
};

} // namespace

MainWindow::MainWindow(core::AppSettings &settings, core::MacroTable &macros, core::SettingsStore &store,
                       platform::WindowSystem &windows, send::TextSender &textSender,
                       send::CannedBlocks &blocks, core::Prompts &prompts, bool firstInstance,
                       core::ProgramLauncher launcher, QWidget *parent)
    : QWidget(parent)
    , m_settings(settings)
    , m_macros(macros)
    , m_windows(windows)
    , m_textSender(textSender)
    , m_blocks(blocks)
    , m_prompts(prompts)
    , m_host(*this, windows, settings, macros, store, prompts, firstInstance, std::move(launcher))
    , m_placer(*this)
{
    setObjectName(QStringLiteral("Main"));
    setWindowTitle(ProgramTitle);
    // After a click the chat window has the focus, not the bar: the tips of its buttons
    // and pictures show all the same, as a tool palette's do.
    setAttribute(Qt::WA_AlwaysShowToolTips);

    // Drawn by the SVG renderer we link, not by Qt's SVG image plugin, which a system may
    // lack (Debian 13 ships it apart from the library): a button without its picture shows
    // its text, and six of those do not fit across the bar.
    for (const auto &image : ImageList())
        m_images.push_back(ui::SvgPicture(QString::fromLatin1(image.resource)));

    m_commands.setAction(Command::OnTop, [this] { ToggleOnTop(); });
    m_commands.setAction(Command::QuickBio, [this] { m_blocks.SendQuickBio(); });
    m_commands.setAction(Command::Paste, [this] { PasteText(); });
    m_commands.setAction(Command::Spread, [this] { m_blocks.SendSpreadBlock(); });
    m_commands.setAction(Command::SendFile, [this] { SendFile(); });
    m_commands.setAction(Command::SpecialMode, [this] { RunSpecialMode(); });
    m_commands.setAction(Command::Exit, [this] { ExitProgram(); });

    buildToolbar();
    buildMenu();
    send::SendControl &control = m_textSender.control();
    m_sendStrip = new SendStrip(control, this);
    connect(m_sendStrip, &SendStrip::footChanged, this, &MainWindow::LayoutMacroButtons);
    // The command menu holds the keyboard while it is open: a send waits for it to close,
    // so that Stop or Exit Program can be chosen there and no key lands in the menu.
    control.setHold([this] { return m_menu->isVisible(); });
    connect(&control, &send::SendControl::information, this,
            [this](const QString &text) { m_prompts.information(this, text); });

    m_mac.push_back(createMacroButton(0));
    m_mac[0]->setText(QStringLiteral("--"));
    ui::FormGeometry(this).place(m_mac[0], Button0Design.left, Button0Design.top, Button0Design.width,
                                 Button0Design.height);

    m_customizeToolbar = [this](ToolbarArrangement &arrangement) {
        ToolbarCustomizeDialog dialog(
            arrangement, [this](int entry) { return toolbarIcon(entry); }, this);
        dialog.exec();
    };

    applyGeometry(DesignGeometry);

    // Key preview: the window sees every key first, whichever button has the focus.
    m_input = std::make_unique<BarInput>(*this, control);
}

MainWindow::~MainWindow()
{
    // The send control belongs to the text sender and can outlive this window. Signal connections
    // end with the window, but the hold function would keep a dangling pointer to it.
    m_textSender.control().setHold({});
}

bool MainWindow::Load()
{
    return m_host.lifecycle().RunStartupSequence();
}

// ---- toolbar and menu ------------------------------------------------------------

QIcon MainWindow::toolbarIcon(int entry) const
{
    const ToolbarEntry *e = FindToolbarEntry(entry);
    // Image numbers count from 1, so image 1 is m_images[0]. An unknown entry, or a number of 0 or
    // past the list, yields an empty icon.
    if (!e || e->image < 1 || e->image > static_cast<int>(m_images.size()))
        return QIcon();
    return m_images[e->image - 1];
}

void MainWindow::buildToolbar()
{
    m_toolbar = new QToolBar(this);
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    m_toolbar->setMovable(false);
    m_toolbar->setFloatable(false);
    m_toolbar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    m_toolbar->setIconSize(QSize(16, 16));
    // The bar is narrow: all six pictures should fit across its default width.
    m_toolbar->layout()->setSpacing(0);
    // A strip at the end that no picture covers: a double-click there opens the special
    // mode, however the pictures are arranged.
    m_toolbar->layout()->setContentsMargins(0, 0, ToolbarFreeStrip, 0);
    m_toolbarStyle = new CompactToolbarStyle;
    // setStyle() does not take ownership, so the toolbar is made the parent and frees the style
    // with itself.
    m_toolbarStyle->setParent(m_toolbar);
    m_toolbar->setStyle(m_toolbarStyle);
    // Right clicks reach the toolbar as plain mouse events instead of opening a context menu.
    m_toolbar->setContextMenuPolicy(Qt::PreventContextMenu);
    m_toolbar->setFixedHeight(std::max(1, ui::FormGeometry(this).pixelsY(ToolbarDesignHeight)));

    for (const auto &entry : ToolbarEntries()) {
        // Separators get no lasting action; applyArrangement() makes as many as the current
        // arrangement asks for.
        if (entry.style == ToolbarStyle::Separator)
            continue;
        // The window owns these actions, so they survive when the toolbar is cleared and a picture
        // left out now can be shown again later.
        auto *action = new QAction(toolbarIcon(entry.index), QString::fromUtf8(entry.description), this);
        action->setObjectName(QStringLiteral("Toolbar1Button%1").arg(entry.index));
        action->setToolTip(QString::fromUtf8(entry.tooltip));
        action->setProperty("index", entry.index);
        action->setCheckable(entry.style == ToolbarStyle::Check);
        const int index = entry.index;
        // An index with a command goes through the dispatcher. The others carry their own index to
        // ToolbarButtonClicked(), which finds no command and shows the message.
        if (const auto it = ToolbarCommands.find(index); it != ToolbarCommands.end())
            m_commands.bind(it->second, action);
        else
            connect(action, &QAction::triggered, this, [this, index] { ToolbarButtonClicked(index); });
        m_toolbarActions[entry.index] = action;
    }
    applyArrangement();
}

void MainWindow::applyArrangement()
{
    // clear() only takes the actions off the toolbar. The separators were made for the previous
    // arrangement and are deleted by hand, while the picture actions are kept for reuse.
    m_toolbar->clear();
    for (QAction *separator : m_separators)
        delete separator;
    m_separators.clear();
    for (int entry : m_arrangement.shown()) {
        if (entry == ToolbarArrangement::Separator) {
            auto *separator = new QAction(m_toolbar);
            separator->setSeparator(true);
            m_separators.push_back(separator);
            m_toolbar->addAction(separator);
        } else if (QAction *action = toolbarAction(entry)) {
            // Adding an action makes a fresh button for it, which is why the style has to be
            // handed out again after each rearrangement. An entry without an action is passed
            // over.
            m_toolbar->addAction(action);
        }
    }
    // A widget's style does not pass to its children: give it to each button.
    for (QAction *action : m_toolbar->actions())
        if (QWidget *button = m_toolbar->widgetForAction(action))
            button->setStyle(m_toolbarStyle);
}

QAction *MainWindow::toolbarAction(int index) const
{
    const auto it = m_toolbarActions.find(index);
    return it == m_toolbarActions.end() ? nullptr : it->second;
}

void MainWindow::buildMenu()
{
    m_menu = new QMenu(QStringLiteral("&File"), this);
    m_menu->setObjectName(QStringLiteral("mnuFile"));
    struct Item {
        const char *name;
        const char *caption; // empty for a separator
        Command command;
    };
    static const Item Items[] = {
        {"mnuPaste", "&Paste Text", Command::Paste},
        {"mnuBio", "&Quick Bio", Command::QuickBio},
        {"mnuInsFile", "Send &File...", Command::SendFile},
        {"sep", "", {}},
        {"mnuConfig", "&Configure...", Command::Configure},
        {"mnuAddress", "Address &Book", Command::AddressBook},
        {"sep2", "", {}},
        {"mnuSpread", "&Spread the Word", Command::Spread},
        {"mnuAbout", "&About Brindle Deck", Command::About},
        {"mnuDebug", "&Debug Mode", Command::SpecialMode},
        {"sep5", "", {}},
        {"mnuExit", "E&xit Program", Command::Exit},
    };
    for (const Item &item : Items) {
        // The separator rows carry a default command value, which is never read because the loop
        // moves on before bind().
        if (!*item.caption) {
            m_menu->addSeparator()->setObjectName(QString::fromLatin1(item.name));
            continue;
        }
        QAction *action = m_menu->addAction(QString::fromLatin1(item.caption));
        action->setObjectName(QString::fromLatin1(item.name));
        // A command such as Paste is bound twice, once to its picture and once to its menu item,
        // so both run the same action.
        m_commands.bind(item.command, action);
    }
}

void MainWindow::AfterConfigure()
{
    // The button count must be right before the last step, because ApplyToolbarSetting() ends in a
    // layout that tiles however many buttons exist.
    RebuildMacroButtons();
    ApplyOnTop();
    ApplyToolbarSetting();
}

// Buttons are told apart by their standard index, so a rearranged toolbar still runs
// each picture's own command.
void MainWindow::ToolbarButtonClicked(int index)
{
    const auto it = ToolbarCommands.find(index);
    if (it != ToolbarCommands.end())
        m_commands.run(it->second);
    else
        m_prompts.information(this, PunchedButtonMessage(index));
}

void MainWindow::ShowPopupMenu()
{
    // popup() rather than exec(): the chosen item runs from the event loop, and QMenu
    // lets either mouse button choose.
    m_menu->popup(QCursor::pos());
}

void MainWindow::PasteText()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    // Without a clipboard the sender gets an empty string, the same as for a clipboard holding no
    // text.
    m_textSender.PasteClipboard(clipboard ? clipboard->text() : QString());
}

void MainWindow::SendFile()
{
    // The choice stays as last made until the program ends: one chat is mostly sent to.
    const QString path = m_prompts.openFileWithOption(
        this, QStringLiteral("Which File do you want to Paste?"), {QStringLiteral("Text Files (*.txt)")},
        QStringLiteral("Send the lines as one &message (Shift+Enter between them)"), m_fileAsOneMessage);
    if (path.isEmpty())
        return;
    m_textSender.SendTextFile(path,
                              m_fileAsOneMessage ? core::LineBreaks::OneMessage : core::LineBreaks::EachLine);
}

void MainWindow::ExitProgram()
{
    // A send running in a pause below us would go on typing after the window has gone.
    m_textSender.control().requestStop();
    emit exitRequested();
    m_host.lifecycle().RunUnloadSteps();
    // The close that follows finds the unload steps done and does not repeat them.
    close();
    // Closing this window alone need not end the event loop while other windows are open, so the
    // program is told to quit explicitly.
    QCoreApplication::quit();
}

void MainWindow::RunSpecialMode()
{
    m_host.specialMode().Run(m_prompts.input(this, SpecialModeTitle, SpecialModePrompt()));
}

void MainWindow::CustomizeToolbar()
{
    // The arrangement is edited in place, so whatever the customizer leaves in it is what the
    // toolbar is rebuilt from.
    m_customizeToolbar(m_arrangement);
    applyArrangement();
}

// ---- macro buttons -----------------------------------------------------------------

QPushButton *MainWindow::createMacroButton(int index)
{
    auto *button = new MacroButton(this);
    button->setObjectName(QStringLiteral("Mac"));
    button->setProperty("index", index);
    connect(button, &QPushButton::clicked, this, [this, index] { macroClicked(index); });
    return button;
}

void MainWindow::macroClicked(int index)
{
    // Buttons count from 0 and macros from 1, so the first button sends macro 1.
    m_textSender.SendMacro(index + 1);
}

void MainWindow::RebuildMacroButtons()
{
    // The lower bound keeps m_mac[0] alive even for a stored number of 0 or less; the upper bound
    // keeps m_macros.at(p) within the table.
    const int wanted = std::clamp<int>(m_settings.Number, 1, core::MacroTable::Capacity);
    const int present = static_cast<int>(m_mac.size());

    // With 3 buttons present and 5 wanted, p runs over 4 and 5 and makes the buttons with index 3
    // and 4.
    for (int p = present + 1; p <= wanted; ++p) {
        QPushButton *button = createMacroButton(p - 1);
        button->setFont(m_mac[0]->font());
        // New buttons lie exactly on top of the first one until LayoutMacroButtons() spreads them
        // out.
        button->setGeometry(m_mac[0]->geometry());
        // A child added to a window that is already visible stays hidden until it is shown.
        button->show();
        m_mac.push_back(button);
    }
    while (static_cast<int>(m_mac.size()) > wanted) {
        // Deleted later: the key or click that led here may still be on its way to it.
        QPushButton *button = m_mac.back();
        // Taken out of the list first, so that the caption loop below and any later layout no
        // longer see it.
        m_mac.pop_back();
        button->hide();
        button->setParent(nullptr);
        button->deleteLater();
    }
    // Captions are set on all buttons, not just new ones, since existing macros may have been
    // renamed.
    for (int p = 1; p <= wanted; ++p)
        m_mac[p - 1]->setText(m_macros.at(p).caption);
}

bool MainWindow::toolbarShown() const
{
    // isVisibleTo() answers whether the toolbar would show together with the window. isVisible()
    // would be false for as long as the window itself is hidden, and the layout would then ignore
    // the toolbar.
    return m_toolbar->isVisibleTo(this);
}

double MainWindow::toolbarHeightTwips() const
{
    return ui::FormGeometry(this).twipsY(m_toolbar->height());
}

void MainWindow::placeToolbar()
{
    m_toolbar->setGeometry(0, 0, width(), m_toolbar->height());
}

void MainWindow::LayoutMacroButtons()
{
    const ui::FormGeometry form(this);
    const double fx = form.twipsPerPixelX();
    const double fy = form.twipsPerPixelY();
    // The tiling takes both sizes: the outer frame and, separately, the client area inside it.
    const core::WindowGeometry outer = currentGeometry();
    const double t = toolbarShown() ? toolbarHeightTwips() : 0.0;
    // A running send's strip at the foot takes its height from the buttons.
    const double clientHeight = (height() - m_sendStrip->footHeight()) * fy;
    const auto rects = TileMacroButtons(m_settings.TileMode, outer.width, outer.height, width() * fx,
                                        clientHeight, t, static_cast<int>(m_mac.size()));
    for (size_t k = 0; k < rects.size() && k < m_mac.size(); ++k) {
        const RectTwips &r = rects[k];
        // Edges are rounded, not sizes, so neighbouring buttons meet without a gap.
        const int left = RoundHalfEvenInt16(r.left / fx);
        const int top = RoundHalfEvenInt16(r.top / fy);
        const int right = RoundHalfEvenInt16((r.left + r.width) / fx);
        const int bottom = RoundHalfEvenInt16((r.top + r.height) / fy);
        // Edges that come out reversed, as in a window too small for its contents, give an empty
        // button rather than a negative size.
        m_mac[k]->setGeometry(left, top, std::max(0, right - left), std::max(0, bottom - top));
    }
}

void MainWindow::ApplyToolbarSetting()
{
    if (m_settings.ToolOn == 0) {
        setToolbarVisible(false);
        LayoutMacroButtons();
        return;
    }
    // Any other nonzero value is written back as 1, so the setting holds just 0 or 1 from here on.
    m_settings.ToolOn = 1;
    setToolbarVisible(true);
    const double toolbarHeight = toolbarHeightTwips();
    if (ToolbarNeedsGrowth(ui::FormGeometry(this).twipsY(height()), toolbarHeight)) {
        core::WindowGeometry grown = currentGeometry();
        // The frame grows by the toolbar's own height, so the buttons keep the room they had
        // without it.
        grown.height += static_cast<float>(toolbarHeight);
        applyGeometry(grown); // its resize lays the buttons out
        return;
    }
    LayoutMacroButtons();
}

// ---- always on top -------------------------------------------------------------------

void MainWindow::ApplyOnTop()
{
    const bool onTop = m_settings.OnTop == 1;
    // Sets the picture from the setting, whether the change came from a click, the configuration
    // or startup. setChecked() does not emit triggered().
    if (QAction *button = toolbarAction(ToolbarOnTop))
        button->setChecked(onTop);

    const ui::FormGeometry form(this);
    const PixelRect16 r = OnTopPixelRect(currentGeometry(), form.twipsPerPixelX(), form.twipsPerPixelY());
    const QRect place(r.x, r.y, r.cx, r.cy);
    if (!isVisible()) {
        // The bar appears without taking the keyboard focus from the window the user is working
        // in.
        setAttribute(Qt::WA_ShowWithoutActivating);
        show();
    } else if (!m_placer.pending() && frameGeometry() != place) {
        // The rectangle derives from the current frame and usually equals it. It can differ when
        // the stored size was cut down to the desktop or a coordinate passes the 16-bit range.
        // While a placement is pending, the placer corrects the frame itself.
        m_placer.setFramePixels(place);
    }
    // The window manager's "above" state: no new window, no change of focus.
    m_windows.setKeepAbove(static_cast<platform::WindowId>(winId()), onTop);
}

void MainWindow::ToggleOnTop()
{
    // Turns 0 into 1 and any other value into 0.
    m_settings.OnTop = m_settings.OnTop == 0 ? 1 : 0;
    ApplyOnTop();
}

// ---- geometry --------------------------------------------------------------------------

void MainWindow::applyGeometry(const core::WindowGeometry &geometry)
{
    m_placer.place(geometry);
}

core::WindowGeometry MainWindow::currentGeometry() const
{
    return m_placer.current();
}

void MainWindow::setToolbarVisible(bool visible)
{
    m_toolbar->setVisible(visible);
    // The macro buttons are not moved here. The caller has to lay them out afterwards, as
    // ApplyToolbarSetting() does.
    placeToolbar();
}

// ---- events ----------------------------------------------------------------------------

bool MainWindow::event(QEvent *event)
{
    const bool result = QWidget::event(event);
    // The placer looks only after the window has handled the event, so it sees the new frame with
    // the contents already laid out. It may resize the window again from here, which brings a
    // nested event.
    m_placer.windowEvent(*event);
    return result;
}

void MainWindow::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
    if (!m_firstPaintDone) {
        // Set before the call, because ApplyOnTop() can move the window and cause another paint,
        // which must not repeat this step.
        m_firstPaintDone = true;
        ApplyOnTop();
    }
}

void MainWindow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeToolbar();
    // The strip comes before the buttons, since their layout reads its height.
    m_sendStrip->place();
    LayoutMacroButtons();
}

void MainWindow::closeEvent(QCloseEvent *event)
{
    // Reached both from ExitProgram() and when the window is closed directly; in the second case
    // exitRequested() is not emitted. The close is always accepted, so nothing here can keep the
    // window open.
    m_textSender.control().requestStop();
    m_host.lifecycle().RunUnloadSteps();
    event->accept();
}

} // namespace brindle::mainwin
