// The UCI command loop: reads one command a line from standard input and answers on standard output.
#pragma once

#include <sstream>
#include <string>

class IterativeDeeping;
struct SearchLimits;

extern const std::string ENGINE_NAME;

class Uci {
public:
    IterativeDeeping* iterativeDeeping;

    // Creates the search driver with its table and book.
    Uci();
    virtual ~Uci();
    Uci(const Uci&) = delete;
    Uci& operator=(const Uci&) = delete;

    // Reads and answers commands until "quit" or the end of input.
    void loop();

private:
    std::istringstream reader;
    std::string line, word;

    void nextWord();
    bool nextRawWord(std::string& raw);
    bool wordIs(const char* literal) const { return word == literal; }
    bool readNumber(int& value);
    SearchLimits readGoLimits();

    void commandUci();
    void commandPosition();
    void commandSetOption();
    void commandPerft();
    void commandMakeBook();
    void unknownCommand();
};
