#include "settingsstore.h"

#include "log.h"

#include "iniformat.h"
#include "safefile.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

namespace brindle::core {

namespace {

QSettings::Format ConfFormat()
{
    // The static registers the format once per process, since each registerFormat() call takes
    // another of Qt's few custom format slots.
    static const QSettings::Format format = QSettings::registerFormat(
        QStringLiteral("conf"),
        [](QIODevice &device, QSettings::SettingsMap &map) { return ini::Read(device, map); },
        [](QIODevice &device, const QSettings::SettingsMap &map) { return ini::Write(device, map); },
        Qt::CaseSensitive);
    return format;
}

QString FullKey(const QString &section, const QString &key)
{
    return section + u'/' + key;
}

} // namespace

QString SettingsStore::defaultFilePath()
{
    // GenericConfigLocation follows $XDG_CONFIG_HOME, else ~/.config.
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/BrindleDeck/BrindleDeck.conf");
}

SettingsStore::SettingsStore(const QString &filePath)
{
#ifdef Q_OS_WIN
    if (filePath.isEmpty()) {
        m_settings =
            std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                        QStringLiteral("BrindleDeck"), QStringLiteral("BrindleDeck"));
        return;
    }
#endif
    const QString path = filePath.isEmpty() ? defaultFilePath() : filePath;
    m_settings = std::make_unique<QSettings>(path, ConfFormat());
}

SettingsStore::~SettingsStore()
{
    m_settings->sync();
}

QString SettingsStore::get(const QString &section, const QString &key, const QString &defaultText) const
{
    const QVariant value = m_settings->value(FullKey(section, key));
    // An invalid QVariant means the key is absent; testing the text for emptiness instead would
    // swap a stored empty text for the default.
    if (!value.isValid())
        return defaultText;
    return value.toString();
}

bool SettingsStore::contains(const QString &section, const QString &key) const
{
    return m_settings->contains(FullKey(section, key));
}

void SettingsStore::save(const QString &section, const QString &key, const QString &text)
{
    makeFilePrivate();
    m_settings->setValue(FullKey(section, key), text);
}

void SettingsStore::deleteSection(const QString &section)
{
    makeFilePrivate();
    m_settings->remove(section);
    if (m_settings->format() != QSettings::NativeFormat)
        ini::ForgetRefusedSection(m_settings->fileName(), section);
}

void SettingsStore::makeFilePrivate()
{
    // The store's own writes keep the permissions of a file that is there, and would give
    // a new one everybody's read access. It may sync at any later moment, so the file is
    // made before the first change that it could write.
    if (m_settings->format() == QSettings::NativeFormat)
        return;
    const QString path = m_settings->fileName();
    if (QFileInfo::exists(path))
        return;
    // On a first run the folder may be missing too; mkpath() makes it with its parents.
    QDir().mkpath(QFileInfo(path).absolutePath());
    CreatePrivateFile(path);
}

bool SettingsStore::sync()
{
    m_settings->sync();
    // QSettings::sync() returns nothing, so a failure shows only in the status read after it.
    if (m_settings->status() != QSettings::NoError) {
        qCWarning(lcCore) << "the settings could not be written to" << m_settings->fileName();
        return false;
    }
    return true;
}

QString SettingsStore::fileName() const
{
    return m_settings->fileName();
}

QStringList SettingsStore::refusedKeys() const
{
    if (m_settings->format() == QSettings::NativeFormat)
        return {};
    return ini::Refused(m_settings->fileName());
}

} // namespace brindle::core
