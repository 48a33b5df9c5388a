#pragma once

#include "bookentry.h"

#include <QAbstractTableModel>
#include <QList>

namespace brindle::book {

// The address book's list (`ABook`): the only copy of the book while its window is
// open. Column 0 is the name (the item text, with the entry's icon), columns 1 to 3 the
// chat address, e-mail and other text. Rows are 0-based here; the entry dialog's
// hand-over counts positions from 1.
//
// Rows stay in the order they were added until a sort key is chosen; from then on the
// list is kept sorted ascending by that column, so entries added or edited later take
// their place in the sort and the file follows the sorted order.
class BookModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int ColumnCount = 4;

    explicit BookModel(QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = QModelIndex()) const override;
    int columnCount(const QModelIndex &parent = QModelIndex()) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    int count() const { return int(m_entries.size()); }
    const BookEntry &entry(int row) const { return m_entries.at(row); }
    const QList<BookEntry> &entries() const { return m_entries; }

    // Each returns the row where the entry now stands.
    int append(const BookEntry &entry);
    int setEntry(int row, const BookEntry &entry);
    void appendAll(const QList<BookEntry> &entries);
    void removeAt(int row);

    // 0 name, 1 chat address, 2 e-mail, 3 other; sorts at once and keeps the list sorted.
    void setSortKey(int key);
    int sortKey() const { return m_sortKey; }
    bool isSorted() const { return m_sorted; }

private:
    void sortRows();

    QList<BookEntry> m_entries;
    int m_sortKey = 0;
    bool m_sorted = false;
};

} // namespace brindle::book
