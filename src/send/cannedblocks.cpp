/*
 * Builds two fixed-layout blocks as key strings and gives each to the sender as a single job. The
 * static builders only assemble text, with line breaks written as {ENTER} or ~, while the Send
 * methods wrap it in a SendJob. Values from the store are escaped; the built-in text is not.
 */
#include "cannedblocks.h"

#include "core/settingskeys.h"
#include "core/settingsstore.h"
#include "escaping.h"
#include "keystrokesender.h"

namespace brindle::send {

namespace {

const QString BioFrame = QString(40, QLatin1Char('-')) + QStringLiteral("{ENTER}");
const QString SpreadFrame = QString(35, QLatin1Char('-')) + QStringLiteral("{ENTER}");

// Seven characters each, so that the colons line up.
constexpr const char *BioLabels[6] = {" Name: ", "  Sex: ", "  Age: ", " BDay: ", "  Loc: ", "Hobby: "};

// The credits are typed without escaping, so they are written as key strings.
constexpr const char *CreditName = "The Brindle Deck Team";
// A credit containing any of + ^ % ~ ( ) [ ] { } would need its braces written here.
constexpr const char *CreditEmail = "team@brindledeck.example";
constexpr const char *CreditHomePage = "https://brindledeck.example/";

} // namespace

CannedBlocks::CannedBlocks(KeystrokeSender &keys, const core::SettingsStore &store)
    : m_keys(keys), m_store(store)
{
}

QString CannedBlocks::QuickBioKeys(const core::SettingsStore &store)
{
    QString keys = BioFrame;
    for (int i = 0; i < 6; ++i) {
        // Labels and keys are paired by index, so both arrays must keep the same order.
        const core::SettingsKey &key = core::keys::Personal[i];
        keys += QLatin1String(BioLabels[i]);
        // Typed literally: "C++" becomes "C{+}{+}", and a caret stays a caret instead of breaking
        // the line.
        keys += EscapeKeys(store.get(key));
        keys += QStringLiteral("{ENTER}");
    }
    keys += BioFrame;
    return keys;
}

QString CannedBlocks::SpreadBlockKeys()
{
    QString keys = SpreadFrame;
    keys += QString(13, QLatin1Char(' ')) + QStringLiteral("BRINDLE DECK~");
    keys += QString(17, QLatin1Char(' ')) + QStringLiteral("by~");
    keys += QString(11, QLatin1Char(' ')) + QLatin1String(CreditName) + QLatin1Char('~');
    keys += QString(9, QLatin1Char(' ')) + QLatin1String(CreditEmail) + QLatin1Char('~');
    // A lone ~ leaves an empty line before the home page.
    keys += QLatin1Char('~');
    keys += QLatin1String(CreditHomePage) + QLatin1Char('~');
    keys += SpreadFrame;
    return keys;
}

void CannedBlocks::SendQuickBio()
{
    // The string is built before run(), so a bio that has to wait its turn keeps the values from
    // this moment.
    m_keys.run(SendJob::keyStrings(SendJob::Kind::QuickBio, {QuickBioKeys(m_store)}));
}

void CannedBlocks::SendSpreadBlock()
{
    m_keys.run(SendJob::keyStrings(SendJob::Kind::Advert, {SpreadBlockKeys()}));
}

} // namespace brindle::send
