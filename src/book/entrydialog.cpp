/*
 * Builds the form for one contact, fills it from the hand-over and, on OK, writes the contact into
 * the list. The constructor lays out the controls, connects them, fills the chooser and then
 * selects a picture, in that order, because the grid is measured from the chooser's rows and the
 * preview follows its current row. onOk checks the texts before it touches the list, so a refused
 * entry leaves both list and dialog as they were. The list, the hand-over and the prompts are held
 * by reference and must outlive the dialog.
 */
#include "entrydialog.h"

#include "bookicons.h"
#include "bookmodel.h"
#include "core/prompts.h"
#include "ui/captiononborder.h"
#include "ui/formgeometry.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

namespace brindle::book {

const QString EntryDialog::FillInMessage = QStringLiteral(
    "Ummm.. You may wanna fill in the name and PowWow address.  You could always choose to be a rebel and "
    "hit "
    "that Cancel button but since I know your such a nice person, why don't you comply with the rules and go "
    "fill in the damn boxes... Thanks!!");

const QString EntryDialog::QuoteMessage = QStringLiteral(
    "The address book cannot keep a double quote (\") in a contact. Please take it out of the boxes and try "
    "again.");

EntryDialog::EntryDialog(BookModel &list, const EntryHandOver &handOver, core::Prompts &prompts,
                         QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
    , m_list(list)
    , m_handOver(handOver)
    , m_prompts(prompts)
{
    setObjectName(QStringLiteral("NewBook"));
    setWindowTitle(QStringLiteral("New Book Entry"));
    setModal(true);

    // Turns the design's twips into pixels. Without a parent the dialog itself is the widget to
    // measure by.
    const ui::FormGeometry form(parent ? parent : this);

    QFont labelFont(QStringLiteral("Arial"), 12);
    labelFont.setBold(true);
    labelFont.setItalic(true);
    static const char *const labelTexts[4] = {"Name", "PowWow Address", "EMail Address", "Notes / Other"};
    QLabel *labels[4];
    for (int i = 0; i < 4; ++i) {
        labels[i] = new QLabel(QString::fromLatin1(labelTexts[i]), this);
        labels[i]->setObjectName(QStringLiteral("Label1"));
        // The four labels share one object name, as the text boxes do; the index property tells
        // them apart and matches the box's place in m_dat.
        labels[i]->setProperty("index", i);
        labels[i]->setFont(labelFont);
        // A large font in a row drawn for a small one: the row gives way, never the text.
        labels[i]->setSizePolicy(QSizePolicy::Minimum, QSizePolicy::Minimum);
    }
    static const int datWidths[4] = {4335, 2175, 2175, 4335};
    for (int i = 0; i < 4; ++i) {
        m_dat[i] = new QLineEdit(this);
        m_dat[i]->setObjectName(QStringLiteral("Dat"));
        m_dat[i]->setProperty("index", i);
        m_dat[i]->setFixedWidth(form.pixelsX(datWidths[i]));
        labels[i]->setBuddy(m_dat[i]);
    }
    QLabel *optional[2];
    for (int i = 0; i < 2; ++i) {
        optional[i] = new QLabel(QStringLiteral("(opt.)"), this);
        optional[i]->setObjectName(QStringLiteral("Label2"));
        optional[i]->setProperty("index", i);
        // The design's small dialog font: a note beside the label, no second label.
        QFont small = optional[i]->font();
        small.setPointSizeF(8.25);
        optional[i]->setFont(small);
        // On the line of the larger label beside it: both keep to the bottom of their row,
        // and the smaller one stands as far up as its font descends less.
        QLabel *beside = labels[2 + i];
        beside->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        optional[i]->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
        // Both texts stand on the bottom of their row, so their baselines differ by the difference
        // in descent. With descents of 4 and 2 pixels the small label gets a bottom margin of 2; a
        // negative difference counts as 0.
        const int lift = beside->fontMetrics().descent() - optional[i]->fontMetrics().descent();
        optional[i]->setContentsMargins(0, 0, 0, std::max(0, lift));
    }

    auto *frame = new QGroupBox(QStringLiteral("Icon"), this);
    frame->setObjectName(QStringLiteral("Frame1"));
    ui::PutCaptionOnBorder(frame, form.pixelsX(120));
    m_preview = new QLabel(frame);
    m_preview->setObjectName(QStringLiteral("CurICO"));
    m_preview->setFixedSize(form.pixelsX(735), form.pixelsY(735));
    m_preview->setAlignment(Qt::AlignCenter);
    auto *hint = new QLabel(QStringLiteral("Choose an icon to use in large icon mode"), frame);
    hint->setObjectName(QStringLiteral("Label3"));
    hint->setWordWrap(true);
    auto *frameLayout = new QHBoxLayout(frame);
    frameLayout->addWidget(m_preview);
    frameLayout->addWidget(hint, 1);

    m_chooser = new QListWidget(this);
    m_chooser->setObjectName(QStringLiteral("ICOChoose"));
    m_chooser->setViewMode(QListView::IconMode);
    m_chooser->setMovement(QListView::Static);
    m_chooser->setResizeMode(QListView::Adjust);
    m_chooser->setSelectionMode(QAbstractItemView::SingleSelection);
    m_chooser->setIconSize(QSize(32, 32));
    // A view does not take ownership of its delegate, so the chooser is made its parent and
    // deletes it.
    m_chooser->setItemDelegate(new GridCellDelegate(m_chooser));
    m_chooser->setWordWrap(true);
    m_chooser->setTextElideMode(Qt::ElideNone);
    // As wide as designed; as tall as the designed height, or as the client area allows.
    m_chooser->setFixedWidth(form.pixelsX(1380));
    m_chooser->setMaximumHeight(form.pixelsY(3765));
    m_chooser->setMinimumHeight(0);

    m_ok = new QPushButton(QStringLiteral("OK"), this);
    m_ok->setObjectName(QStringLiteral("Add"));
    QFont bold = m_ok->font();
    bold.setBold(true);
    m_ok->setFont(bold);
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("Nope"));

    auto *fields = new QGridLayout;
    fields->addWidget(labels[0], 0, 0, 1, 2);
    fields->addWidget(m_dat[0], 1, 0, 1, 2, Qt::AlignLeft);
    fields->addWidget(labels[1], 2, 0);
    auto *emailLabel = new QHBoxLayout;
    // One blank of the small font, so the note follows its label like the next word of the same
    // line.
    emailLabel->setSpacing(optional[0]->fontMetrics().horizontalAdvance(u' '));
    emailLabel->addWidget(labels[2]);
    emailLabel->addWidget(optional[0]);
    emailLabel->addStretch();
    fields->addLayout(emailLabel, 2, 1);
    fields->addWidget(m_dat[1], 3, 0);
    fields->addWidget(m_dat[2], 3, 1);
    auto *otherLabel = new QHBoxLayout;
    otherLabel->setSpacing(optional[0]->fontMetrics().horizontalAdvance(u' '));
    otherLabel->addWidget(labels[3]);
    otherLabel->addWidget(optional[1]);
    otherLabel->addStretch();
    fields->addLayout(otherLabel, 4, 0, 1, 2);
    fields->addWidget(m_dat[3], 5, 0, 1, 2, Qt::AlignLeft);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(m_ok);
    buttons->addWidget(m_cancel);

    auto *left = new QVBoxLayout;
    left->addLayout(fields);
    left->addWidget(frame);
    left->addStretch();
    left->addLayout(buttons);

    auto *main = new QHBoxLayout(this);
    // Tight: the designed outer size leaves little room once the frame is off it.
    main->setContentsMargins(6, 6, 6, 6);
    fields->setVerticalSpacing(2);
    left->setSpacing(4);
    main->addLayout(left);
    main->addWidget(m_chooser);

    // The designed place and size are the outer frame's.
    // A wider font than the design's makes the form wider, not its labels shorter.
    setFixedSize(form.clientSizeForOuter(DesignWidthTwips, DesignHeightTwips, ui::ExpectedFrame(parent))
                     .expandedTo(main->totalMinimumSize()));
    move(form.pixelsX(DesignLeftTwips), form.pixelsY(DesignTopTwips));

    // The row is -1 when the chooser has no current item, as after clear(); the preview then keeps
    // its picture. Row 0 is picture 1.
    connect(m_chooser, &QListWidget::currentRowChanged, this, [this](int row) {
        if (row >= 0)
            showPreview(row + 1);
    });
    connect(m_ok, &QPushButton::clicked, this, &EntryDialog::onOk);
    connect(m_cancel, &QPushButton::clicked, this, &QDialog::reject);

    // Must come before the grid is set: NamesHeight reads the captions from the chooser's model
    // and would find no rows in an empty one.
    FillIconChooser();
    // Room for a scroll bar beside the grid; each caption under its picture whole.
    const int gridWidth = form.pixelsX(1380) - 24 * form.pixelsX(15);
    m_chooser->setGridSize(
        IconGrid(*m_chooser, gridWidth, NamesHeight(*m_chooser, gridWidth, 0, BookIcons::Count - 1)));
    // Adding starts with picture 1. When editing, an icon number outside 1 to Count also falls
    // back to 1, so that the row selected below exists.
    int icon = 1;
    if (m_handOver.EditMode) {
        // These are the contact's values as handed over, not read again from the list; the
        // position is not needed until onOk.
        const BookEntry &e = m_handOver.EditEntry;
        m_dat[0]->setText(e.name);
        m_dat[1]->setText(e.address);
        m_dat[2]->setText(e.email);
        m_dat[3]->setText(e.other);
        icon = (e.icon >= 1 && e.icon <= BookIcons::Count) ? e.icon : 1;
    }
    // Picture 4 is row 3. The signal connected above is sent only when the current row changes, so
    // the preview is also set directly.
    m_chooser->setCurrentRow(icon - 1);
    showPreview(icon);
}

// Leaves the chooser filled but sets no current row; the constructor does that afterwards. The
// preview goes back to picture 1 first, so m_previewIcon is valid while nothing is selected.
// Pictures are added in ascending order because the rest of the dialog takes row + 1 as the
// picture number.
void EntryDialog::FillIconChooser()
{
    showPreview(1);
    m_chooser->clear();
    for (int i = 1; i <= BookIcons::Count; ++i)
        m_chooser->addItem(new QListWidgetItem(BookIcons::icon(i), BookIcons::caption(i)));
}

// Remembers the number as well as drawing the picture, since onOk falls back on it when nothing is
// selected. The picture is asked for at the label's size, which must therefore be fixed before the
// first call.
void EntryDialog::showPreview(int icon)
{
    m_previewIcon = icon;
    m_preview->setPixmap(BookIcons::icon(icon).pixmap(m_preview->size()));
}

// Takes the four texts once, so what is checked is what is stored. Name and address are required;
// the other two may be empty. Each refusal shows its message and returns with the dialog still
// open and m_writtenRow unchanged.
void EntryDialog::onOk()
{
    const QString texts[4] = {m_dat[0]->text(), m_dat[1]->text(), m_dat[2]->text(), m_dat[3]->text()};
    if (texts[0].isEmpty() || texts[1].isEmpty()) {
        m_prompts.critical(this, FillInMessage);
        return;
    }
    // The book file has no way to write a double quote inside a quoted text, and FormatBookText
    // would turn it into an apostrophe. Refusing it here keeps the stored contact equal to what
    // was typed.
    for (const QString &text : texts) {
        if (text.contains(u'"')) {
            m_prompts.critical(this, QuoteMessage);
            return;
        }
    }
    const QList<QListWidgetItem *> selected = m_chooser->selectedItems();
    // Ctrl+click can clear the chooser's selection; the preview still shows an icon.
    const int icon = selected.isEmpty() ? m_previewIcon : m_chooser->row(selected.first()) + 1;
    // The cast is needed because braces do not allow an int to narrow to qint16 silently; the
    // picture numbers are small enough to fit.
    const BookEntry entry{qint16(icon), texts[0], texts[1], texts[2], texts[3]};

    // The hand-over counts from 1 and the model from 0, so position 3 is row 2. A sorted list may
    // move the entry to another row, which is why the returned row is kept and not the one passed
    // in.
    if (m_handOver.EditMode)
        m_writtenRow = m_list.setEntry(m_handOver.EditPosition - 1, entry);
    else
        m_writtenRow = m_list.append(entry);
    // Comes last, so that writtenRow() is already right for whoever reacts to the dialog's
    // closing.
    accept();
}

} // namespace brindle::book
