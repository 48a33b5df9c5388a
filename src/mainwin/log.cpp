/*
 * Defines the main window's log category, silent below warnings by default.
 */
#include "log.h"

Q_LOGGING_CATEGORY(lcMainWin, "brindle.mainwin", QtWarningMsg)
