/*
 * Puts a local timestamp together and prints it at the head of the report with which a failed
 * check ends the process.
 */
#include "platform/Assert.h"

#include "platform/Platform.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

std::string dateTimeText() {
    const std::tm local = platform::localTime(std::time(nullptr));
    // tm counts years from 1900 and months from 0.
    const int parts[6] = {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                          local.tm_hour,        local.tm_min,     local.tm_sec};
    // Numbers are not padded: five past nine reads 9:5:0.
    static const char* SEPARATORS[6] = {"", "-", "-", " ", ":", ":"};
    std::string text;
    for (int i = 0; i < 6; ++i) {
        text += SEPARATORS[i];
        text += std::to_string(parts[i]);
    }
    return text;
}

void assertReport(const char* source, int line) {
    std::printf(
        "\n%s ********************************** assert error IN %s line %d **********************************\n",
        dateTimeText().c_str(), source, line);
    std::fflush(stdout);
    std::exit(1);
}
