#include "targetbox.h"

#include <QLineEdit>

#include <algorithm>

namespace brindle::config {

namespace {

// Sorted as a person reads them: case aside, then by case so that the order is fixed.
void sortForReading(QStringList &list)
{
    std::sort(list.begin(), list.end(), [](const QString &a, const QString &b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
}

} // namespace

QStringList TargetChoices(const QStringList &known, const std::vector<std::string> &openTitles)
{
    QStringList choices = known;
    QSet<QString> listed(known.cbegin(), known.cend());
    QStringList open;
    for (const std::string &title : openTitles) {
        const QString text = QString::fromStdString(title);
        if (text.trimmed().isEmpty() || listed.contains(text))
            continue;
        listed.insert(text);
        open << text;
    }
    sortForReading(open);
    return choices + open;
}

QStringList ApplicationChoices(const std::vector<std::vector<std::string>> &openAppIds)
{
    QSet<QString> listed;
    QStringList names;
    for (const auto &ids : openAppIds) {
        for (const std::string &id : ids) {
            const QString name = QString::fromStdString(id);
            if (name.trimmed().isEmpty() || listed.contains(name))
                continue;
            listed.insert(name);
            names << name;
        }
    }
    sortForReading(names);
    return names;
}

TargetBox::TargetBox(Source source, QWidget *parent) : QComboBox(parent), m_source(std::move(source))
{
    setEditable(true);
    // The target is typed as it is meant: typing must neither complete it nor grow the list.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
}

void TargetBox::refresh()
{
    const QStringList items = m_source ? m_source() : QStringList();
    QStringList now;
    for (int i = 0; i < count(); ++i)
        now << itemText(i);
    if (items != now) {
        const QString text = currentText();
        const int cursor = lineEdit()->cursorPosition();
        clear();
        addItems(items);
        // An editable combo box takes its first item as its text; the text stays as it was.
        setCurrentIndex(-1);
        setEditText(text);
        lineEdit()->setCursorPosition(cursor);
    }
    applyMarks();
}

void TargetBox::showPopup()
{
    refresh();
    QComboBox::showPopup();
}

void TargetBox::setMarked(const QSet<QString> &marked)
{
    m_marked = marked;
    applyMarks();
}

bool TargetBox::isMarked(int index) const
{
    return itemData(index, Qt::FontRole).value<QFont>().bold();
}

void TargetBox::applyMarks()
{
    for (int i = 0; i < count(); ++i) {
        if (m_marked.contains(itemText(i))) {
            QFont bold = font();
            bold.setBold(true);
            setItemData(i, bold, Qt::FontRole);
        } else {
            setItemData(i, QVariant(), Qt::FontRole);
        }
    }
}

} // namespace brindle::config
