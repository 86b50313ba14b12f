/*
 * Runs a fixed-depth search over a built-in list of positions and reports the node count and
 * speed. One driver and one set of limits serve the whole list, and each pass clears the table,
 * sets the position, searches it, then adds that search's nodes and time to the running sums. The
 * node sum is both printed and returned, while the clock readings affect only the printed time and
 * speed.
 */
#include "protocol/Bench.h"

#include <cinttypes>
#include <cstdio>
#include <string>

#include "platform/Platform.h"
#include "protocol/Options.h"
#include "protocol/UciReport.h"
#include "search/IterativeDeeping.h"

namespace {
// Openings, middlegames with and without tactics, endgames, promotions, checks and mates, and
// roots without a move: every part of the search has its share of the count.
const char* const BENCH_POSITIONS[] = {
    "rnbqkbnr/pppppppp/8/8/8/8/PPPPPPPP/RNBQKBNR w KQkq - 0 1",
    "r1bqkbnr/pppp1ppp/2n5/1B2p3/4P3/5N2/PPPP1PPP/RNBQK2R b KQkq - 3 3",
    "rnbqkb1r/ppp2ppp/4pn2/3p4/2PP4/2N5/PP2PPPP/R1BQKBNR w KQkq - 2 4",
    "rnbqkb1r/pp2pp1p/3p1np1/8/3NP3/2N5/PPP2PPP/R1BQKB1R w KQkq - 0 6",
    "r1bqk2r/pppp1ppp/2n2n2/2b1p3/2B1P3/5N2/PPPP1PPP/RNBQ1RK1 w kq - 6 5",
    "r3k2r/p1ppqpb1/bn2pnp1/3PN3/1p2P3/2N2Q1p/PPPBBPPP/R3K2R w KQkq - 0 1",
    "r1bq1rk1/pp2ppbp/2np1np1/8/3NP3/2N1BP2/PPPQ2PP/R3KB1R b KQ - 3 9",
    "r1bq1rk1/pp2bppp/2n1pn2/3p4/2PP4/2N2N2/PP2BPPP/R2QKB1R w KQ - 0 9",
    "r2q1rk1/pp2bppp/2n1bn2/3p4/3P4/2NBBN2/PP3PPP/R2Q1RK1 w - - 0 1",
    "r4rk1/1pp1qppp/p1np1n2/2b1p1B1/2B1P3/P1NP1N2/1PP1QPPP/R4RK1 w - - 0 10",
    "2rq1rk1/pb2bppp/1pn1pn2/2pp4/3P4/1PNBPN2/PB3PPP/2RQ1RK1 w - - 0 12",
    "r1b2rk1/2q1bppp/p2ppn2/1p6/3BPP2/2NB4/PPP3PP/R2Q1R1K w - - 0 14",
    "3r1rk1/p4ppp/1qp1b3/4P3/3n1P2/1BN5/PP4PP/R2Q1R1K w - - 0 18",
    "r2qkb1r/pp2nppp/3p4/2pNN1B1/2BnP3/3P4/PPP2PPP/R2QK2R w KQkq - 1 10",
    "rnbq1k1r/pp1Pbppp/2p5/8/2B5/8/PPP1NnPP/RNBQK2R w KQ - 1 8",
    "r3k2r/Pppp1ppp/1b3nbN/nP6/BBP1P3/q4N2/Pp1P2PP/R2Q1RK1 w kq - 0 1",
    "1k1r4/pp1b1R2/3q2pp/4p3/2B5/4Q3/PPP2B2/2K5 b - - 0 1",
    "3r1k2/4npp1/1ppr3p/p6P/P2PPPP1/1NR5/5K2/2R5 w - - 0 1",
    "2q1rr1k/3bbnnp/p2p1pp1/2pPp3/PpP1P1P1/1P2BNNP/2BQ1PRK/7R b - - 0 1",
    "rnbqkb1r/p3pppp/1p6/2ppP3/3N4/2P5/PPP1QPPP/R1B1KB1R w KQkq - 0 1",
    "r1b2rk1/2q1b1pp/p2ppn2/1p6/3QP3/1BN1B3/PPP3PP/R4RK1 w - - 0 1",
    "2r3k1/pppR1pp1/4p3/4P1P1/5P2/1P4K1/P1P5/8 w - - 0 1",
    "r3k2r/8/8/8/8/8/8/R3K2R w KQkq - 0 1",
    "2r3k1/5pp1/7p/8/8/7P/5PP1/2R3K1 w - - 0 1",
    "8/5pk1/6p1/3R4/5P2/6KP/r7/8 w - - 0 45",
    "6k1/pp3ppp/8/8/8/8/PP3PPP/6K1 w - - 0 1",
    "8/pp2k3/2p5/4K3/8/1P6/P1P5/8 w - - 0 1",
    "8/k7/3p4/p2P1p2/P2P1P2/8/8/K7 w - - 0 1",
    "8/2p5/3p4/KP5r/1R3p1k/8/4P1P1/8 w - - 0 1",
    "8/8/4k3/3p4/3P4/4K3/8/8 w - - 0 1",
    "8/3k4/8/8/8/8/3PK3/8 w - - 0 1",
    "8/8/1P2K3/8/2n5/1q6/8/5k2 b - - 0 1",
    "2K2r2/4P3/8/8/8/8/8/3k4 w - - 0 1",
    "8/P1k5/K7/8/8/8/8/8 w - - 0 1",
    "8/8/8/8/8/8/6k1/4K2R w K - 0 1",
    "8/8/3k4/8/4K3/2Q5/8/8 w - - 0 1",
    "8/8/8/4k3/8/8/2K5/7R w - - 0 1",
    "6k1/5ppp/8/8/8/8/8/R5K1 w - - 0 1",
    "7k/8/8/8/8/2K5/8/RR6 w - - 0 1",
    "7k/8/6K1/8/8/8/8/R7 b - - 0 1",
    "5k2/8/5K2/4Q3/8/8/8/8 w - - 0 1",
    "rnb1kbnr/pppp1ppp/8/4p3/6Pq/5P2/PPPPP2P/RNBQKBNR w KQkq - 1 3",
    "7k/5Q2/6K1/8/8/8/8/8 b - - 0 1",
};
// Taken from the array itself, so a position can be added or removed without touching a count. The
// cast to int matches the loop index and the %d conversions below.
constexpr int POSITION_COUNT = int(sizeof BENCH_POSITIONS / sizeof BENCH_POSITIONS[0]);
}  // namespace

