#include "targetbox.h"

#include <QSet>

#include <algorithm>

namespace brindle::config {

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
    std::sort(open.begin(), open.end(), [](const QString &a, const QString &b) {
        const int order = QString::compare(a, b, Qt::CaseInsensitive);
        return order != 0 ? order < 0 : a < b;
    });
    return choices + open;
}

TargetBox::TargetBox(Source source, QWidget *parent) : QComboBox(parent), m_source(std::move(source))
{
    setEditable(true);
    // The target is an exact title: typing must neither complete it nor grow the list.
    setCompleter(nullptr);
    setInsertPolicy(QComboBox::NoInsert);
}

void TargetBox::refresh()
{
    const QString text = currentText();
    const QStringList items = m_source ? m_source() : QStringList();
    if (items != [this] {
            QStringList now;
            for (int i = 0; i < count(); ++i)
                now << itemText(i);
            return now;
        }()) {
        clear();
        addItems(items);
    }
    // An editable combo box takes its first item as its text; the text stays as it was.
    setCurrentIndex(-1);
    setEditText(text);
}

void TargetBox::showPopup()
{
    refresh();
    QComboBox::showPopup();
}

} // namespace brindle::config
