// The UCI lines of a search's reports: "info" for each iteration and a book move, "bestmove" for
// the answer.
#pragma once

#include <string>

#include "search/SearchReport.h"

// "cp 23" or "mate 3".
std::string scoreText(const ShownScore& score);
// Each line without its end of line.
std::string infoLine(const IterationReport& report);
std::string bookInfoLines(const Move& move, int staticScore);
std::string bestmoveLine(const SearchAnswer& answer);

// Prints each report as its lines on standard output, each line whole and flushed at once.
class UciReporter : public SearchReporter {
public:
    void iteration(const IterationReport& report) override;
    void bookMove(const Move& move, int staticScore) override;
    void answer(const SearchAnswer& answer) override;
};
