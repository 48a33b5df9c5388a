/*
 * Defines the log category for remote commands; its default threshold is warnings.
 */
#include "log.h"

Q_LOGGING_CATEGORY(lcRemote, "brindle.remote", QtWarningMsg)
