#pragma once

#include <QByteArray>
#include <QString>

namespace brindle::core {

// A file read through one descriptor: opened without blocking (a FIFO or a device under
// the file's name must not hang the program), checked on that descriptor to be a regular
// file and read from it, so that the check and the read are about one and the same file.
struct RegularFileRead final {
    enum class Status { Read, Missing, NotAFile, Failed };
    Status status = Status::Failed;
    QByteArray bytes;
    QString error; // why, when the file was there but could not be read
    bool ok() const { return status == Status::Read; }
};
RegularFileRead ReadRegularFile(const QString &path);

// Creates `path` empty, for its owner alone to read and write. False when something is
// there already or it cannot be made.
bool CreatePrivateFile(const QString &path);

// Why writing to `path` would go through a link that another user owns, or into a file of
// another user's that a link leads to: what lies there is not ours to replace. Empty when
// neither (no link, or links and their file all ours, or nothing there yet).
QString ForeignLinkReason(const QString &path);

// Replaces `path` as a whole, atomically: a crash leaves the old file or the new one. A
// file that was not there is made for its owner alone, and so is every file when
// `privateAlways`. False when nothing was written; `error` then says why.
bool ReplaceFile(const QString &path, const QByteArray &bytes, QString &error, bool privateAlways = false);

} // namespace brindle::core
