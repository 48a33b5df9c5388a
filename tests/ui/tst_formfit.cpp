#include "about/aboutdialog.h"
#include "book/addressbookwindow.h"
#include "book/bookmodel.h"
#include "book/entrydialog.h"
#include "config/chatlimitsdialog.h"
#include "config/configuredialog.h"
#include "core/appsettings.h"
#include "core/macrotable.h"
#include "core/settingskeys.h"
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

#include <QAbstractSpinBox>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionGroupBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeView>

#include <chrono>
#include <memory>

using namespace brindle;

namespace {

int g_dpi = 96;

// Everything the forms are built on.
struct Rig {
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
    std::unique_ptr<QWidget> owner; // the window a form is opened from, when it needs one

    Rig() { settings.Number = 10; }

    std::unique_ptr<QWidget> make(const QString &form)
    {
        if (form == QLatin1String("configure"))
            return std::make_unique<config::ConfigureDialog>(settings, macros, store, windows, prompts);
        if (form == QLatin1String("chat limits")) {
            // Opened from the configuration dialog, whose font it takes.
            owner = make(QStringLiteral("configure"));
            return std::make_unique<config::ChatLimitsDialog>(settings.Limits, owner.get());
        }
        if (form == QLatin1String("about"))
            return std::make_unique<about::AboutDialog>();
        if (form.startsWith(QLatin1String("address book"))) {
            store.save(core::keys::ViewMode,
                       form.endsWith(QLatin1String("icons")) ? QStringLiteral("0") : QStringLiteral("1"));
            return std::make_unique<book::AddressBookWindow>(settings, store, keys, prompts);
        }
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

QString describe(const QSize &s)
{
    return QStringLiteral("%1x%2").arg(s.width()).arg(s.height());
}

// A form as the user first sees it, on the page asked for.
std::unique_ptr<QWidget> showForm(Rig &rig, const QString &form, int tab)
{
    std::unique_ptr<QWidget> window = rig.make(form);
    window->show();
    if (!QTest::qWaitForWindowExposed(window.get()))
        return nullptr;
    if (tab >= 0)
        window->findChild<QTabWidget *>()->setCurrentIndex(tab);
    QCoreApplication::processEvents();
    return window;
}

// Widgets a user reads or works as one thing. The parts of a compound control (a combo
// box's text, a spin box's arrows, a list's scroll bars, a tab bar's scroll buttons) are
// the control's own business.
bool isControl(const QWidget *w)
{
    for (const QWidget *up = w->parentWidget(); up && !up->isWindow(); up = up->parentWidget())
        if (qobject_cast<const QComboBox *>(up) || qobject_cast<const QAbstractSpinBox *>(up) ||
            qobject_cast<const QAbstractScrollArea *>(up) || qobject_cast<const QTabBar *>(up))
            return false;
    return qobject_cast<const QLabel *>(w) || qobject_cast<const QAbstractButton *>(w) ||
           qobject_cast<const QComboBox *>(w) || qobject_cast<const QLineEdit *>(w) ||
           qobject_cast<const QAbstractSpinBox *>(w) || qobject_cast<const QGroupBox *>(w) ||
           qobject_cast<const QAbstractItemView *>(w);
}

QList<const QWidget *> shownControls(const QWidget &window)
{
    QList<const QWidget *> controls;
    for (const QWidget *w : window.findChildren<QWidget *>())
        if (!w->isWindow() && w->isVisibleTo(&window) && w->width() > 0 && w->height() > 0 && isControl(w))
            controls << w;
    return controls;
}

QString withoutMnemonics(QString text);

// What a control draws, in its own coordinates: a label its text (the ink of one line,
// the lines of a wrapped one), a check box or option its mark and caption, any other
// control the whole of itself. A label's or option's box may reach past what it shows.
QRect drawnRect(const QWidget *w, bool clipped = true)
{
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty())
            return label->pixmap().isNull() ? QRect() : label->contentsRect();
        const QFontMetrics metrics = label->fontMetrics();
        const QRect room = label->contentsRect();
        int flags =
            int(QStyle::visualAlignment(label->layoutDirection(), label->alignment())) | Qt::TextShowMnemonic;
        if (label->wordWrap())
            return metrics.boundingRect(room, flags | Qt::TextWordWrap, label->text()) & room;
        const QRect line = metrics.boundingRect(room, flags, label->text());
        const QRect ink = metrics.tightBoundingRect(withoutMnemonics(label->text()));
        const int baseline = line.top() + metrics.ascent();
        const QRect drawn(line.left() + ink.left(), baseline + ink.top(), ink.width(), ink.height());
        return clipped ? drawn & room : drawn;
    }
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w))
        return QStyle::alignedRect(w->layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter,
                                   w->sizeHint().boundedTo(w->size()), w->rect());
    return w->rect();
}

QRect drawnInWindow(const QWidget *w)
{
    return drawnRect(w).translated(w->mapTo(w->window(), QPoint(0, 0)));
}

