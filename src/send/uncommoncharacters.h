#pragma once

#include <QString>

#include <string>
#include <unordered_set>

namespace brindle::send {

// Characters outside printable ASCII, each once, in the order they first come: those a
// backend may have to find keys for.
class UncommonCharacters final {
public:
    void add(QStringView text)
    {
        const qsizetype size = text.size();
        for (qsizetype i = 0; i < size; ++i) {
            const char16_t unit = text[i].unicode();
            if (unit >= 0x20 && unit <= 0x7e)
                continue;
            char32_t c = unit;
            if (QChar::isHighSurrogate(unit) && i + 1 < size && text[i + 1].isLowSurrogate())
                c = QChar::surrogateToUcs4(unit, text[++i].unicode());
            add(c);
        }
    }
    void add(const std::u32string &characters)
    {
        for (char32_t c : characters)
            add(c);
    }
    void add(char32_t c)
    {
        if (m_seen.insert(c).second)
            m_found.push_back(c);
    }
    const std::u32string &found() const { return m_found; }

private:
    std::u32string m_found;
    std::unordered_set<char32_t> m_seen;
};

} // namespace brindle::send
