/*
 * Defines the module's logging category, enabled from warnings upwards by default.
 */
#include "log.h"

Q_LOGGING_CATEGORY(lcConfig, "brindle.config", QtWarningMsg)
