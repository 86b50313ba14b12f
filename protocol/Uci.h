// The UCI command loop: reads one command a line from standard input and answers on standard output.
#pragma once

#include <sstream>
#include <string>

class IterativeDeeping;

extern const std::string ENGINE_NAME;

class Uci {
public:
    IterativeDeeping* iterativeDeeping;

    // Creates the search driver and runs the loop until "quit" or the end of input.
    Uci();
    virtual ~Uci();

    // Milliseconds for a move from the mover's clock and increment and the opponent's clock.
    static int clockBudget(int time, int increment, int otherTime);
    Uci(const Uci&) = delete;
    Uci& operator=(const Uci&) = delete;

private:
    std::istringstream reader;
    std::string line, word;
    int lastTimeBudget = 0;

    void nextWord();
    bool nextRawWord(std::string& raw);
    bool wordIs(const char* literal) const { return word == literal; }
    bool readNumber(int& value);

    // Ends a running (or queued) search and waits until it has printed its bestmove.
    void stopAndWait();
    void stopSearch(bool clearPondering);

    void commandUci();
    void commandPosition();
    void commandGo();
    void commandSetOption();
    void commandPerft();
    void commandMakeBook();
    void unknownCommand();
};
