/*
 * Holds the book's entries as a table and announces each change to the attached views through Qt's
 * row, data and layout signals. Once a sort key has been set, appending and editing finish in
 * sortRows(), which moves the entries and the persistent indexes together. Removing a row needs no
 * sort, since the remaining rows keep their order.
 */
#include "bookmodel.h"

#include "bookicons.h"

#include <QPersistentModelIndex>

#include <algorithm>
#include <numeric>
#include <vector>

namespace brindle::book {

namespace {

const QString &columnText(const BookEntry &entry, int column)
{
    switch (column) {
    case 1:
        return entry.address;
    case 2:
        return entry.email;
    case 3:
        return entry.other;
    default:
        return entry.name;
    }
}

} // namespace

BookModel::BookModel(QObject *parent) : QAbstractTableModel(parent) {}

int BookModel::rowCount(const QModelIndex &parent) const
{
    // Only the invisible root has rows; an entry has no children, as Qt expects of a table.
    return parent.isValid() ? 0 : count();
}

int BookModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant BookModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= count() || index.column() >= ColumnCount)
        return {};
    const BookEntry &e = m_entries.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return columnText(e, index.column());
    case Qt::DecorationRole:
        if (index.column() == 0)
            return BookIcons::icon(e.icon);
        return {};
    default:
        return {};
    }
}

QVariant BookModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    static const char *const headers[ColumnCount] = {"Name", "PowWow Address", "EMail", "Other"};
    if (section < 0 || section >= ColumnCount)
        return {};
    return QString::fromLatin1(headers[section]);
}

int BookModel::append(const BookEntry &entry)
{
    const int row = count();
    beginInsertRows(QModelIndex(), row, row);
    m_entries.append(entry);
    endInsertRows();
    // The sort may move the new row, and the persistent index follows it. With names "a" and "c"
    // sorted by name, "b" goes in as row 2 and 1 is returned.
    const QPersistentModelIndex where(index(row, 0));
    sortRows();
    return where.row();
}

void BookModel::appendAll(const QList<BookEntry> &entries)
{
    // With no entries the last row would come before the first, a range beginInsertRows() does not
    // accept.
    if (entries.isEmpty())
        return;
    beginInsertRows(QModelIndex(), count(), count() + int(entries.size()) - 1);
    m_entries.append(entries);
    endInsertRows();
    sortRows();
}

int BookModel::setEntry(int row, const BookEntry &entry)
{
    if (row < 0 || row >= count())
        return -1;
    m_entries[row] = entry;
    // Sent before the sort, while `row` still points at the edited entry.
    emit dataChanged(index(row, 0), index(row, ColumnCount - 1));
    const QPersistentModelIndex where(index(row, 0));
    sortRows();
    return where.row();
}

void BookModel::removeAt(int row)
{
    if (row < 0 || row >= count())
        return;
    beginRemoveRows(QModelIndex(), row, row);
    m_entries.removeAt(row);
    endRemoveRows();
}

void BookModel::setSortKey(int key)
{
    // Keeps the key a valid column: -1 becomes 0, 9 becomes 3.
    m_sortKey = std::clamp(key, 0, ColumnCount - 1);
    m_sorted = true;
    sortRows();
}

void BookModel::sortRows()
{
    if (!m_sorted || count() < 2)
        return;
    // Sorts row numbers rather than entries, so that the old row of each entry stays known. The
    // sort is stable: texts that differ only in case keep their present order.
    std::vector<int> order(m_entries.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [this](int a, int b) {
        return QString::compare(columnText(m_entries.at(a), m_sortKey),
                                columnText(m_entries.at(b), m_sortKey), Qt::CaseInsensitive) < 0;
    });
    // Nothing would move, so the views are spared a layout change.
    if (std::is_sorted(order.begin(), order.end()))
        return;

    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // The inverse of `order`: names c, a, b give order {1, 2, 0} and newRowOf {2, 0, 1}, so old
    // row 0 ends at row 2.
    std::vector<int> newRowOf(order.size());
    QList<BookEntry> sorted;
    sorted.reserve(m_entries.size());
    for (int newRow = 0; newRow < int(order.size()); ++newRow) {
        newRowOf[order[newRow]] = newRow;
        sorted.append(m_entries.at(order[newRow]));
    }
    m_entries = std::move(sorted);
    // Read after layoutAboutToBeChanged, so that indexes the views store in answer to that signal
    // are remapped too.
    const QModelIndexList from = persistentIndexList();
    QModelIndexList to;
    to.reserve(from.size());
    for (const QModelIndex &old : from)
        to.append(index(newRowOf[old.row()], old.column()));
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

} // namespace brindle::book
