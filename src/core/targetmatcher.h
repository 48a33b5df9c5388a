#pragma once

#include <QRegularExpression>
#include <QString>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace brindle::core {

// How the target's text names the window macros go to.
enum class MatchMode {
    Exact,       // the whole title
    Contains,    // a part of the title
    Pattern,     // a regular expression found in the title, anchored only where it says so
    Application, // a name of the program: X11's WM_CLASS instance or class, a Wayland app id
};

// The settings' text of each: "exact", "contains", "pattern", "application".
QString MatchModeName(MatchMode mode);
// In any case; nothing for a text that names none.
std::optional<MatchMode> ParseMatchMode(const QString &text);

// The target's text and mode, ready to hold windows against. An empty text matches no
// window, and neither do the title modes an untitled window: helper windows without a
// title are never a target. Titles compare case by case (a pattern may say otherwise);
// application names in any case.
class TargetMatcher final {
public:
    TargetMatcher(MatchMode mode, const QString &text);

    MatchMode mode() const { return m_mode; }
    // False only for a pattern that is no regular expression; it matches no window.
    bool isValid() const { return m_mode != MatchMode::Pattern || m_pattern.isValid(); }
    // Why the pattern is none, and where; empty when it is valid.
    QString errorText() const;

    // The window's title and names as the window system gives them, in UTF-8.
    bool matches(std::string_view title, const std::vector<std::string> &appIds) const;

private:
    MatchMode m_mode;
    QString m_text;
    QByteArray m_utf8;
    QRegularExpression m_pattern;
};

} // namespace brindle::core
