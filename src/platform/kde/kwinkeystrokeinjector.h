#pragma once

#include "platform/keystrokeinjector.h"

#include <memory>
#include <optional>

namespace brindle::platform {

class KWinConnection;

// Types through KWin's fake input, which sends key codes that KWin reads with its own
// keymap. Characters the user's layout has are typed on their keys; for the others KWin
// is given one more layout of ours for the length of a job (see ExtraLayout), journalled
// before it is added and taken out again at the end of the job, or by the guard process
// if we die. The connection must outlive the injector. Creating it starts the guard (a
// fork): create it before the program starts any thread.
class KWinKeystrokeInjector final : public KeystrokeInjector {
public:
    explicit KWinKeystrokeInjector(KWinConnection &connection);
    ~KWinKeystrokeInjector() override;
    KWinKeystrokeInjector(const KWinKeystrokeInjector &) = delete;
    KWinKeystrokeInjector &operator=(const KWinKeystrokeInjector &) = delete;

    void beginJob() override;
    void endJob() override;
    Result typeActions(const KeyActions &actions) override;
    void expectCharacters(const std::u32string &characters) override;
    void setTargetWindow(WindowId window) override;
    bool mayHaveTyped(std::uint32_t time) const override;
    void restoreKeyboardNow() override;

    // Whether the guard process runs, started anew if it has ended; and what tells of its
    // end (see KeyboardGuard).
    bool keepGuarded();
    int guardDescriptor() const;
    // Our executable started anew as that process (see RunKeyboardGuard); for main().
    static std::optional<int> runGuard(int argc, char **argv);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

} // namespace brindle::platform
