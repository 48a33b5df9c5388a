#pragma once

#include <QString>
#include <QtGlobal>

namespace brindle::book {

// One contact of the address book.
struct BookEntry final {
    qint16 icon = 1; // picture 1 to 10 of the book icons
    QString name;
    QString address; // the chat address that paging types
    QString email;
    QString other;

    friend bool operator==(const BookEntry &, const BookEntry &) = default;
};

} // namespace brindle::book
