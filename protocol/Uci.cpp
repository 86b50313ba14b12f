/*
 * Turns lines of text from standard input into calls on the search driver. The loop takes a line,
 * finds its first word in the command table, applies that row's effect on a running search and
 * then calls the row's handler, which reads the remaining words from the shared reader. While a
 * search runs on the command thread, check reads the input instead and queues lines in pending,
 * which nextLine empties before it reads new ones. Handlers therefore run with reader and word
 * already set to their line, except the one check calls directly.
 */
#include "protocol/Uci.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <vector>

#include "book/OpenBook.h"
#include "perft/Perft.h"
#include "protocol/BadInput.h"
#include "protocol/Options.h"
#include "search/IterativeDeeping.h"

const std::string ENGINE_NAME = "Tarvelin " TARVELIN_VERSION " JA";

namespace {
// The cast to unsigned char is needed because tolower is undefined for negative values, which a
// byte above 127 gives where char is signed.
std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
// The first word of a line in lower case, as the loop reads it; a word longer than any command is
// cut short, so a long line is not copied.
std::string firstWord(const std::string& text) {
    // The same blanks that >> skips, so check and the loop agree on a line's command.
    const char* blanks = " \t\n\v\f\r";
    const size_t start = text.find_first_not_of(blanks);
    if (start == std::string::npos) return "";
    // With no blank after the word, find_first_of gives npos and the difference is huge; min then
    // makes it 16, and substr stops at the end of the text. The longest command, "ucinewgame", has
    // 10 letters, so a word cut at 16 cannot match one.
    return lowered(text.substr(start, std::min<size_t>(text.find_first_of(blanks, start) - start, 16)));
}

// The loop holds a line several times: its copy in the word reader, a word as long as the line,
// and that word lowered. A long line is taken only when that memory is there.
bool roomToRead(size_t bytes) {
    if (bytes < 65536) return true;
    // Only a probe: the memory is given back before the copies are made. A line of 65536 bytes
    // asks for 196608.
    void* room = platform::allocateTable(3 * bytes);
    if (!room) return false;
    platform::freeTable(room, 3 * bytes);
    return true;
}

void reportDropped(size_t bytes) {
    std::printf("Line of %llu bytes dropped: too long for the memory left\n", static_cast<unsigned long long>(bytes));
    std::fflush(stdout);
}
}  // namespace

Uci::Uci() : iterativeDeeping(std::make_unique<IterativeDeeping>()) {
    applyOptionDefaults(*iterativeDeeping);
    iterativeDeeping->setInputWatch(this);
    iterativeDeeping->setReporter(&reporter);
}

// Members are destroyed in reverse order of declaration, and reporter is declared after
// iterativeDeeping, so without the explicit reset it would go first.
Uci::~Uci() {
    // The driver's search thread reports until it ends, so the driver goes before the reporter.
    iterativeDeeping.reset();
}

// Words are compared whole, so "uci" does not catch "ucinewgame" and the order of rows does not
// change the result. A handler marked CHANGES may be called from check, where reader still belongs
// to an earlier line, so it must not read words.
const Uci::Command Uci::COMMANDS[] = {
    {"make_book", OnSearch::STOPS_AND_WAITS, &Uci::commandMakeBook},
    {"perft", OnSearch::STOPS_AND_WAITS, &Uci::commandPerft},
    {"quit", OnSearch::STOPS_AND_WAITS, &Uci::commandQuit},
    {"ponderhit", OnSearch::CHANGES, &Uci::commandPonderhit},
    {"display", OnSearch::STOPS_AND_WAITS, &Uci::commandDisplay},
    {"isready", OnSearch::STOPS_AND_WAITS, &Uci::commandIsReady},
    {"uci", OnSearch::KEEPS, &Uci::commandUci},
    {"score", OnSearch::STOPS_AND_WAITS, &Uci::commandScore},
    {"stop", OnSearch::STOPS, nullptr},
    {"ucinewgame", OnSearch::STOPS_AND_WAITS, &Uci::commandNewGame},
    {"setoption", OnSearch::STOPS_AND_WAITS, &Uci::commandSetOption},
    {"position", OnSearch::STOPS_AND_WAITS, &Uci::commandPosition},
    {"go", OnSearch::STOPS_AND_WAITS, &Uci::commandGo},
};

