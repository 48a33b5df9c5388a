#include "singleinstance.h"

#include "runtimefolder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLockFile>
#include <QSet>
#include <QStandardPaths>
#include <QSysInfo>

#ifdef Q_OS_WIN
#include <QCryptographicHash>
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#endif

namespace brindle::core {

namespace {
// The locks objects of this process hold, by path.
QSet<QString> &HeldHere()
{
    static QSet<QString> held;
    return held;
}

QString Key(const QString &path)
{
    return QFileInfo(path).absoluteFilePath();
}
} // namespace

QString SingleInstance::defaultLockPath()
{
    const QString dir = PrivateRuntimeFolder().path;
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/BrindleDeck.lock");
}

SingleInstance::SingleInstance(const QString &lockPath)
    : m_path(lockPath.isEmpty() ? QString() : Key(lockPath))
{
    // With no folder of our own a lock could only be where another user may go first,
    // and that user could then keep the program from starting.
    if (lockPath.isEmpty()) {
        m_first = true;
        return;
    }
    m_lock = std::make_unique<QLockFile>(lockPath);
#ifdef Q_OS_WIN
    // Windows hands process numbers out again at once (Wine even more so), and QLockFile
    // cannot always read the name of the process that has one now: a killed instance's
    // lock file then blocked every start. A named mutex goes with the process that holds
    // it. Its name comes from the lock's path, which is in the user's own folder.
    const QByteArray hash =
        QCryptographicHash::hash(m_path.toLower().toUtf8(), QCryptographicHash::Sha1).toHex();
    const std::wstring name =
        (QStringLiteral("Local\\BrindleDeck-") + QString::fromLatin1(hash)).toStdWString();
    m_mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!m_mutex) {
        m_first = true; // refusing to start would help nobody
        return;
    }
    m_first = GetLastError() != ERROR_ALREADY_EXISTS;
    return;
#endif
    // A running instance holds the lock for as long as it lives, however long that is, so
    // only a dead owner makes a lock stale; QLockFile checks the owner's process for that.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_first = true;
        HeldHere().insert(m_path);
        return;
    }
    // A lock that names this very process, which holds none, was left by an instance that
    // died and whose process number the system has given to us since (Wine, containers
    // and a fresh boot hand out the same few numbers): QLockFile takes its owner for alive.
    qint64 pid = 0;
    QString host, app;
    if (m_lock->error() == QLockFile::LockFailedError && m_lock->getLockInfo(&pid, &host, &app) &&
        pid == QCoreApplication::applicationPid() && host == QSysInfo::machineHostName() &&
        !HeldHere().contains(m_path) && m_lock->removeStaleLockFile() && m_lock->tryLock(0)) {
        m_first = true;
        HeldHere().insert(m_path);
        return;
    }
    // Only a lock held by a live instance means "already running". When the lock cannot
    // be made at all (no writable runtime folder), refusing to start would help nobody.
    m_first = m_lock->error() != QLockFile::LockFailedError;
}

SingleInstance::~SingleInstance()
{
#ifdef Q_OS_WIN
    if (m_mutex)
        CloseHandle(m_mutex);
#endif
    if (m_first)
        HeldHere().remove(m_path);
}

} // namespace brindle::core
