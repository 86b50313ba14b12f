// The UCI command loop: reads one command a line from standard input and answers on standard output.
#pragma once

#include <deque>
#include <memory>
#include <sstream>
#include <string>

#include "platform/Platform.h"
#include "search/TimeControl.h"

class IterativeDeeping;

extern const std::string ENGINE_NAME;

class Uci : private InputWatch {
public:
    std::unique_ptr<IterativeDeeping> iterativeDeeping;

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
    platform::InputLines input;
    // Lines read while a search ran on this thread (no thread could be had for it), for the loop.
    std::deque<std::string> pending;
    bool inputEnded = false;

    // The next command line; the end of the input reads as "quit".
    std::string nextLine();
    void check(bool wait) override;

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