const Uci::Command* Uci::findCommand(const std::string& loweredWord) {
    for (const Command& command : COMMANDS)
        if (loweredWord == command.word) return &command;
    return nullptr;
}

// A blank line leaves word empty, matches no row and is answered as an unknown command. A search
// is stopped before the handler runs, so a handler marked STOPS_AND_WAITS does not meet a running
// one.
void Uci::loop() {
    while (!quitRequested) {
        line = nextLine();
        // str() replaces the text but keeps the end and fail flags left by the previous line;
        // without clear() each later read would fail.
        reader.clear();
        reader.str(line);
        nextWord();

        if (const Command* command = findCommand(word)) {
            if (command->search == OnSearch::STOPS_AND_WAITS) iterativeDeeping->stopAndWait();
            if (command->search == OnSearch::STOPS) iterativeDeeping->stop();
            if (command->handle) (this->*command->handle)();
        } else {
            unknownCommand();
        }
        // Standard output to a pipe is usually buffered in blocks, so an unflushed answer could
        // leave a GUI waiting.
        std::fflush(stdout);
    }
}

std::string Uci::nextLine() {
    for (;;) {
        std::string text = "quit";  // the end of input ends the loop as "quit" does
        // Lines queued during a search go first, which keeps commands in the order they came.
        if (!pending.empty()) {
            text = std::move(pending.front());
            pending.pop_front();
        } else if (!inputEnded && !input.read(text)) {
            inputEnded = true;
            text = "quit";
        } else if (input.dropped()) {
            reportDropped(input.dropped());
            continue;
        }
        if (!roomToRead(text.size())) {
            reportDropped(text.size());
            continue;
        }
        // Word reading skips a carriage return as a blank anyway; removing it here keeps it out of
        // the line that unknownCommand prints.
        if (!text.empty() && text.back() == '\r') text.pop_back();
        return text;
    }
}

void Uci::check(bool wait) {
    // A search on this thread: each command is kept for the loop, those that stop a running search
    // stop it now, and those that act on it at once are handled here.
    while (!inputEnded && (wait || input.waiting())) {
        // A wait forces one read only; after it, the loop goes on just while more input is ready.
        wait = false;
        std::string text;
        if (!input.read(text)) {
            inputEnded = true;
            // Queued like a typed "quit", whose row also stops the search below.
            text = "quit";
        } else if (input.dropped()) {
            reportDropped(input.dropped());
            continue;
        }
        const Command* command = findCommand(firstWord(text));
        if (command && command->search == OnSearch::CHANGES) {
            (this->*command->handle)();
            // Not queued, or the loop would carry it out a second time.
            continue;
        }
        pending.push_back(std::move(text));
        // Only stop() here: the search is running on this same thread, so waiting for its answer
        // would never end. The loop does the waiting when it takes the line from pending. Other
        // lines, "uci" among them, are queued without disturbing the search.
        if (command && (command->search == OnSearch::STOPS || command->search == OnSearch::STOPS_AND_WAITS))
            iterativeDeeping->stop();
    }
}

void Uci::nextWord() {
    // At the end of the line >> leaves its target unchanged, so the old word would remain; callers
    // rely on an empty word to see that the line is over.
    word.clear();
    reader >> word;
    word = lowered(word);
}

// Keeps the case, which matters in a FEN: "N" is a white knight and "n" a black one.
bool Uci::nextRawWord(std::string& raw) {
    raw.clear();
    return static_cast<bool>(reader >> raw);
}

void Uci::unknownCommand() { std::printf("Unknown command: %s\n", line.c_str()); }

void Uci::commandPonderhit() { iterativeDeeping->ponderhit(); }

void Uci::commandDisplay() { iterativeDeeping->displayUnlessUci(); }

void Uci::commandIsReady() { std::printf("readyok\n"); }

void Uci::commandScore() { iterativeDeeping->printScore(); }

void Uci::commandNewGame() { iterativeDeeping->newGame(); }

void Uci::commandGo() { iterativeDeeping->go(readGoLimits(reader)); }

