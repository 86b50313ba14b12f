// Internal consistency checks: a failed one prints the report and ends the process with status 1.
#pragma once

#include <string>

std::string dateTimeText();
[[noreturn]] void assertReport(const char* source, int line);

#define ASSERT(condition, source, line)                   \
    do {                                                  \
        if (!(condition)) assertReport((source), (line)); \
    } while (0)
