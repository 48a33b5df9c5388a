#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

namespace brindle::testing {

// The file's bytes; "<unreadable>" when it cannot be opened, so that a comparison with
// what it should hold fails and shows why.
inline QByteArray ReadAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// Puts `bytes` in place of whatever `path` held; false when not all of them got there.
inline bool WriteAll(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

} // namespace brindle::testing