void Uci::commandUci() {
    IterativeDeeping& driver = *iterativeDeeping;
    driver.setUciMode(true);
    std::printf("id name %s\n", ENGINE_NAME.c_str());
    std::printf("id author Havrinel Drossmit\n");
    for (const UciOption& option : UCI_OPTIONS)
        if (option.listed) std::printf("%s\n", optionReplyLine(option, driver).c_str());
    std::printf("uciok\n");
}

// With neither "startpos" nor "fen", start stays CURRENT, so "position moves e2e4" plays on from
// the driver's position.
void Uci::commandPosition() {
    PositionStart start = PositionStart::CURRENT;
    std::string fen;
    std::vector<std::string> moves;
    nextWord();
    if (wordIs("startpos")) {
        start = PositionStart::START_POSITION;
        nextWord();
    }
    if (wordIs("fen")) {
        // Every word up to and including "moves", each followed by a blank, is the FEN text.
        start = PositionStart::FEN;
        std::string raw;
        while (nextRawWord(raw)) {
            fen += raw + " ";
            if (lowered(raw) == "moves") break;
        }
        // If the line ended without "moves", the failed read left raw empty, so word is empty and
        // no moves are read.
        word = lowered(raw);
    }
    if (wordIs("moves"))
        for (std::string raw; nextRawWord(raw);) moves.push_back(raw);
    if (const InputError refused = iterativeDeeping->setPosition(start, fen, moves))
        stopOnBadInput(*iterativeDeeping, refused);
}

// Of "movetime" and "infinite" the later one wins, since each clears the other. A break ends only
// the reading: the limits found so far are still returned and untimed is still worked out.
SearchLimits readGoLimits(std::istream& words) {
    SearchLimits limits;
    bool clockGiven = false, limitGiven = false;
    auto readCount = [&](long long& count) { return static_cast<bool>(words >> count); };
    auto readNumber = [&](int& value) {
        // Read into a wide local first, so a failed read leaves the caller's default untouched and
        // a large value is clamped: 3000000000 becomes 2147483647.
        long long count;
        if (!readCount(count)) return false;
        value = int(std::clamp<long long>(count, -2147483647 - 1, 2147483647));
        return true;
    };
    for (std::string word; words >> word;) {
        word = lowered(word);
        int* target = word == "wtime"       ? &limits.wtime
                      : word == "btime"     ? &limits.btime
                      : word == "winc"      ? &limits.winc
                      : word == "binc"      ? &limits.binc
                      : word == "movestogo" ? &limits.movesToGo
                                            : nullptr;
        if (target) {
            if (!readNumber(*target)) break;  // not a number: keep the default and stop reading
            // Increments and "movestogo" do not count as a clock.
            clockGiven |= word == "wtime" || word == "btime";
        } else if (word == "movetime") {
            if (!readNumber(limits.movetime)) break;  // no number: the clocks decide
            limits.hasMovetime = true;
            limits.infinite = false;
        } else if (word == "infinite") {
            limits.infinite = true;
            limits.hasMovetime = false;
        } else if (word == "ponder") {
            limits.ponder = true;
        } else if (word == "depth" || word == "nodes" || word == "mate") {
            long long count = 0;
            if (!readCount(count)) break;
            // A limit of nothing is none: the search still gives a move.
            if (count <= 0) continue;
            limitGiven = true;
            // Depth and mate are held as int and need the cap; the node limit keeps the full
            // count.
            const int capped = int(std::min<long long>(count, 2147483647));
            if (word == "depth") limits.maxDepth = std::min(capped, MAX_ITERATION);
            if (word == "nodes") limits.maxNodes = uint64_t(count);
            if (word == "mate") limits.mateMoves = capped;
        } else {
            // searchmoves and words of no meaning: skipped with a number after them
            const std::streampos at = words.tellg();
            long long ignored;
            if (!readCount(ignored)) {
                // The failed read would otherwise end the loop. In "searchmoves e2e4 depth 6" the
                // position goes back to before "e2e4", which is then read as a word of its own,
                // and "depth 6" still takes effect.
                words.clear();
                words.seekg(at);
            }
        }
    }
    // "go depth 6" is untimed, while "go depth 6 wtime 1000" is not.
    limits.untimed = limitGiven && !clockGiven && !limits.hasMovetime && !limits.infinite;
    return limits;
}

