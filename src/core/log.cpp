/*
 * Defines the core's logging category, which by default passes warnings and anything more severe.
 */
#include "log.h"

Q_LOGGING_CATEGORY(lcCore, "brindle.core", QtWarningMsg)
