#pragma once

#include <QString>

namespace brindle::core {

// Every section and key the program keeps in the settings store, with its default text.
// Readers and writers use these and nothing else.
struct SettingsKey final {
    const char *section;
    const char *key;
    const char *defaultText; // nullptr where the default is computed (see the readers)

    QString sectionName() const { return QString::fromLatin1(section); }
    QString keyName() const { return QString::fromLatin1(key); }
    QString defaultValue() const { return defaultText ? QString::fromUtf8(defaultText) : QString(); }
};

namespace sections {
inline constexpr const char *Window = "Window";
inline constexpr const char *Other = "Other";
inline constexpr const char *Buttons = "Buttons";
inline constexpr const char *Personal = "Personal";
inline constexpr const char *Book = "Book";
} // namespace sections

namespace keys {
inline constexpr SettingsKey Target{sections::Other, "Target", "??"};
// How Target names the window: exact, contains, pattern or application. Written only once
// it is not the default, so that a file that never had it stays as it was.
inline constexpr SettingsKey TargetMatch{sections::Other, "TargetMatch", "exact"};
inline constexpr SettingsKey PowVer{sections::Other, "PowVer", "2.1"};
inline constexpr SettingsKey AutoRun{sections::Other, "AutoRun", "0"};
inline constexpr SettingsKey AutoRunWhere{sections::Other, "AutoRunWhere", ""};
// The chat's limits (ChatLimits), written only once changed.
inline constexpr SettingsKey Pace{sections::Other, "Pace", "0"};
inline constexpr SettingsKey PaceLines{sections::Other, "PaceLines", "5"};
inline constexpr SettingsKey PaceSeconds{sections::Other, "PaceSeconds", "5"};
inline constexpr SettingsKey Split{sections::Other, "Split", "0"};
inline constexpr SettingsKey SplitAt{sections::Other, "SplitAt", "2000"};
inline constexpr SettingsKey Y{sections::Window, "Y", nullptr}; // one sixth of the screen height
inline constexpr SettingsKey X{sections::Window, "X", "120"};
inline constexpr SettingsKey Width{sections::Window, "Width", "2300"};
inline constexpr SettingsKey Height{sections::Window, "Height", "4500"};
inline constexpr SettingsKey TileMode{sections::Window, "TileMode", "0"};
inline constexpr SettingsKey ToolOn{sections::Window, "ToolOn", "1"};
inline constexpr SettingsKey OnTop{sections::Window, "OnTop", "0"};
inline constexpr SettingsKey Number{sections::Buttons, "Number", "10"};
inline constexpr SettingsKey ViewMode{sections::Book, "ViewMode", "1"};

// The six quick bio fields, in the order the bio and the dialog show them.
inline constexpr SettingsKey PersonalName{sections::Personal, "Name", "Bob"};
inline constexpr SettingsKey PersonalSex{sections::Personal, "Sex", "Oddball"};
inline constexpr SettingsKey PersonalAge{sections::Personal, "Age", "16"};
inline constexpr SettingsKey PersonalBirthday{sections::Personal, "Birthday", "Unknown"};
inline constexpr SettingsKey PersonalLocation{sections::Personal, "Location", "Realms of the Internet"};
inline constexpr SettingsKey PersonalHobby{sections::Personal, "Hobby", "Windows 95"};
inline constexpr SettingsKey Personal[6] = {PersonalName,     PersonalSex,      PersonalAge,
                                            PersonalBirthday, PersonalLocation, PersonalHobby};

// Keys of macro position p (1-based): "Cap" and "Text" followed by p - 1.
QString captionKey(int position);
QString textKey(int position);
// How macro position p breaks its lines, under "LineBreaks" followed by p - 1: "lines",
// each line a message, or "message", the lines one message. Written only once it is not
// what the store says, so that a file that never had it stays as it was.
inline constexpr SettingsKey LineBreaks{sections::Buttons, "LineBreaks", "lines"};
QString lineBreaksKey(int position);
} // namespace keys

} // namespace brindle::core
