#pragma once

#include <QString>

namespace brindle::core {
class SettingsStore;
}

namespace brindle::send {

class KeystrokeSender;

// The two ready-made blocks: the user's quick bio and the program's advertisement.
class CannedBlocks final {
public:
    CannedBlocks(KeystrokeSender &keys, const core::SettingsStore &store);

    void SendQuickBio();
    void SendSpreadBlock();

    // The key strings they type; the bio reads the store at each call.
    static QString QuickBioKeys(const core::SettingsStore &store);
    static QString SpreadBlockKeys();

private:
    KeystrokeSender &m_keys;
    const core::SettingsStore &m_store;
};

} // namespace brindle::send
