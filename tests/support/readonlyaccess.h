#pragma once

#include <QFile>
#include <QString>
#include <QStringList>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace brindle::testing {

// While it lives, `folder` and the files named in it cannot be written: their modes say
// read-only, and a test running as root (as CI does), whom modes do not stop, gives up
// the capabilities that let it ignore them, for this thread only, until the end.
class ReadOnlyAccess final {
public:
    ReadOnlyAccess(const QString &folder, const QStringList &files) : m_folder(folder), m_files(files)
    {
        for (const QString &file : m_files)
            QFile::setPermissions(file, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::ExeOwner);
        if (geteuid() == 0)
            m_dropped = setOverride(false);
    }
    ~ReadOnlyAccess()
    {
        if (m_dropped)
            setOverride(true);
        QFile::setPermissions(m_folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        for (const QString &file : m_files)
            QFile::setPermissions(file, QFile::ReadOwner | QFile::WriteOwner);
    }
    ReadOnlyAccess(const ReadOnlyAccess &) = delete;
    ReadOnlyAccess &operator=(const ReadOnlyAccess &) = delete;

private:
    static bool setOverride(bool on)
    {
        __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
        __user_cap_data_struct data[2]{};
        if (syscall(SYS_capget, &header, data) != 0)
            return false;
        for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
            const unsigned bit = 1u << (cap % 32);
            if (on)
                data[cap / 32].effective |= bit;
            else
                data[cap / 32].effective &= ~bit;
        }
        return syscall(SYS_capset, &header, data) == 0;
    }

    QString m_folder;
    QStringList m_files;
    bool m_dropped = false;
};

} // namespace brindle::testing
