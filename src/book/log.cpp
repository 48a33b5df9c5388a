/*
 * Defines the book's logging category; by default, messages below warning are off.
 */
#include "log.h"

Q_LOGGING_CATEGORY(lcBook, "brindle.book", QtWarningMsg)
