#pragma once

#include <QString>

namespace brindle::remote {

// Where the running bar answers on the user's session bus. The name is the program's
// app id, as desktops expect of a program's own bus name.
inline constexpr char ServiceName[] = "org.brindledeck.BrindleDeck";
inline constexpr char ObjectPath[] = "/org/brindledeck/BrindleDeck";
inline constexpr char InterfaceName[] = "org.brindledeck.BrindleDeck.Bar";

// Why the bar turned a request down; the error's message says it in words.
namespace errors {
inline constexpr char Busy[] = "org.brindledeck.BrindleDeck.Error.Busy";
inline constexpr char NotNow[] = "org.brindledeck.BrindleDeck.Error.NotNow";
inline constexpr char NoSuchButton[] = "org.brindledeck.BrindleDeck.Error.NoSuchButton";
// An argument no command could take: a path that is empty or relative, a text
// beyond its bound.
inline constexpr char InvalidArgument[] = "org.brindledeck.BrindleDeck.Error.InvalidArgument";
inline constexpr char AccessDenied[] = "org.freedesktop.DBus.Error.AccessDenied";
} // namespace errors

// The longest caption or path a caller may send. A caption is a settings value, which the
// store bounds too (core::ini::MaxValueBytes); no path is longer than the system's limit.
inline constexpr qsizetype MaxCaptionChars = 1 << 20;
inline constexpr qsizetype MaxPathBytes = 4096;

// One thing asked of the running bar, as the command line names it.
struct Request final {
    enum class Kind { Macro, Caption, File, Paste, Stop, List };
    Kind kind = Kind::List;
    int position = 0; // Macro: the button, from 1
    QString text;     // Caption: the caption; File: the file's absolute path

    friend bool operator==(const Request &, const Request &) = default;
};

} // namespace brindle::remote
