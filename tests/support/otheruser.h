#pragma once

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <unistd.h>

namespace brindle::testing {

// Files of another user, made by the unprivileged user "nobody" (setpriv), in a folder
// that everybody may write in. Only root can do this; elsewhere available() is false.
class OtherUser final {
public:
    OtherUser()
    {
        m_available = ::geteuid() == 0 &&
                      !QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty() &&
                      m_shared.isValid() &&
                      QFile::setPermissions(m_shared.path(),
                                            QFile::ReadUser | QFile::WriteUser | QFile::ExeUser |
                                                QFile::ReadGroup | QFile::WriteGroup | QFile::ExeGroup |
                                                QFile::ReadOther | QFile::WriteOther | QFile::ExeOther);
    }

    bool available() const { return m_available; }
    // The folder everybody may write in.
    QString path(const QString &name) const { return m_shared.filePath(name); }

    // Runs the command as nobody; true when it succeeded.
    bool run(const QStringList &command) const
    {
        return QProcess::execute(QStringLiteral("setpriv"),
                                 QStringList{QStringLiteral("--reuid=nobody"),
                                             QStringLiteral("--regid=nogroup"),
                                             QStringLiteral("--clear-groups"), "--"} +
                                     command) == 0;
    }
    bool makeFile(const QString &name, const QByteArray &bytes) const
    {
        return run({QStringLiteral("sh"), QStringLiteral("-c"), QStringLiteral("printf '%s' \"$1\" > \"$2\""),
                    QStringLiteral("sh"), QString::fromLatin1(bytes), path(name)});
    }
    bool makeLink(const QString &target, const QString &name) const
    {
        return run({QStringLiteral("ln"), QStringLiteral("-s"), target, path(name)});
    }

private:
    QTemporaryDir m_shared{QDir::tempPath() + QStringLiteral("/brindle-shared-XXXXXX")};
    bool m_available = false;
};

} // namespace brindle::testing
