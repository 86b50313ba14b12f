// The UCI command loop: reads one command a line from standard input and answers on standard output.
#pragma once

#include <deque>
#include <memory>
#include <sstream>
#include <string>

#include "platform/Platform.h"
#include "protocol/UciReport.h"
#include "search/TimeControl.h"

class IterativeDeeping;

extern const std::string ENGINE_NAME;

// The limits of a "go" from the words after it: the clocks, a fixed time, analysis, pondering, and
// the depth, node and mate limits. Words are matched in any case; a word with no meaning is
// skipped with a number after it; a value that is not a number ends the reading.
SearchLimits readGoLimits(std::istream& words);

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
    // What a command does to a search that is running when it comes.
    enum class OnSearch {
        KEEPS,            // nothing: on the command thread it is handled after the answer
        CHANGES,          // acts on it at once (it reads no words of its line)
        STOPS,            // tells it to stop, and goes on without waiting for its answer
        STOPS_AND_WAITS,  // stops it and waits for its answer before the command is handled
    };
    struct Command {
        const char* word;  // in lower case
        OnSearch search;
        void (Uci::*handle)();  // none: the effect on a search is the whole command
    };
    // Every command word, in the order the loop compares them; read by the loop and, while a
    // search runs on the command thread, by check.
    static const Command COMMANDS[];
    static const Command* findCommand(const std::string& loweredWord);

    // Prints the searches' info and bestmove lines.
    UciReporter reporter;
    std::istringstream reader;
    std::string line, word;
    platform::InputLines input;
    // Lines read while a search ran on this thread (no thread could be had for it), for the loop.
    std::deque<std::string> pending;
    bool inputEnded = false;
    bool quitRequested = false;

    // The next command line; the end of the input reads as "quit".
    std::string nextLine();
    void check(bool wait) override;

    void nextWord();
    bool nextRawWord(std::string& raw);
    bool wordIs(const char* literal) const { return word == literal; }

    void commandQuit() { quitRequested = true; }
    void commandPonderhit();
    void commandDisplay();
    void commandIsReady();
    void commandScore();
    void commandNewGame();
    void commandGo();
    void commandUci();
    void commandPosition();
    void commandSetOption();
    void commandPerft();
    void commandMakeBook();
    void unknownCommand();
};
