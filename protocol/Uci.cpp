#include "protocol/Uci.h"

#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include "book/OpenBook.h"
#include "perft/Perft.h"
#include "search/IterativeDeeping.h"

const std::string ENGINE_NAME = "Tarvelin 1.0 JA";

namespace {
std::string lowered(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}
int clampInt(long value, int low, int high) { return value < low ? low : value > high ? high : int(value); }
}  // namespace

Uci::Uci() : iterativeDeeping(new IterativeDeeping()) {
    IterativeDeeping& driver = *iterativeDeeping;
    bool quit = false;
    while (!quit) {
        // The end of input ends the loop as "quit" does.
        if (!std::getline(std::cin, line)) line = "quit";
        if (!line.empty() && line.back() == '\r') line.pop_back();
        reader.clear();
        reader.str(line);
        nextWord();

        bool madeBook = false;
        if (wordIs("make_book")) {
            commandMakeBook();
            madeBook = true;
        }
        if (madeBook) {
        } else if (wordIs("perft")) {
            commandPerft();
        } else if (wordIs("quit")) {
            stopAndWait();
            quit = true;
        } else if (wordIs("ponderhit")) {
            driver.startTime = wallClockMs();
            driver.pondering = false;
            driver.timeBudgetMs = lastTimeBudget - lastTimeBudget / 3;
        } else if (wordIs("display")) {
            stopAndWait();
            driver.displayUnlessUci();
        } else if (wordIs("isready")) {
            stopAndWait();
            std::printf("readyok\n");
        } else if (wordIs("uci")) {
            commandUci();
        } else if (wordIs("score")) {
            stopAndWait();
            driver.printScore();
        } else if (wordIs("stop")) {
            stopSearch(true);
        } else if (wordIs("ucinewgame")) {
            stopAndWait();
            driver.loadFen(std::string());
            driver.followBook = true;
            driver.moveHistory.clear();
            driver.clearHash();
        } else if (wordIs("setoption")) {
            commandSetOption();
        } else if (wordIs("position")) {
            commandPosition();
        } else if (wordIs("go")) {
            commandGo();
        } else {
            unknownCommand();
        }
        std::fflush(stdout);
    }
}

Uci::~Uci() {
    stopAndWait();
    iterativeDeeping->join();
    delete iterativeDeeping;
}

void Uci::nextWord() {
    word.clear();
    reader >> word;
    word = lowered(word);
}

bool Uci::nextRawWord(std::string& raw) {
    raw.clear();
    return static_cast<bool>(reader >> raw);
}

bool Uci::readNumber(int& value) {
    long number;
    if (!(reader >> number)) return false;
    value = clampInt(number, -2147483647 - 1, 2147483647);
    return true;
}

void Uci::unknownCommand() { std::printf("Unknown command: %s\n", line.c_str()); }

void Uci::stopSearch(bool clearPondering) {
    IterativeDeeping& driver = *iterativeDeeping;
    if (clearPondering) driver.pondering = false;
    ++driver.stopRequests;
    driver.running = 0;
    driver.timeBudgetMs = 0;
}

