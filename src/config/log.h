#pragma once

#include <QLoggingCategory>

// "brindle.config": warnings at every quiet ending of this module; the rest is off unless
// QT_LOGGING_RULES turns it on.
Q_DECLARE_LOGGING_CATEGORY(lcConfig)
