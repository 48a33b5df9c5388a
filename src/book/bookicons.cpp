/*
 * Looks up the book's pictures and captions by a number counted from 1; a picture is built from
 * its resource when first asked for and kept for later calls.
 */
#include "bookicons.h"

#include <array>

namespace brindle::book::BookIcons {

QIcon icon(int number)
{
    if (number < 1 || number > Count)
        number = 1;
    static std::array<QIcon, Count> cache;
    QIcon &cached = cache[number - 1];
    if (cached.isNull())
        cached = QIcon(QStringLiteral(":/book/icon%1.svg").arg(number));
    return cached;
}

QString caption(int number)
{
    static const char *const captions[Count] = {"PowWow",    "USA",     "Germany", "Japan",    "Italy",
                                                "Australia", "England", "Beavis",  "Butthead", "Peace"};
    // Unlike icon(), which falls back to picture 1, a number out of range gives a null string
    // here.
    if (number < 1 || number > Count)
        return QString();
    return QString::fromLatin1(captions[number - 1]);
}

} // namespace brindle::book::BookIcons
