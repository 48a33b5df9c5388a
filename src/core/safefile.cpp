#include "safefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#ifdef Q_OS_UNIX
#include "posixfile.h"
#include <cerrno>
#endif

namespace brindle::core {

namespace {
constexpr QFileDevice::Permissions OwnerOnly = QFileDevice::ReadOwner | QFileDevice::WriteOwner;
} // namespace

#ifdef Q_OS_UNIX

namespace {

QString NotAFileReason(const QString &path)
{
    return QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(path));
}

} // namespace

RegularFileRead ReadRegularFile(const QString &path)
{
    RegularFileRead result;
    const QByteArray name = QFile::encodeName(path);
    // A device is not even opened when it shows as one: opening some has effects of its own.
    struct stat st {};
    // A failing stat is no verdict here; the open below reports the cause. Since stat follows
    // links, a link to a regular file passes.
    if (::stat(name.constData(), &st) == 0 && !S_ISREG(st.st_mode)) {
        result.status = RegularFileRead::Status::NotAFile;
        result.error = NotAFileReason(path);
        return result;
    }
    // Without O_NONBLOCK, opening a FIFO that has no writer would wait for one. O_NOCTTY keeps a
    // terminal from becoming the program's controlling one, and O_CLOEXEC keeps the descriptor out
    // of programs started later.
    const int fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // ENOENT also covers a link whose target does not exist, so such a link counts as Missing.
        result.status = errno == ENOENT ? RegularFileRead::Status::Missing : RegularFileRead::Status::Failed;
        result.error = qt_error_string(errno);
        return result;
    }
    // Whatever the name stood for a moment ago, this is what was opened.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        result.status = RegularFileRead::Status::NotAFile;
        result.error = NotAFileReason(path);
        return result;
    }
    QFile file;
    // From a successful open on, the QFile owns the descriptor and closes it when it goes out of
    // scope. On failure the status keeps its initial value, Failed.
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        result.error = file.errorString();
        return result;
    }
    result.bytes = file.readAll();
    // readAll returns what it got before an error, so the error is checked separately and the
    // partial bytes are dropped; a caller cannot take half a file for the whole.
    if (file.error() != QFileDevice::NoError) {
        result.bytes.clear();
        result.error = file.errorString();
        return result;
    }
    result.status = RegularFileRead::Status::Read;
    return result;
}

bool CreatePrivateFile(const QString &path)
{
    // O_EXCL makes the check and the creation one step, and refuses even a link that leads
    // nowhere. The mode is given at creation, so there is no moment at which others could open the
    // file.
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd < 0)
        return false;
    ::close(fd);
    return true;
}

// Follows the links one at a time and checks each link's owner before going through it, then the
// owner of the file at the end.
QString ForeignLinkReason(const QString &path)
{
    const uid_t self = ::geteuid();
    QString current = QFileInfo(path).absoluteFilePath();
    // The kernel gives up after 40 links; a loop is no place to write either.
    for (int hop = 0; hop <= 40; ++hop) {
        struct stat st {};
        // lstat describes the link itself, not its target. A name with nothing behind it ends the
        // walk without an objection.
        if (::lstat(QFile::encodeName(current).constData(), &st) != 0)
            return {};
        if (!S_ISLNK(st.st_mode)) {
            // At hop 0 the path itself is no link, so its owner is not compared; from hop 1 on, a
            // link led here.
            if (hop > 0 && st.st_uid != self)
                return QStringLiteral("%1 is a link to %2, a file of another user")
                    .arg(QDir::toNativeSeparators(path), QDir::toNativeSeparators(current));
            return {};
        }
        if (st.st_uid != self)
            return QStringLiteral("%1 is a link that another user made")
                .arg(QDir::toNativeSeparators(current));
        // Qt gives the target as an absolute path, so a relative link is resolved from its own
        // directory and the next round can use the result directly.
        const QString target = QFile::symLinkTarget(current);
        if (target.isEmpty())
            return {};
        current = target;
    }
    return QStringLiteral("%1 is a loop of links").arg(QDir::toNativeSeparators(path));
}

#else

RegularFileRead ReadRegularFile(const QString &path)
{
    RegularFileRead result;
    QFile file(path);
    if (!file.exists()) {
        result.status = RegularFileRead::Status::Missing;
        return result;
    }
    if (!QFileInfo(path).isFile()) {
        result.status = RegularFileRead::Status::NotAFile;
        result.error = QStringLiteral("%1 is not a regular file").arg(QDir::toNativeSeparators(path));
        return result;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        result.error = file.errorString();
        return result;
    }
    result.bytes = file.readAll();
    result.status = RegularFileRead::Status::Read;
    return result;
}

bool CreatePrivateFile(const QString &path)
{
    QFile file(path);
    // NewOnly makes the open fail when the file exists. The file is closed, still empty, when the
    // QFile goes out of scope.
    return file.open(QIODevice::WriteOnly | QIODevice::NewOnly, OwnerOnly);
}

QString ForeignLinkReason(const QString &)
{
    return {};
}

#endif

bool ReplaceFile(const QString &path, const QByteArray &bytes, QString &error, bool privateAlways)
{
    // A file that is there keeps its permissions through the save.
    const bool isNew = !QFileInfo::exists(path);
    // QSaveFile writes to a temporary file beside the target and renames it over the target at the
    // commit, so a failure before that leaves the old content untouched.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        error = file.errorString();
        return false;
    }
    // Before the first byte: the new file takes the old one's name only at the commit.
    if ((isNew || privateAlways) && !file.setPermissions(OwnerOnly)) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    // A short write counts as a failure too; cancelling makes sure the incomplete file cannot be
    // committed.
    if (file.write(bytes) != bytes.size()) {
        error = file.errorString();
        file.cancelWriting();
        return false;
    }
    if (!file.commit()) {
        error = file.errorString();
        return false;
    }
    return true;
}

} // namespace brindle::core
