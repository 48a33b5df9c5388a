#pragma once

#include "settingskeys.h"

#include <QString>
#include <QStringList>

#include <memory>

class QSettings;

namespace brindle::core {

// The per-user settings store: sections of keys, every value a text. On Linux an INI
// file, which the store creates for the user alone; every text comes back exactly as it
// was saved. A file in the old code page stays in it (see ini::Read).
class SettingsStore final {
public:
    // Opens the store at `filePath`; an empty path means the user's default location.
    explicit SettingsStore(const QString &filePath = QString());
    ~SettingsStore();
    SettingsStore(const SettingsStore &) = delete;
    SettingsStore &operator=(const SettingsStore &) = delete;

    // The stored text, or `defaultText` when the key is absent. A key that is present
    // with an empty value gives the empty text.
    QString get(const QString &section, const QString &key, const QString &defaultText) const;
    bool contains(const QString &section, const QString &key) const;
    void save(const QString &section, const QString &key, const QString &text);

    // The same through the key table; a key's default is its table entry's.
    QString get(const SettingsKey &key) const { return get(key, key.defaultValue()); }
    QString get(const SettingsKey &key, const QString &defaultText) const
    {
        return get(key.sectionName(), key.keyName(), defaultText);
    }
    bool contains(const SettingsKey &key) const { return contains(key.sectionName(), key.keyName()); }
    void save(const SettingsKey &key, const QString &text) { save(key.sectionName(), key.keyName(), text); }
    void deleteSection(const QString &section);

    // Writes pending changes to disk; false when the file could not be written.
    bool sync();

    QString fileName() const;
    // "Section/Key" of the values the file holds that are too long to read
    // (ini::MaxValueChars): they read as absent, and saving keeps their lines as written.
    QStringList refusedKeys() const;

    // $XDG_CONFIG_HOME/BrindleDeck/BrindleDeck.conf on Linux.
    static QString defaultFilePath();

private:
    void makeFilePrivate();

    std::unique_ptr<QSettings> m_settings;
};

} // namespace brindle::core
