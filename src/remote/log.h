#pragma once

#include <QLoggingCategory>

// "brindle.remote": commands from outside the bar, and why one was turned down.
Q_DECLARE_LOGGING_CATEGORY(lcRemote)
