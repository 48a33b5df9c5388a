/*
 * Lets the user name a target window by a text and a match mode, and shows which open windows the
 * two name. Opening the list, changing the mode, the timer and load go through the box's refresh,
 * which calls choices; that reads the windows afresh, updates the count and returns the items.
 * Typing only calls showMatches, which tests the text against the windows read last. Both paths
 * share m_open, so the items, marks and count rest on one reading.
 */
#include "targetpicker.h"

#include "growtofit.h"
#include "targetbox.h"

#include "core/appsettings.h"
#include "ui/formgeometry.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLabel>
#include <QSet>
#include <QTimer>

#include <algorithm>

namespace brindle::config {

TargetPicker::TargetPicker(platform::WindowSystem &windows, const ui::FormGeometry &form, QWidget *parent)
    : QWidget(parent), m_windows(windows)
{
    resize(form.pixelsX(WidthTwips), form.pixelsY(HeightTwips));

    // The box keeps this function and first calls it on a refresh. By then m_mode and m_matches
    // must exist, as choices uses both.
    m_target = new TargetBox([this] { return choices(); }, this);
    m_target->setObjectName(QStringLiteral("Targ"));
    form.place(m_target, 0, 0, 3615, 315);

    m_mode = new QComboBox(this);
    m_mode->setObjectName(QStringLiteral("TargMode"));
    // Each entry carries its mode as a number, which load searches for and mode() reads back, so
    // the order of the entries can change freely, except that the first is load's fallback.
    m_mode->addItem(QStringLiteral("exact title"), int(core::MatchMode::Exact));
    m_mode->addItem(QStringLiteral("title contains"), int(core::MatchMode::Contains));
    m_mode->addItem(QStringLiteral("title pattern"), int(core::MatchMode::Pattern));
    m_mode->addItem(QStringLiteral("application"), int(core::MatchMode::Application));
    m_mode->setToolTip(
        QStringLiteral("Exact title: the whole title bar. Title contains: a part of it. Title pattern: a "
                       "regular expression found in it (^ and $ anchor it). Application: the program's "
                       "name, as the list shows them. Of several windows, the one used last gets the "
                       "macros."));
    form.place(m_mode, 0, 360, 1455, 315);

    m_matches = new QLabel(this);
    m_matches->setObjectName(QStringLiteral("TargMatches"));
    form.place(m_matches, 1560, 360, 2055, 315);
    GrowToFit(this);
    // A wider font widens the mode's box: the count goes beside it as it is then.
    const int left = m_mode->geometry().right() + 1 + form.pixelsX(105);
    QRect count = m_matches->geometry();
    // If 105 twips come to 7 pixels, a mode box whose last pixel is 119 puts the count at 119 + 1
    // + 7 = 127. Only the left edge moves, and the limit keeps at least one pixel inside the
    // picker.
    count.setLeft(std::min(left, width() - 1));
    m_matches->setGeometry(count);

    // The list of choices follows the mode; what the text names follows the text at once.
    connect(m_mode, &QComboBox::currentIndexChanged, this, [this] { m_target->refresh(); });
    connect(m_target, &QComboBox::editTextChanged, this, [this] { showMatches(); });
    m_watch = new QTimer(this);
    m_watch->setInterval(1000);
    connect(m_watch, &QTimer::timeout, this, [this] {
        // Not while the list is open: it would change under the pointer.
        if (isVisible() && !m_target->view()->isVisible())
            m_target->refresh();
    });
    m_watch->start();
}

void TargetPicker::load(const QString &target, core::MatchMode mode)
{
    // findData gives -1 for a mode that is not listed, which becomes entry 0, the exact title.
    m_mode->setCurrentIndex(std::max(0, m_mode->findData(int(mode))));
    m_target->setEditText(target);
    m_target->refresh(); // the known titles and the windows open now; the text stays
}

QString TargetPicker::target() const
{
    return m_target->currentText();
}

core::MatchMode TargetPicker::mode() const
{
    return core::MatchMode(m_mode->currentData().toInt());
}

void TargetPicker::readOpenWindows()
{
    // Replaces the whole vector, so pointers into it must not be kept from one reading to the
    // next.
    m_open = m_windows.openWindows();
}

QStringList TargetPicker::choices()
{
    // The windows are read before the matches are shown, so the marks fit the items returned
    // below. The box applies the marks again once it has taken over those items.
    readOpenWindows();
    showMatches(); // the list this makes shows them
    // An application is chosen by the names of the open windows alone; the known titles are
    // offered only in the title modes.
    if (mode() == core::MatchMode::Application) {
        std::vector<std::vector<std::string>> names;
        for (const platform::WindowInfo &w : m_open)
            names.push_back(w.appIds);
        return ApplicationChoices(names);
    }
    std::vector<std::string> titles;
    for (const platform::WindowInfo &w : m_open)
        titles.push_back(w.title);
    return TargetChoices(core::KnownTargetTitles(), titles);
}

void TargetPicker::showMatches()
{
    const core::TargetMatcher matcher(mode(), target());
    QPalette palette = m_matches->palette();
    // Starts from the picker's own text colour each time, which also takes back the red of an
    // earlier invalid pattern.
    palette.setColor(QPalette::WindowText, this->palette().color(QPalette::WindowText));
    if (!matcher.isValid()) {
        palette.setColor(QPalette::WindowText, Qt::red);
        m_matches->setPalette(palette);
        m_matches->setText(QStringLiteral("Invalid pattern"));
        m_matches->setToolTip(matcher.errorText());
        // A pattern that cannot be used names no window, so marks from the text before it are
        // cleared.
        m_target->setMarked({});
        return;
    }
    m_matches->setPalette(palette);

    // The one used last first: it is the one that gets the macros.
    std::vector<const platform::WindowInfo *> matching;
    for (const platform::WindowInfo &w : m_open)
        if (matcher.matches(w.title, w.appIds))
            matching.push_back(&w);
    // Highest rank first: ranks 2, 7 and 5 become 7, 5, 2.
    std::sort(matching.begin(), matching.end(),
              [](const auto *a, const auto *b) { return a->focusRank > b->focusRank; });

    QSet<QString> marked;
    QStringList titles;
    for (const platform::WindowInfo *w : matching) {
        // A window can have several application names, so each is tested alone and only those that
        // match are marked, not every name of a matching window.
        if (mode() == core::MatchMode::Application) {
            for (const std::string &id : w->appIds)
                if (matcher.matches({}, {id}))
                    marked.insert(QString::fromStdString(id));
        } else {
            marked.insert(QString::fromStdString(w->title));
        }
        // One title for each window, in rank order. Two windows with the same title give two lines
        // in the tip but a single entry in the set of marks.
        titles << QString::fromStdString(w->title);
    }
    m_target->setMarked(marked);

    // Returning here also protects titles.first() below, which needs a list that is not empty.
    if (matching.empty()) {
        m_matches->setText(QStringLiteral("No open window"));
        m_matches->setToolTip(QString());
        return;
    }
    m_matches->setText(matching.size() == 1 ? QStringLiteral("1 open window")
                                            : QStringLiteral("%1 open windows").arg(matching.size()));
    titles.first() += QStringLiteral("   \u2190 gets the macros");
    m_matches->setToolTip(titles.join(u'\n'));
}

} // namespace brindle::config
