#pragma once

#include <QString>

#include <memory>

class QLockFile;

namespace brindle::core {

// Tells whether another instance of the program holds the per-user lock. The lock
// lives as long as this object; a lock left by a killed instance does not count. By
// default it lives in the private runtime folder (PrivateRuntimeFolder); an empty path,
// when there is none, counts as the first instance.
class SingleInstance final {
public:
    explicit SingleInstance(const QString &lockPath = defaultLockPath());
    ~SingleInstance();

    bool isFirst() const { return m_first; }
    static QString defaultLockPath();

private:
    QString m_path;
    std::unique_ptr<QLockFile> m_lock;
    void *m_mutex = nullptr; // Windows: the lock is a named mutex, which dies with its owner
    bool m_first = false;
};

} // namespace brindle::core
