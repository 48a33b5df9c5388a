#include "runtimefolder.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QSysInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace brindle::core {

#ifdef Q_OS_UNIX
namespace {

QString mode(mode_t m)
{
    return QStringLiteral("%1").arg(m & 07777, 4, 8, QLatin1Char('0'));
}

// Makes the folders of `path` that are missing, each private (0700).
void makePrivatePath(const QByteArray &path)
{
    for (qsizetype slash = path.indexOf('/', 1); slash != -1; slash = path.indexOf('/', slash + 1))
        ::mkdir(path.left(slash).constData(), 0700);
    ::mkdir(path.constData(), 0700);
}

} // namespace

QString WhyNotPrivate(const QString &path)
{
    if (!QDir::isAbsolutePath(path))
        return QStringLiteral("%1 is not an absolute path").arg(path);
    // Links are followed first: what counts is who may change the folders the files end
    // up in.
    char real[PATH_MAX];
    if (!::realpath(QFile::encodeName(path).constData(), real))
        return QStringLiteral("%1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray resolved(real);
    const uid_t us = ::getuid();
    for (qsizetype end = 0; end != -1;) {
        end = resolved.indexOf('/', end + 1);
        const QByteArray part = end == -1 ? resolved : (end == 0 ? QByteArray("/") : resolved.left(end));
        struct stat st {};
        if (::lstat(part.constData(), &st) != 0 || !S_ISDIR(st.st_mode))
            return QStringLiteral("%1 is not a folder").arg(QString::fromLocal8Bit(part));
        const QString name = QString::fromLocal8Bit(part);
        const bool last = end == -1;
        if (st.st_uid != us && (last || st.st_uid != 0))
            return QStringLiteral("%1 belongs to another user (uid %2)").arg(name).arg(st.st_uid);
        if (last && (st.st_mode & 0022))
            return QStringLiteral("others may write in %1 (mode %2)").arg(name, mode(st.st_mode));
        if (!last && (st.st_mode & 0022) && !(st.st_mode & S_ISVTX))
            return QStringLiteral("others may rename what %1 holds (mode %2)").arg(name, mode(st.st_mode));
    }
    return {};
}

RuntimeFolder PrivateRuntimeFolder()
{
    RuntimeFolder folder;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (runtime.isEmpty()) {
        folder.warning = QStringLiteral("XDG_RUNTIME_DIR is not set");
    } else if (const QString why = WhyNotPrivate(runtime); !why.isEmpty()) {
        folder.warning = QStringLiteral("XDG_RUNTIME_DIR is not a private folder (%1)").arg(why);
    } else {
        folder.path = QDir::cleanPath(runtime);
        return folder;
    }
    QString cache = qEnvironmentVariable("XDG_CACHE_HOME");
    if (!QDir::isAbsolutePath(cache)) {
        const QString home = qEnvironmentVariable("HOME");
        cache = QDir::isAbsolutePath(home) ? home + QStringLiteral("/.cache") : QString();
    }
    if (cache.isEmpty()) {
        folder.warning +=
            QStringLiteral("; no home folder to keep the program's lock and keyboard journal in");
        return folder;
    }
    const QString own = QDir::cleanPath(cache) + QStringLiteral("/BrindleDeck/runtime-") +
                        QSysInfo::machineHostName().replace(QLatin1Char('/'), QLatin1Char('_'));
    const QByteArray encoded = QFile::encodeName(own);
    makePrivatePath(encoded);
    struct stat st {};
    // Ours but open to others (made under a loose umask, say): closed.
    if (::lstat(encoded.constData(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::getuid() &&
        (st.st_mode & 0077))
        ::chmod(encoded.constData(), 0700);
    if (const QString why = WhyNotPrivate(own); !why.isEmpty()) {
        folder.warning +=
            QStringLiteral("; no private folder for the program's lock and keyboard journal either (%1)")
                .arg(why);
        return folder;
    }
    folder.path = own;
    folder.warning += QStringLiteral("; using %1 instead").arg(own);
    return folder;
}

#else

QString WhyNotPrivate(const QString &path)
{
    return QFileInfo(path).isDir() ? QString() : QStringLiteral("%1 is not a folder").arg(path);
}

RuntimeFolder PrivateRuntimeFolder()
{
    // Elsewhere the user's own local application data is private to the user already.
    return {QStandardPaths::writableLocation(QStandardPaths::AppLocalDataLocation), {}};
}

#endif

} // namespace brindle::core
