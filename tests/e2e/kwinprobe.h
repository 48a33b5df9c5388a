#pragma once

// What the program's KDE tests need of the headless KWin they run in (see kwin.sh), on a
// connection of their own: its windows with their places, and clicks and key presses
// through its fake input, as a user's mouse and keyboard make them.

#include <QList>
#include <QString>

#include <memory>

namespace brindle::e2e::kwin {

struct Seen final {
    QString title, appId;
    int x = 0, y = 0, width = 0, height = 0; // the frame, decorations and all
    bool active = false;
};

class Probe final {
public:
    Probe();
    ~Probe();
    // Whether KWin granted the test its window management and fake input.
    bool ready() const;
    QList<Seen> windows();
    void click(int x, int y);
    // Presses and releases one key (an evdev code) while the modifier keys are held.
    void tap(unsigned code, const QList<unsigned> &modifiers = {});
    // Activates the window titled exactly `title` (the newest of them).
    void activate(const QString &title);

private:
    struct Private;
    std::unique_ptr<Private> m_d;
};

} // namespace brindle::e2e::kwin