void Uci::stopAndWait() {
    IterativeDeeping& driver = *iterativeDeeping;
    if (driver.pendingSearches.load() == 0) return;
    while (driver.pendingSearches.load() > 0) {
        stopSearch(true);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void Uci::commandUci() {
    IterativeDeeping& driver = *iterativeDeeping;
    driver.setUciMode(true);
    std::printf("id name %s\n", ENGINE_NAME.c_str());
    std::printf("id author Havrinel Drossmit\n");
    std::printf("option name Hash type spin default 64 min 1 max 16384\n");
    std::printf("option name Nullmove type check default true\n");
    std::printf("option name Clear Hash type button\n");
    std::printf("option name Ponder type check default %s\n", driver.ponderEnabled ? "true" : "false");
    std::printf("uciok\n");
}

void Uci::commandPosition() {
    IterativeDeeping& driver = *iterativeDeeping;
    driver.searchMutex.lock();
    driver.keyHistoryCount = 0;
    nextWord();
    driver.followBook = false;
    if (wordIs("startpos")) {
        driver.followBook = true;
        driver.moveHistory.clear();
        driver.setUseBook(driver.useBook);
        driver.loadFen(std::string());
        nextWord();
    }
    if (wordIs("fen")) {
        std::string fen, raw;
        while (nextRawWord(raw)) {
            fen += raw + " ";
            if (lowered(raw) == "moves") break;
        }
        word = lowered(raw);
        driver.nodes = driver.qnodes = 0;
        driver.ply = 0;
        driver.sideToMove = uint8_t(driver.loadFen(fen) ? WHITE : BLACK);
        driver.pushKey(driver.positionKey);
    }
    if (wordIs("moves")) {
        std::string raw;
        while (nextRawWord(raw)) {
            Move move;
            driver.sideToMove = uint8_t(driver.parseMoveText(raw, move) ^ 1);
            driver.recordMove(raw);
            driver.makeMove(move, driver.positionKey, true);
        }
    }
    driver.searchMutex.unlock();
}

void Uci::commandGo() {
    IterativeDeeping& driver = *iterativeDeeping;
    int wtime = 200000, btime = 200000, winc = 0, binc = 0;
    bool fixedTime = false;
    while (true) {
        nextWord();
        if (word.empty()) break;
        int* target = wordIs("wtime") ? &wtime : wordIs("btime") ? &btime : wordIs("winc") ? &winc
                    : wordIs("binc")  ? &binc
                                      : nullptr;
        if (target) {
            if (!readNumber(*target)) break;  // not a number: keep the default and stop reading
        } else if (wordIs("movetime")) {
            int budget;
            if (!readNumber(budget)) break;  // no number: the clocks decide
            driver.timeBudgetMs = budget;
            fixedTime = true;
        } else if (wordIs("infinite")) {
            driver.timeBudgetMs = 2147483647;
            fixedTime = true;
        } else if (wordIs("ponder")) {
            driver.pondering = true;
        } else {
            // depth, nodes, mate, movestogo, searchmoves: skipped with a number after them
            std::streampos at = reader.tellg();
            int ignored;
            if (!readNumber(ignored)) {
                reader.clear();
                reader.seekg(at);
            }
        }
    }
    if (!fixedTime) {
        const bool white = driver.sideToMove == WHITE;
        const int budget = white ? clockBudget(wtime, winc, btime) : clockBudget(btime, binc, wtime);
        driver.timeBudgetMs = budget;
        lastTimeBudget = budget;
    }
    driver.displayUnlessUci();
    if (driver.hasHandle()) driver.detach();
    ++driver.pendingSearches;
    driver.goTicket = driver.stopRequests.load();
    if (!driver.start()) driver.run();  // no thread to be had: search on this one
}

int Uci::clockBudget(int time, int increment, int otherTime) {
    int budget = time / 40 + (increment - int(increment * 0.1));
    // Behind on the clock: spend less, down to nothing at about a third of the opponent's time.
    if (time < otherTime) {
        const double ratio = time * 100.0 / otherTime;
        budget -= int((135.0 - ratio) * 0.01 * budget);
    }
    return budget;
}

void Uci::commandSetOption() {
    IterativeDeeping& driver = *iterativeDeeping;
    nextWord();
    if (!wordIs("name")) return unknownCommand();
    nextWord();
    if (wordIs("clear")) {
        nextWord();
        if (!wordIs("hash")) return unknownCommand();
        stopAndWait();
        driver.clearHash();
        return;
    }
    std::string name = word;
    if (name != "hash" && name != "nullmove" && name != "ownbook" && name != "ponder") return unknownCommand();
    nextWord();
    if (!wordIs("value")) return unknownCommand();
    nextWord();
    stopAndWait();
    if (name == "hash") {
        // The search needs a table: keep the size within the advertised range.
        driver.setHashSize(clampInt(std::strtol(word.c_str(), nullptr, 10), 1, 16384));
    } else if (name == "nullmove") {
        driver.noNullMove = word != "true";
    } else if (name == "ownbook") {
        driver.setUseBook(word == "true");
    } else {
        driver.ponderEnabled = word == "true";
    }
}

void Uci::commandPerft() {
    IterativeDeeping& driver = *iterativeDeeping;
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
            if (keyword == "depth") depth = value >= 1 && value <= 64 ? int(value) : 2;
            if (keyword == "ncpu") threads = value >= 1 && value <= 32 ? int(value) : 1;
            if (keyword == "hash_size") hashSize = value >= 0 && value <= 32768 ? int(value) : 64;
            afterFen = false;
            nextWord();
        } else if (wordIs("fen")) {
            std::string raw;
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
    stopAndWait();
    const int tableMb = driver.sizeMb();
    driver.setHashSize(0);
    if (fen.empty()) fen = driver.fenString;
    std::printf("perft depth %d nCpu %d hash_size %d fen %s\n", depth, threads, hashSize, fen.c_str());
    std::fflush(stdout);
    delete new Perft(fen, depth, threads, hashSize);
    driver.setHashSize(tableMb);
}

void Uci::commandMakeBook() {
    IterativeDeeping& driver = *iterativeDeeping;
    stopAndWait();
    std::printf("create open book:\n");
    std::printf("\tpolyglot make-book -pgn book.pgn\n");
    std::printf("\tpolyglot dump-book -bin book.bin -color white -out white\n");
    std::printf("\tpolyglot dump-book -bin book.bin -color black -out black\n");
    const bool wasOn = driver.useBook;
    driver.setUseBook(false);
    OpenBook* builder = new OpenBook();
    std::printf("create book...");
    std::fflush(stdout);
    if (builder->makeBook("white", "black")) std::printf("ok\n");
    delete builder;
    driver.setUseBook(wasOn);
}
