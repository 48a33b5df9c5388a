/*
 * Shows the chat limits in two check boxes and three number boxes and hands them back as a value.
 * The constructor copies the given limits into the controls and keeps no reference to them;
 * limits() builds a new set from the controls whenever it is called. The dialog stores nothing
 * itself, so the caller reads limits() after the dialog was accepted and otherwise ignores it.
 * enableNumbers ties the number boxes to their check boxes.
 */
#include "chatlimitsdialog.h"

#include "growtofit.h"
#include "ui/formgeometry.h"

#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>

namespace brindle::config {

namespace {

// The range must be set before the value, because a spin box forces a value into its current
// range, which starts as 0 to 99: a value of 500 set first would become 99. For the same reason a
// limit outside the given range shows as the nearest end of it.
QSpinBox *numberBox(const char *name, int minimum, int maximum, int value, QWidget *parent)
{
    auto *box = new QSpinBox(parent);
    box->setObjectName(QLatin1String(name));
    box->setRange(minimum, maximum);
    box->setValue(value);
    box->setAlignment(Qt::AlignRight);
    return box;
}

QLabel *textLabel(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    return label;
}

} // namespace

ChatLimitsDialog::ChatLimitsDialog(const core::ChatLimits &limits, QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                          Qt::MSWindowsFixedSizeDialogHint)
{
    setObjectName(QStringLiteral("ChatLimits"));
    setWindowTitle(QStringLiteral("Chat Limits"));
    setModal(true);
    // A dialog is a window of its own and takes no font from the one that opens it: it
    // would come up in a larger one than the dialog behind it.
    if (parent)
        setFont(parent->font());
    const ui::FormGeometry form(parent ? parent : this);

    m_pace = new QCheckBox(QStringLiteral("At most"), this);
    m_pace->setObjectName(QStringLiteral("Pace"));
    m_pace->setChecked(limits.pace);
    // The numbers are left, top, width and height in twips. This box ends at 240 + 1095 = 1335,
    // just before the next at 1380; the row ends at 4110 + 810 = 4920, which leaves 240 of
    // WidthTwips, the same as on the left.
    form.place(m_pace, 240, 240, 1095, 315);
    m_lines = numberBox("PaceLines", 1, core::ChatLimits::MaxLines, limits.lines, this);
    form.place(m_lines, 1380, 240, 855, 315);
    form.place(textLabel(QStringLiteral("lines in"), this), 2325, 240, 795, 315);
    m_seconds = numberBox("PaceSeconds", 1, core::ChatLimits::MaxSeconds, limits.seconds, this);
    form.place(m_seconds, 3165, 240, 855, 315);
    form.place(textLabel(QStringLiteral("seconds"), this), 4110, 240, 810, 315);

    m_split = new QCheckBox(QStringLiteral("Split lines longer than"), this);
    m_split->setObjectName(QStringLiteral("Split"));
    m_split->setChecked(limits.split);
    form.place(m_split, 240, 720, 2295, 315);
    m_splitAt = numberBox("SplitAt", core::ChatLimits::MinSplitAt, core::ChatLimits::MaxSplitAt,
                          limits.splitAt, this);
    form.place(m_splitAt, 2580, 720, 1020, 315);
    form.place(textLabel(QStringLiteral("characters"), this), 3690, 720, 1230, 315);

    auto *note =
        new QLabel(QStringLiteral("For chats that turn away whoever sends lines too fast, or that cut "
                                  "long lines. A split line goes as several, cut after a blank."),
                   this);
    note->setObjectName(QStringLiteral("ChatLimitsNote"));
    note->setWordWrap(true);
    note->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    form.place(note, 240, 1200, 4680, 675);

    auto *ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("ChatLimitsOK"));
    ok->setDefault(true);
    form.place(ok, 2100, 2040, 1335, 375);
    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    auto *cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("ChatLimitsCancel"));
    form.place(cancel, 3585, 2040, 1335, 375);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);

    connect(m_pace, &QCheckBox::toggled, this, &ChatLimitsDialog::enableNumbers);
    connect(m_split, &QCheckBox::toggled, this, &ChatLimitsDialog::enableNumbers);
    // The check boxes were set before their signals were connected, so the first state of the
    // number boxes has to be set by hand.
    enableNumbers();

    // Comes after the last control is placed, since the size has to hold them with 240 twips to
    // spare; GrowToFit then works on the finished form.
    setFixedSize(form.holdingControls(
        *this, form.clientSizeForOuter(WidthTwips, HeightTwips, ui::ExpectedFrame(parentWidget())), 240));
    GrowToFit(this);
}

// Disabling a box keeps its number. limits() reads it all the same, so a limit that is switched
// off and later on again comes back with its old number.
void ChatLimitsDialog::enableNumbers()
{
    m_lines->setEnabled(m_pace->isChecked());
    m_seconds->setEnabled(m_pace->isChecked());
    m_splitAt->setEnabled(m_split->isChecked());
}

// Sets both switches and all three numbers, whether or not a number's switch is on. The values lie
// within the ranges the constructor gave the boxes.
core::ChatLimits ChatLimitsDialog::limits() const
{
    core::ChatLimits limits;
    limits.pace = m_pace->isChecked();
    limits.lines = static_cast<qint16>(m_lines->value());
    limits.seconds = static_cast<qint16>(m_seconds->value());
    limits.split = m_split->isChecked();
    limits.splitAt = static_cast<qint16>(m_splitAt->value());
    return limits;
}

} // namespace brindle::config
