#pragma once

// The program as a native Wayland client under the tests' headless sway, with some
// macros, and its bar as sway shows it.

#include "appdriver.h"
#include "swayprobe.h"

#include <QTest>

namespace brindle::e2e::sway {

inline const QString OwnAppId = QStringLiteral("org.brindledeck.BrindleDeck");

// The program started with some macros, and its bar as sway shows it. `mode`: how the
// target names its window (none: the settings say nothing of it).
class Bar final {
public:
    // `buttons`: further keys of the macros' section, such as their line breaks.
    Bar(const QString &target, const QList<QPair<QString, QString>> &macros, const QString &mode = {},
        const QList<QPair<QString, QString>> &buttons = {})
        : m_count(int(macros.size()))
    {
        m_profile.setUp(target, macros);
        if (!mode.isEmpty())
            m_profile.putSetting(QStringLiteral("Other"), QStringLiteral("TargetMatch"), mode);
        for (const auto &[key, value] : buttons)
            m_profile.putSetting(QStringLiteral("Buttons"), key, value);
        m_app.start();
        // Shown, focused, and laid out: the same place twice in a row.
        View last;
        WaitFor([&] {
            for (const View &v : Views()) {
                if (v.appId != OwnAppId || v.title != QStringLiteral("Brindle Deck") || !v.focused)
                    continue;
                const bool settled = v.id == last.id && v.x == last.x && v.y == last.y &&
                                     v.width == last.width && v.height == last.height;
                last = v;
                if (settled)
                    m_view = v;
                return settled;
            }
            return false;
        });
        QTest::qWait(200);
    }
    bool shown() const { return m_view.id != 0; }
    QByteArray output() { return m_app.output(); }
    // A click found no window: the send said so and typed nothing.
    bool saysNothingMatches()
    {
        return QTest::qWaitFor([&] { return output().contains("no window matches"); }, 10000);
    }
    // Button `index` of the buttons that run top to bottom below the toolbar.
    void click(int index) const
    {
        constexpr int toolbarHeight = 27;
        const double row = double(m_view.height - toolbarHeight) / m_count;
        Click(m_view.x + m_view.width / 2, m_view.y + toolbarHeight + int(row * index + row / 2));
    }

private:
    Profile m_profile;
    App m_app{m_profile};
    View m_view;
    int m_count;
};

} // namespace brindle::e2e::sway