// Where a group box's controls belong: below its caption, inside its frame.
QRect groupBoxContents(const QGroupBox *box)
{
    QStyleOptionGroupBox option;
    option.initFrom(box);
    option.text = box->title();
    option.lineWidth = 1;
    option.midLineWidth = 0;
    option.textAlignment = Qt::Alignment(box->alignment());
    option.subControls = QStyle::SC_GroupBoxFrame;
    if (!box->title().isEmpty())
        option.subControls |= QStyle::SC_GroupBoxLabel;
    if (box->isFlat())
        option.features |= QStyleOptionFrame::Flat;
    return box->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxContents, box);
}

QString withoutMnemonics(QString text)
{
    static const QRegularExpression marker(QStringLiteral("&(.)"));
    return text.replace(marker, QStringLiteral("\\1"));
}

// What of a control's text the user cannot see: empty when all of it shows.
QString cutText(const QWidget *w)
{
    if (const auto *label = qobject_cast<const QLabel *>(w)) {
        if (label->text().isEmpty())
            return {};
        if (label->wordWrap()) {
            const int wanted = label->heightForWidth(label->width());
            if (wanted > label->height() || label->minimumSizeHint().width() > label->width())
                return QStringLiteral("wraps to %1 high, wants %2 across")
                    .arg(wanted)
                    .arg(label->minimumSizeHint().width());
            return {};
        }
        // Across, the whole line; down, the ink: a line's box may reach past the label where
        // nothing is drawn.
        const QSize wanted = label->sizeHint();
        const QRect ink = drawnRect(label, false);
        if (wanted.width() > label->width() || ink.top() < 0 || ink.bottom() >= label->height())
            return QStringLiteral("wants %1 across, draws at %2").arg(wanted.width()).arg(describe(ink));
        return {};
    }
    if (qobject_cast<const QCheckBox *>(w) || qobject_cast<const QRadioButton *>(w)) {
        const QSize wanted = w->sizeHint();
        if (wanted.width() > w->width() || wanted.height() > w->height())
            return QStringLiteral("wants %1").arg(describe(wanted));
        return {};
    }
    if (const auto *button = qobject_cast<const QPushButton *>(w)) {
        if (button->text().isEmpty())
            return {};
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        const QRect room = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
        const QSize wanted = button->fontMetrics().size(Qt::TextShowMnemonic, button->text());
        if (wanted.width() > room.width() || wanted.height() > room.height())
            return QStringLiteral("text %1 in %2").arg(describe(wanted), describe(room.size()));
        return {};
    }
    if (const auto *box = qobject_cast<const QComboBox *>(w)) {
        // An editable box takes any text; a list of choices shows each of them whole.
        if (!box->isEditable() && box->sizeHint().width() > box->width())
            return QStringLiteral("wants %1 across").arg(box->sizeHint().width());
        return {};
    }
    if (const auto *report = qobject_cast<const QTreeView *>(w)) {
        QStringList cut;
        const QHeaderView *header = report->header();
        for (int column = 0; column < header->count(); ++column) {
            int wanted = header->sectionSizeHint(column);
            for (int row = 0; row < report->model()->rowCount(); ++row)
                wanted =
                    std::max(wanted, report->sizeHintForIndex(report->model()->index(row, column)).width());
            if (!header->isSectionHidden(column) && wanted > header->sectionSize(column))
                cut << QStringLiteral("column %1 %2 wide, wants %3")
                           .arg(column)
                           .arg(header->sectionSize(column))
                           .arg(wanted);
        }
        return cut.join(QStringLiteral(", "));
    }
    if (const auto *icons = qobject_cast<const QListView *>(w);
        icons && icons->viewMode() == QListView::IconMode) {
        // Each name, wrapped at its item's width, fits under the picture.
        QStringList cut;
        const QAbstractItemModel *model = icons->model();
        for (int row = 0; row < model->rowCount(icons->rootIndex()); ++row) {
            const QModelIndex index = model->index(row, icons->modelColumn(), icons->rootIndex());
            const QString name = index.data(Qt::DisplayRole).toString();
            const QRect item = icons->visualRect(index);
            const QRect text = icons->fontMetrics().boundingRect(QRect(0, 0, item.width() - 6, 10000),
                                                                 Qt::AlignHCenter | Qt::TextWordWrap, name);
            if (text.width() > item.width() - 6 || text.height() + icons->iconSize().height() > item.height())
                cut << QStringLiteral("%1 in %2").arg(name, describe(item.size()));
        }
        return cut.join(QStringLiteral(", "));
    }
    return {};
}

