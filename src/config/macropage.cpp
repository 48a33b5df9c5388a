#include "macropage.h"

#include "core/prompts.h"
#include "growtofit.h"
#include "ui/clickableimage.h"
#include "ui/formgeometry.h"
#include "ui/selectallonfocus.h"
#include "ui/svgimage.h"

#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSignalBlocker>

namespace brindle::config {

namespace {

QFont headingFont()
{
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(11.25);
    font.setBold(true);
    font.setItalic(true);
    return font;
}

QString indexed(const char *name, int index)
{
    // Name and index make one object name: "Lab" and 1 give "Lab(1)".
    return QStringLiteral("%1(%2)").arg(QLatin1String(name)).arg(index);
}

} // namespace

MacroPage::MacroPage(core::MacroTable &table, int number, core::Prompts &prompts,
                     const ui::FormGeometry &form, QWidget *parent)
    : QWidget(parent), m_editor(table, number), m_prompts(prompts)
{
    setObjectName(indexed("Picture1", 0));
    resize(form.pixelsX(PanelWidthTwips), form.pixelsY(PanelHeightTwips));

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("MacList"));
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    form.place(m_list, 120, 240, 2175, 3180);

    const char *headings[2] = {"Button Text", "PowWow Text"};
    const int headingTops[2] = {240, 840};
    const int textTops[2] = {480, 1080};
    // The second box ends short of the File button beside it.
    const int textWidths[2] = {2775, 2235};
    for (int k = 0; k < 2; ++k) {
        auto *heading = new QLabel(QString::fromLatin1(headings[k]), this);
        heading->setObjectName(indexed("Lab", k));
        heading->setFont(headingFont());
        form.place(heading, 2400, headingTops[k], 2895, 255);

        m_text[k] = new QLineEdit(QStringLiteral("--"), this);
        m_text[k]->setObjectName(indexed("Text", k));
        form.place(m_text[k], 2400, textTops[k], textWidths[k], 285);
        ui::SelectAllOnFocus::install(m_text[k]);
        connect(m_text[k], &QLineEdit::textChanged, this,
                [this, k](const QString &text) { onTextChanged(k, text); });
    }

    auto *file = new QPushButton(QStringLiteral("File"), this);
    file->setObjectName(QStringLiteral("Command2"));
    QFont fileFont(QStringLiteral("Arial"));
    fileFont.setPointSizeF(8.25);
    file->setFont(fileFont);
    form.place(file, 4680, 1080, 495, 255);
    connect(file, &QPushButton::clicked, this, &MacroPage::AssignFile);

    const char *arrows[2] = {":/config/arrow-up.svg", ":/config/arrow-down.svg"};
    const char *moveCaptions[2] = {"Move Up", "Move Down"};
    const int pictureTops[2] = {1440, 1920};
    const int buttonTops[2] = {1560, 1920};
    for (int k = 0; k < 2; ++k) {
        const int step = k == 0 ? -1 : 1;
        auto *picture = new ui::ClickableImage(this);
        picture->setObjectName(indexed("MoveMacPic", k));
        picture->setAlignment(Qt::AlignCenter);
        picture->setPixmap(ui::RenderSvg(QString::fromLatin1(arrows[k]), QSize(32, 32), devicePixelRatioF()));
        form.place(picture, 2520, pictureTops[k], 480, 480);
        connect(picture, &ui::ClickableImage::clicked, this, [this, step] { MoveSelectedMacro(step); });

        auto *move = new QPushButton(QString::fromLatin1(moveCaptions[k]), this);
        move->setObjectName(indexed("MoveMac", k));
        form.place(move, 3000, buttonTops[k], 1095, 255);
        connect(move, &QPushButton::clicked, this, [this, step] { MoveSelectedMacro(step); });
    }

    m_add = new QPushButton(QStringLiteral("Add Macro"), this);
    m_add->setObjectName(indexed("AddMac", 0));
    form.place(m_add, 2400, 2520, 1455, 375);
    connect(m_add, &QPushButton::clicked, this, &MacroPage::AddMacro);

    auto *remove = new QPushButton(QStringLiteral("Remove Macro"), this);
    remove->setObjectName(indexed("AddMac", 1));
    form.place(remove, 2400, 3000, 1455, 375);
    connect(remove, &QPushButton::clicked, this, &MacroPage::RemoveMacro);

    // What a line break (a caret, or a file's) types: many chats send the message at
    // Enter and keep the lines of one message with Shift+Enter.
    const QString breaksTip = QStringLiteral(
        "What a new line types. Enter: each line is a message of its own. Shift+Enter: the lines "
        "stay in one message, which one Enter at the end sends.");
    auto *breaksLabel = new QLabel(QStringLiteral("Line breaks"), this);
    breaksLabel->setObjectName(QStringLiteral("LineBreaksLabel"));
    breaksLabel->setToolTip(breaksTip);
    form.place(breaksLabel, 4020, 2520, 1275, 255);
    m_breaks = new QComboBox(this);
    m_breaks->setObjectName(QStringLiteral("LineBreaks"));
    m_breaks->addItem(QStringLiteral("Enter"), int(core::LineBreaks::EachLine));
    m_breaks->addItem(QStringLiteral("Shift+Enter"), int(core::LineBreaks::OneMessage));
    m_breaks->setToolTip(breaksTip);
    breaksLabel->setBuddy(m_breaks);
    form.place(m_breaks, 4020, 2820, 1275, 375);
    connect(m_breaks, &QComboBox::activated, this, &MacroPage::onBreaksChosen);

