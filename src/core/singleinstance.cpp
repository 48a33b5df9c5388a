#include "singleinstance.h"

#include "runtimefolder.h"

#include <QLockFile>

namespace brindle::core {

QString SingleInstance::defaultLockPath()
{
    const QString dir = PrivateRuntimeFolder().path;
    return dir.isEmpty() ? QString() : dir + QStringLiteral("/BrindleDeck.lock");
}

SingleInstance::SingleInstance(const QString &lockPath)
{
    // With no folder of our own a lock could only be where another user may go first,
    // and that user could then keep the program from starting.
    if (lockPath.isEmpty()) {
        m_first = true;
        return;
    }
    m_lock = std::make_unique<QLockFile>(lockPath);
    // A running instance holds the lock for as long as it lives, however long that is, so
    // only a dead owner makes a lock stale; QLockFile checks the owner's process for that.
    m_lock->setStaleLockTime(0);
    if (m_lock->tryLock(0)) {
        m_first = true;
        return;
    }
    // Only a lock held by a live instance means "already running". When the lock cannot
    // be made at all (no writable runtime folder), refusing to start would help nobody.
    m_first = m_lock->error() != QLockFile::LockFailedError;
}

SingleInstance::~SingleInstance() = default;

} // namespace brindle::core
