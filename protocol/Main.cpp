// Program entry: banner, then UCI mode, the benchmark or a perft run.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "board/BitBoard.h"
#include "board/ChessBoard.h"
#include "perft/Perft.h"
#include "platform/Platform.h"
#include "protocol/Bench.h"
#include "protocol/Options.h"
#include "protocol/Uci.h"
#include "search/IterativeDeeping.h"

namespace {
const char* USAGE = "use: -perft [-d depth] [-c nCpu] [-h hash size (Mb)] [-f \"fen position\"]";

// The build date as "Feb 26 2013": the compiler pads days below 10 with a blank.
std::string buildDate() {
    std::string date = __DATE__;
    if (date.size() > 4 && date[4] == ' ') date.erase(4, 1);
    return date;
}

void printBanner() {
    std::printf("%s UCI (ex Moravelle) by Havrinel Drossmit\n", ENGINE_NAME.c_str());
    std::fflush(stdout);
    std::printf("%s version compiled %s with g++ %s\n", platform::WORD_SIZE_TEXT, buildDate().c_str(), __VERSION__);
    std::fflush(stdout);
    std::printf("Free software: use, copy and change it as you like; it comes with no warranty.\n");
    std::fflush(stdout);
    std::printf("\n");
    std::fflush(stdout);
}

int usage() {
    std::printf("%s\n", USAGE);
    std::fflush(stdout);
    releaseBetween();
    return 1;
}

// A value that is wholly a decimal number; anything else is refused.
bool readWholeNumber(const char* text, long& value) {
    char* end = nullptr;
    errno = 0;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && errno != ERANGE;
}

bool readOptionNumber(const char* text, long low, long high, int& value) {
    long number = 0;
    if (!readWholeNumber(text, number) || number < low || number > high) return false;
    value = int(number);
    return true;
}

int runPerft(int argc, char** argv) {
    // An option given twice keeps its last value; the ranges are checked once all are read.
    long depth = 1, threads = 1, hashSize = 0;
    std::string fen;
    bool numbers = true;
    int option;
    while ((option = getopt(argc, argv, "d:f:h:f:c:")) != -1) {
        switch (option) {
            case 'd': numbers &= readWholeNumber(optarg, depth); break;
            case 'c': numbers &= readWholeNumber(optarg, threads); break;
            case 'h': numbers &= readWholeNumber(optarg, hashSize); break;
            case 'f': fen = optarg; break;
            default: break;
        }
    }
    if (!numbers || depth < 1 || depth > 64 || threads < 1 || threads > 32 || hashSize < 0 || hashSize > 32768)
        return usage();
    if (fen.empty()) fen = START_FEN;
    std::printf("%s -perft -d %ld -c %ld -h %ld -f \"%s\"\n", argv[0], depth, threads, hashSize, fen.c_str());
    std::fflush(stdout);
    delete new Perft(fen, int(depth), int(threads), int(hashSize));
    releaseBetween();
    return 0;
}

int runBenchmark() {
    IterativeDeeping* driver = new IterativeDeeping();
    applyOptionDefaults(*driver);
    driver->setUseBook(false);
    SearchLimits limits;
    limits.hasMovetime = true;
    limits.movetime = 40000;
    driver->think(limits);
    delete driver;
    releaseBetween();
    return 0;
}

// "bench [depth]": the signature search; a depth that is no whole number from 1 to the deepest
// iteration gets the usage line.
int runBenchCommand(int argc, char** argv) {
    int depth = BENCH_DEPTH;
    if (argc > 3 || (argc == 3 && !readOptionNumber(argv[2], 1, MAX_ITERATION, depth))) {
        std::printf("use: bench [depth 1 to %d]\n", MAX_ITERATION);
        std::fflush(stdout);
        releaseBetween();
        return 1;
    }
    runBench(depth);
    releaseBetween();
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    buildBetween();
    printBanner();
    if (argc >= 2 && std::string(argv[1]) == "bench") return runBenchCommand(argc, argv);
    int option;
    while ((option = getopt(argc, argv, "bp:")) != -1) {
        if (option == 'b') return runBenchmark();
        if (option == 'p') {
            if (std::string(optarg) != "erft") return usage();
            return runPerft(argc, argv);
        }
    }
    Uci* uci = new Uci();
    uci->loop();
    delete uci;
    releaseBetween();
    return 0;
}