void Uci::commandSetOption() {
    nextWord();
    if (!wordIs("name")) return unknownCommand();
    // The name is every word up to "value" or the end of the line.
    std::string name;
    bool hasValue = false;
    for (nextWord(); !word.empty(); nextWord()) {
        if (wordIs("value")) {
            hasValue = true;
            break;
        }
        // Words are joined by one blank each, so extra blanks between the words of a name do not
        // matter.
        name += (name.empty() ? "" : " ") + word;
    }
    const UciOption* option = findOption(name);
    // A button needs no "value"; for the other types its absence refuses the line.
    if (!option || (option->type != OptionType::BUTTON && !hasValue)) return unknownCommand();
    nextWord();
    option->set(*iterativeDeeping, optionValue(*option, word));
}

void Uci::commandPerft() {
    IterativeDeeping& driver = *iterativeDeeping;
    // A depth of -1 marks that none was given, which leads to the usage line below.
    int depth = -1, threads = 1, hashSize = 0;
    std::string fen;
    nextWord();
    bool afterFen = false;
    while (!word.empty()) {
        if (wordIs("depth") || wordIs("ncpu") || wordIs("hash_size")) {
            const std::string keyword = word;
            nextWord();
            if (word.empty() && afterFen) break;  // a keyword closing the FEN words has no value
            long value = std::strtol(word.c_str(), nullptr, 10);
            // Values out of range are replaced, not refused: depth by 2, threads by 1, hash size
            // by 64. Text that is no number reads as 0, so "depth x" gives 2 but "hash_size x"
            // gives 0.
            if (keyword == "depth") depth = value >= 1 && value <= 64 ? int(value) : 2;
            if (keyword == "ncpu") threads = value >= 1 && value <= 32 ? int(value) : 1;
            if (keyword == "hash_size") hashSize = value >= 0 && value <= 32768 ? int(value) : 64;
            afterFen = false;
            nextWord();
        } else if (wordIs("fen")) {
            std::string raw;
            // Cleared so that a FEN running to the end of the line also ends the outer loop; a
            // keyword found after the FEN is put back in word for the next round.
            word.clear();
            while (nextRawWord(raw)) {
                if (raw == "ncpu" || raw == "hash_size" || raw == "depth") {
                    word = raw;
                    break;
                }
                fen += raw + " ";
            }
            afterFen = true;
        } else {
            break;
        }
    }
    if (depth < 0) {
        std::printf("use: perft depth d [nCpu n] [hash_size mb] [fen fen_string]\n");
        return;
    }
    // The search's table makes room for the perft table while the count runs.
    const int tableMb = driver.sizeMb();
    driver.setHashMb(0);
    if (fen.empty()) fen = driver.fenString;
    std::printf("perft depth %d nCpu %d hash_size %d fen %s\n", depth, threads, hashSize, fen.c_str());
    std::fflush(stdout);
    if (const InputError refused = driver.checkFen(fen)) stopOnBadInput(driver, refused);
    const Perft perft(fen, depth, threads, hashSize);  // the count runs in the constructor
    driver.setHashMb(tableMb);
}

// The polyglot lines are only printed as instructions; no such program is started here. The
// driver's book is switched off during the build and then returned to its earlier setting.
void Uci::commandMakeBook() {
    IterativeDeeping& driver = *iterativeDeeping;
    std::printf("create open book:\n");
    std::printf("\tpolyglot make-book -pgn book.pgn\n");
    std::printf("\tpolyglot dump-book -bin book.bin -color white -out white\n");
    std::printf("\tpolyglot dump-book -bin book.bin -color black -out black\n");
    const bool wasOn = driver.usesBook();
    driver.setUseBook(false);
    OpenBook builder;
    std::printf("create book...");
    // The text has no end of line yet, so the flush makes it visible before the build starts.
    std::fflush(stdout);
    if (builder.makeBook("white", "black")) std::printf("ok\n");
    driver.setUseBook(wasOn);
}
