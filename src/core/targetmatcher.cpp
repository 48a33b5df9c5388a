/*
 * Decides whether a window is the target by its title or its application names. The constructor
 * prepares the text once, as UTF-8 and, in pattern mode, as a regular expression, so that
 * matches() can be asked about window after window. Mode names are converted both ways through one
 * table.
 */
#include "targetmatcher.h"

namespace brindle::core {

namespace {

struct Named {
    MatchMode mode;
    const char *name;
};
constexpr Named Names[] = {
    {MatchMode::Exact, "exact"},
    {MatchMode::Contains, "contains"},
    {MatchMode::Pattern, "pattern"},
    {MatchMode::Application, "application"},
};

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

} // namespace

QString MatchModeName(MatchMode mode)
{
    for (const Named &n : Names)
        if (n.mode == mode)
            return QString::fromLatin1(n.name);
    return {};
}

std::optional<MatchMode> ParseMatchMode(const QString &text)
{
    const QString name = text.trimmed();
    for (const Named &n : Names)
        if (name.compare(QLatin1String(n.name), Qt::CaseInsensitive) == 0)
            return n.mode;
    return std::nullopt;
}

TargetMatcher::TargetMatcher(MatchMode mode, const QString &text)
    : m_mode(mode), m_text(text), m_utf8(text.toUtf8())
{
    if (mode == MatchMode::Pattern) {
        // \w and the like take in the letters of every script: titles are not ASCII.
        m_pattern = QRegularExpression(text, QRegularExpression::UseUnicodePropertiesOption |
                                                 QRegularExpression::DontCaptureOption);
    }
}

QString TargetMatcher::errorText() const
{
    if (isValid())
        return {};
    // Qt's offset counts from 0 and the message from 1: an error at offset 0 reads "at character
    // 1".
    return QStringLiteral("%1 (at character %2)")
        .arg(m_pattern.errorString())
        .arg(m_pattern.patternErrorOffset() + 1);
}

bool TargetMatcher::matches(std::string_view title, const std::vector<std::string> &appIds) const
{
    // Without this an empty text would be contained in every title.
    if (m_text.isEmpty())
        return false;
    // Decided before the title is looked at, so an untitled window can still match by its
    // application name.
    if (m_mode == MatchMode::Application) {
        for (const std::string &id : appIds)
            if (fromUtf8(id).compare(m_text, Qt::CaseInsensitive) == 0)
                return true;
        return false;
    }
    if (title.empty())
        return false;
    switch (m_mode) {
    case MatchMode::Exact:
        // Compares the UTF-8 bytes directly, which spares converting each title to a QString.
        return title == std::string_view(m_utf8.constData(), std::size_t(m_utf8.size()));
    case MatchMode::Contains:
        return fromUtf8(title).contains(m_text);
    case MatchMode::Pattern:
        return m_pattern.isValid() && m_pattern.match(fromUtf8(title)).hasMatch();
    case MatchMode::Application:
        break;
    }
    return false;
}

} // namespace brindle::core
