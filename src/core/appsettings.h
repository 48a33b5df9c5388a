#pragma once

#include "chatlimits.h"
#include "settingskeys.h"
#include "targetmatcher.h"

#include <QString>
#include <QStringList>
#include <QtGlobal>

namespace brindle::core {

// The program-wide options, one record for the whole run.
struct AppSettings final {
    QString Target;                           // what names the window macros go to; "??" when none is known
    MatchMode TargetMatch = MatchMode::Exact; // how Target names it
    qint16 ToolOn = 0;                        // 1: toolbar shown
    qint16 OnTop = 0;                         // 1: main window kept above others
    qint16 TileMode = 0;                      // 0 automatic, 1 top to bottom, 2 side to side
    qint16 Number = 0;                        // macros in use: positions 1 to Number
    qint16 AutoRun = 0;                       // 1: start AutoRunWhere at startup
    QString AutoRunWhere;
    float PowVer = 0; // 2123: target version 2.1 or 2.3; 99: any other

    ChatLimits Limits; // how fast and how long the lines typed into the chat may be
};

inline const QString NoTarget = keys::Target.defaultValue();

// The titles the target is looked for by at startup when none is stored, the later
// winning when both are open.
inline QStringList DetectedTargetTitles()
{
    return {QStringLiteral("PowWow"), QStringLiteral("PowWow [Personal Communicator]")};
}
// Those and the other titles the configuration offers as targets.
inline QStringList KnownTargetTitles()
{
    return DetectedTargetTitles() << QStringLiteral("mIRC32");
}

} // namespace brindle::core
