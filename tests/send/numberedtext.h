#pragma once

#include <QByteArray>
#include <QString>

namespace brindle::testing {

// "line 1\nline 2\n..." as a file holds it, and the keys that type it.
inline QByteArray numberedLines(int first, int last)
{
    QByteArray bytes;
    for (int i = first; i <= last; ++i)
        bytes += "line " + QByteArray::number(i) + "\n";
    return bytes;
}

inline QString numberedKeys(int first, int last)
{
    QString keys;
    for (int i = first; i <= last; ++i)
        keys += QStringLiteral("line %1~").arg(i);
    return keys;
}

} // namespace brindle::testing
