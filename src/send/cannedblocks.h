#pragma once

#include <QString>

namespace brindle::core {
class SettingsStore;
}

namespace brindle::send {

class KeystrokeSender;
class TargetActivation;

// The two ready-made blocks: the user's quick bio and the program's advertisement.
class CannedBlocks final {
public:
    CannedBlocks(KeystrokeSender &keys, const core::SettingsStore &store);
    // As the callers still build it: the activation is the sender's own.
    CannedBlocks(TargetActivation &activation, KeystrokeSender &keys, const core::SettingsStore &store)
        : CannedBlocks(keys, store)
    {
        (void)activation;
    }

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