    auto *note =
        new QLabel(QStringLiteral("Note: Use a ^ (carat) in PowWow Text to advance to a new line"), this);
    note->setObjectName(QStringLiteral("Label3"));
    note->setAlignment(Qt::AlignCenter);
    form.place(note, 0, 3720, 5295, 255);

    // A press of Enter in a text box must not run one of these buttons.
    for (QPushButton *button : findChildren<QPushButton *>())
        button->setAutoDefault(false);

    for (int line = 0; line < m_editor.count(); ++line)
        m_list->addItem(m_editor.macroAt(line).caption);
    connect(m_list, &QListWidget::currentRowChanged, this, &MacroPage::onCurrentRowChanged);
    connect(m_list, &QListWidget::itemSelectionChanged, this, &MacroPage::keepOneSelected);

    GrowToFit(this);
    updateButtons();
    selectLine(0);
}

void MacroPage::selectLine(int line)
{
    // The editor goes first: it refuses a line that does not exist, and ShowSelectedMacro reads
    // the selection from it.
    if (!m_editor.select(line))
        return;
    {
        // Unblocked, the new row would reach onCurrentRowChanged and fill the boxes a second time.
        const QSignalBlocker blocker(m_list);
        m_list->setCurrentRow(line, QItemSelectionModel::ClearAndSelect);
    }
    ShowSelectedMacro();
}

void MacroPage::ShowSelectedMacro()
{
    const core::Macro macro = m_editor.macroAt(m_editor.selected());
    m_text[0]->setText(macro.caption);
    m_text[1]->setText(macro.text);
    m_text[1]->setCursorPosition(0); // show a long text from its start
    m_breaks->setCurrentIndex(m_breaks->findData(int(macro.breaks)));
    // Before the dialog is shown this only marks the box to get the focus when it is.
    m_text[0]->setFocus(Qt::OtherFocusReason);
    m_text[0]->selectAll();
}

void MacroPage::AddMacro()
{
    if (!m_editor.add())
        return;
    // The editor appends at the end, so the new item gets the row number of the line just
    // selected.
    m_list->addItem(m_editor.macroAt(m_editor.selected()).caption);
    updateButtons();
    selectLine(m_editor.selected());
}

void MacroPage::RemoveMacro()
{
    if (!m_editor.canRemove()) {
        m_prompts.message(
            window(),
            QStringLiteral("At least one Macro is needed!!") + QStringLiteral("\n\n") +
                QStringLiteral("If you were trying to delete Brindle then you should know that this "
                               "ain't really the right way!! heh heh "));
        return;
    }
    const int removed = m_editor.selected();
    m_editor.remove();
    {
        // Taking out the current item makes Qt choose another current row, and onCurrentRowChanged
        // would pass that choice to the editor. The selectLine call below sets the row the editor
        // chose instead.
        const QSignalBlocker blocker(m_list);
        // takeItem hands the item over to the caller, so it has to be deleted here.
        delete m_list->takeItem(removed);
    }
    updateButtons();
    selectLine(m_editor.selected());
}

void MacroPage::MoveSelectedMacro(int step)
{
    const int from = m_editor.selected();
    if (!m_editor.move(step)) {
        m_prompts.beep();
        return;
    }
    const int to = m_editor.selected();
    m_list->item(from)->setText(m_editor.macroAt(from).caption);
    m_list->item(to)->setText(m_editor.macroAt(to).caption);
    selectLine(to);
}

void MacroPage::AssignFile()
{
    const QString path = m_prompts.openFile(window(), QStringLiteral("Assign file to macro"),
                                            {QStringLiteral("Text Files (*.txt)")});
    // An empty path leaves the macro's text as it is. Otherwise setText also stores the new text,
    // by way of onTextChanged.
    if (!path.isEmpty())
        m_text[1]->setText(QStringLiteral("FILE:") + path);
}

void MacroPage::onCurrentRowChanged(int row)
{
    // Qt reports row -1 when the list has no current row; the editor then keeps its selection.
    if (row < 0 || !m_editor.select(row))
        return;
    ShowSelectedMacro();
}

void MacroPage::keepOneSelected()
{
    // The user may not clear the selection (a Ctrl+click on the selected line would).
    if (m_list->selectedItems().isEmpty()) {
        // Restoring the selection changes it once more; the blocker keeps that from calling this
        // method again.
        const QSignalBlocker blocker(m_list);
        m_list->setCurrentRow(m_editor.selected(), QItemSelectionModel::ClearAndSelect);
    }
}

void MacroPage::onTextChanged(int k, const QString &text)
{
    // Box 0 is the caption, which the list shows too, so its row is updated with each change. Box
    // 1 is the text, which is kept only in the table.
    if (k == 0) {
        m_editor.setSelectedCaption(text);
        if (QListWidgetItem *item = m_list->item(m_editor.selected()))
            item->setText(text);
    } else {
        m_editor.setSelectedText(text);
    }
}

void MacroPage::onBreaksChosen(int index)
{
    m_editor.setSelectedBreaks(core::LineBreaks(m_breaks->itemData(index).toInt()));
}

void MacroPage::updateButtons()
{
    // The table holds no more than its capacity, so neither may the list.
    m_add->setEnabled(m_editor.canAdd());
}

} // namespace brindle::config
