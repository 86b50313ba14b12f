// Program entry: banner, then UCI mode, the benchmark or a perft run.
#include <getopt.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "board/BitBoard.h"
#include "board/ChessBoard.h"
#include "perft/Perft.h"
#include "platform/Platform.h"
#include "protocol/BadInput.h"
#include "protocol/Bench.h"
#include "protocol/BuildDate.h"
#include "protocol/Options.h"
#include "protocol/Uci.h"
#include "protocol/UciReport.h"
#include "search/IterativeDeeping.h"

namespace {
const char* USAGE = "use: -perft [-d depth] [-c nCpu] [-h hash size (Mb)] [-f \"fen position\"]";
const char* BENCH_USAGE = "use: bench [depth 1 to %d]";

// The build date as "Feb 26 2013", from the build (SOURCE_DATE_EPOCH when set).
std::string buildDate() { return TARVELIN_BUILD_DATE; }

// The compiler that built this program, as "g++ 12.2.0" or "clang++ 14.0.6".
#define TEXT_OF(x) #x
#define NUMBER_TEXT(x) TEXT_OF(x)
#if defined(__clang__)
const char* COMPILER_TEXT =
    "clang++ " NUMBER_TEXT(__clang_major__) "." NUMBER_TEXT(__clang_minor__) "." NUMBER_TEXT(__clang_patchlevel__);
#else
const char* COMPILER_TEXT = "g++ " __VERSION__;
#endif

void printBanner() {
    std::printf("%s UCI (ex Moravelle) by Havrinel Drossmit\n", ENGINE_NAME.c_str());
    std::fflush(stdout);
    std::printf("%s version compiled %s with %s\n", platform::WORD_SIZE_TEXT, buildDate().c_str(), COMPILER_TEXT);
    std::fflush(stdout);
    std::printf("Free software: use, copy and change it as you like; it comes with no warranty.\n");
    std::fflush(stdout);
    std::printf("\n");
    std::fflush(stdout);
}

int usage() {
    std::printf("%s\n", USAGE);
    std::fflush(stdout);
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
    // An option given twice keeps its last value, whatever the one before; the values are checked
    // once all are read.
    long depth = 1, threads = 1, hashSize = 0;
    bool depthRead = true, threadsRead = true, hashSizeRead = true;
    std::string fen;
    int option;
    while ((option = getopt(argc, argv, "d:f:h:f:c:")) != -1) {
        switch (option) {
            case 'd': depthRead = readWholeNumber(optarg, depth); break;
            case 'c': threadsRead = readWholeNumber(optarg, threads); break;
            case 'h': hashSizeRead = readWholeNumber(optarg, hashSize); break;
            case 'f': fen = optarg; break;
            case '?':
                // An option of the count without its value (getopt has said so): not a count
                // with a default in its place.
                if (std::string("dfhc").find(char(optopt)) != std::string::npos) return usage();
                break;
            default: break;
        }
    }
    if (!depthRead || !threadsRead || !hashSizeRead || depth < 1 || depth > 64 || threads < 1 || threads > 32 ||
        hashSize < 0 || hashSize > 32768)
        return usage();
    if (fen.empty()) fen = START_FEN;
    std::printf("%s -perft -d %ld -c %ld -h %ld -f \"%s\"\n", argv[0], depth, threads, hashSize, fen.c_str());
    std::fflush(stdout);
    const ChessBoard board;
    if (const InputError refused = board.checkFen(fen)) stopOnBadInput(board, refused);
    const Perft perft(fen, int(depth), int(threads), int(hashSize));  // the count runs in the constructor
    return 0;
}

int runBenchmark() {
    const auto driver = std::make_unique<IterativeDeeping>();
    applyOptionDefaults(*driver);
    driver->setUseBook(false);
    UciReporter reporter;
    driver->setReporter(&reporter);
    SearchLimits limits;
    limits.hasMovetime = true;
    limits.movetime = 40000;
    driver->think(limits);
    return 0;
}

// "bench [depth]": the signature search; a depth that is no whole number from 1 to the deepest
// iteration gets the usage line.
int runBenchCommand(int argc, char** argv) {
    int depth = BENCH_DEPTH;
    if (argc > 3 || (argc == 3 && !readOptionNumber(argv[2], 1, MAX_ITERATION, depth))) {
        std::printf(BENCH_USAGE, MAX_ITERATION);
        std::printf("\n");
        std::fflush(stdout);
        return 1;
    }
    runBench(depth);
    return 0;
}
}  // namespace

int main(int argc, char** argv) {
    // For packaging scripts and help2man: an answer without the banner, and no UCI mode after it.
    if (argc >= 2 && std::string(argv[1]) == "--version") {
        std::printf("Tarvelin %s\n", TARVELIN_VERSION);
        return 0;
    }
    if (argc >= 2 && std::string(argv[1]) == "--help") {
        std::printf("use: (no option) UCI mode: commands on standard input until \"quit\"\n");
        std::printf("use: -b (a search of the initial position for 40 seconds)\n");
        std::printf(BENCH_USAGE, MAX_ITERATION);
        std::printf("\n%s\n", USAGE);
        std::printf("use: --help | --version\n");
        return 0;
    }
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
    const auto uci = std::make_unique<Uci>();
    uci->loop();
    return 0;
}