// A text box with a length limit shows that many characters whole: the cursor after the
// last of them is still inside the box, with nothing scrolled away.
QString cutField(QLineEdit *field)
{
    if (field->maxLength() >= 32767 || field->isReadOnly())
        return {};
    const QString saved = field->text();
    field->setText(QString(field->maxLength(), u'W'));
    const auto cursorAt = [field](int position) {
        field->setCursorPosition(position);
        return field->inputMethodQuery(Qt::ImCursorRectangle).toRect().center().x();
    };
    const int start = cursorAt(0);
    const int end = cursorAt(field->maxLength());
    const int wanted = field->fontMetrics().horizontalAdvance(field->text());
    field->setText(saved);
    if (end - start < wanted || end >= field->width())
        return QStringLiteral("%1 characters want %2, shown %3")
            .arg(field->maxLength())
            .arg(wanted)
            .arg(end - start);
    return {};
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
    void controlsDoNotOverlap_data() { controlsLieInsideTheClientArea_data(); }
    void controlsDoNotOverlap();
    void textsShowWhole_data() { controlsLieInsideTheClientArea_data(); }
    void textsShowWhole();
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
    QTest::newRow("address book, large icons") << "address book icons" << -1;
    QTest::newRow("entry dialog") << "entry" << -1;
    QTest::newRow("toolbar customize") << "toolbar" << -1;
    QTest::newRow("bar") << "bar" << -1;
}

void TestFormFit::controlsLieInsideTheClientArea()
{
    QFETCH(QString, form);
    QFETCH(int, tab);
    Rig rig;
    const std::unique_ptr<QWidget> window = showForm(rig, form, tab);
    QVERIFY(window);

    QStringList outside;
    for (const QWidget *w : window->findChildren<QWidget *>()) {
        if (w->isWindow() || !w->isVisibleTo(window.get()))
            continue;
        const QRect inWindow(w->mapTo(window.get(), QPoint(0, 0)), w->size());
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

// No control covers another, and a group box's controls stay clear of its caption and
// border.
void TestFormFit::controlsDoNotOverlap()
{
    QFETCH(QString, form);
    QFETCH(int, tab);
    Rig rig;
    const std::unique_ptr<QWidget> window = showForm(rig, form, tab);
    QVERIFY(window);

    const QList<const QWidget *> controls = shownControls(*window);
    QStringList overlaps;
    for (qsizetype i = 0; i < controls.size(); ++i) {
        const QWidget *a = controls[i];
        if (const auto *box = qobject_cast<const QGroupBox *>(a->parentWidget())) {
            const QRect contents = groupBoxContents(box);
            const QRect drawn = drawnRect(a).translated(a->pos());
            if (!drawn.isEmpty() && !contents.contains(drawn))
                overlaps << QStringLiteral("%1 drawn at %2 outside %3's contents %4")
                                .arg(describe(a), describe(drawn), describe(box), describe(contents));
        }
        for (qsizetype j = i + 1; j < controls.size(); ++j) {
            const QWidget *b = controls[j];
            if (a->isAncestorOf(b) || b->isAncestorOf(a))
                continue;
            if (drawnInWindow(a).intersects(drawnInWindow(b)))
                overlaps << QStringLiteral("%1 drawn at %2 overlaps %3 drawn at %4")
                                .arg(describe(a), describe(drawnInWindow(a)), describe(b),
                                     describe(drawnInWindow(b)));
        }
    }
    QVERIFY2(overlaps.isEmpty(), qPrintable(overlaps.join(u'\n')));
}

// Every caption, label, choice, column and name shows whole where the form has room for
// it, and a text box with a length limit shows as many characters.
void TestFormFit::textsShowWhole()
{
    QFETCH(QString, form);
    QFETCH(int, tab);
    Rig rig;
    const std::unique_ptr<QWidget> window = showForm(rig, form, tab);
    QVERIFY(window);

    QStringList cut;
    for (const QWidget *w : shownControls(*window)) {
        QString why = cutText(w);
        if (auto *field = qobject_cast<QLineEdit *>(const_cast<QWidget *>(w)))
            why = cutField(field);
        if (!why.isEmpty())
            cut << QStringLiteral("%1 \"%2\" at %3: %4")
                       .arg(describe(w), withoutMnemonics(w->property("text").toString()),
                            describe(w->size()), why);
    }
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(u'\n')));
}

int main(int argc, char **argv)
{
    // A screen of the resolution asked for, with no scaling in between: the forms see it
    // as it is. Its windows get no frame of their own.
    g_dpi = qEnvironmentVariableIntValue("BRINDLE_FORM_DPI");
    if (g_dpi <= 0)
        g_dpi = 96;
    QTemporaryDir dir;
    QFile config(dir.filePath(QStringLiteral("screen.json")));
    if (!config.open(QIODevice::WriteOnly))
        return 1;
    const int width = 1280 * g_dpi / 96;
    const int height = 1024 * g_dpi / 96;
    config.write(
        QStringLiteral(R"({"windowFrameMargins": false, "screens": [{"name": "screen", "x": 0, "y": 0,
        "width": %1, "height": %2, "logicalDpi": %3, "logicalBaseDpi": %3, "dpr": 1}]})")
            .arg(width)
            .arg(height)
            .arg(g_dpi)
            .toUtf8());
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));

    // The settings and the book the forms read and write, in a folder of their own.
    if (!QDir::setCurrent(dir.path()))
        return 1;
    QApplication app(argc, argv);
    TestFormFit test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_formfit.moc"