uint64_t runBench(int depth) {
    SearchLimits limits;
    limits.infinite = true;  // no clock: the depth alone ends each search
    limits.maxDepth = depth;
    // The engine's start-up values, without the book: the count is the search's alone.
    IterativeDeeping driver;
    // Done once, before the loop, so every position is searched under the same option values.
    applyOptionDefaults(driver, {{"OwnBook", 0}});
    uint64_t total = 0;
    int64_t searchMs = 0;
    for (int i = 0; i < POSITION_COUNT; ++i) {
        // Each search as from a new driver: an empty table, no history of earlier searches.
        driver.clearHash();
        // The position has to be in place before think, which is given only the limits.
        driver.setPosition(PositionStart::FEN, BENCH_POSITIONS[i], {});
        // The clock starts after the clearing and the set-up, so their cost stays out of the
        // speed.
        const int64_t start = platform::monotonicMs();
        const std::string answer = bestmoveLine(driver.think(limits));
        searchMs += platform::monotonicMs() - start;
        // Adding per pass relies on searchedNodes covering the latest search alone; a running
        // total would count earlier positions again.
        total += driver.searchedNodes();
        std::printf("position %2d of %d: %s, %" PRIu64 " nodes\n", i + 1, POSITION_COUNT, answer.c_str(),
                    driver.searchedNodes());
        // Pushes each line out as its search ends, so progress shows even when stdout is a
        // buffered pipe or file.
        std::fflush(stdout);
    }
    // Nodes per millisecond times 1000, multiplied first to keep the precision of the integer
    // division: 3000 nodes in 2 ms give 1500000. A run too short for the clock reads 0 ms and is
    // counted as 1, which avoids dividing by zero.
    const uint64_t nps = total * 1000 / uint64_t(searchMs > 0 ? searchMs : 1);
    std::printf("bench: %d positions to depth %d in %" PRId64 " ms\n", POSITION_COUNT, depth, searchMs);
    std::printf("%" PRIu64 " nodes %" PRIu64 " nps\n", total, nps);
    std::fflush(stdout);
    return total;
}
