// Opening positions for matches, made by the engine itself: random legal lines from the initial
// position, each end searched to a fixed depth and kept when the score is close to level and the
// position is new. The generator is seeded with a constant, so every run writes the same file.
//   make-openings [count] > tools/openings.epd
// One position a line, as EPD: the first four fields of its FEN.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "board/GenMoves.h"
#include "board/MoveText.h"
#include "protocol/Options.h"
#include "search/IterativeDeeping.h"

namespace {
constexpr uint64_t SEED = 20240104;
constexpr int PLIES = 8;
constexpr int DEPTH = 8;
// Kept when the side to move's score lies within this, either way.
constexpr int MARGIN = 80;
constexpr int DEFAULT_COUNT = 240;

// The score of the last iteration the search completed.
class LastIteration final : public SearchReporter {
public:
    int completed = 0;
    ShownScore score;
    void iteration(const IterationReport& report) override {
        ++completed;
        score = report.score;
    }
    void bookMove(const Move&, int) override {}
    void answer(const SearchAnswer&) override {}
};

// A line of random legal moves from the initial position; false when a side had no move on the
// way. std::mt19937_64's sequence is fixed by the standard, and the index is taken from it
// directly, so the choice is the same with every library.
bool randomLine(GenMoves& board, std::mt19937_64& random) {
    board.loadFen(START_FEN);
    for (int ply = 0; ply < PLIES; ++ply) {
        std::string word;
        {
            LegalMovesHere legal(board);
            if (legal.list.size == 0) return false;
            word = moveText(legal.list.moves[random() % uint64_t(legal.list.size)]);
        }
        if (board.playMoveWord(word)) return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : DEFAULT_COUNT;
    if (count < 1) {
        std::fprintf(stderr, "use: make-openings [count]\n");
        return 1;
    }
    std::mt19937_64 random(SEED);
    GenMoves board;
    IterativeDeeping driver;
    applyOptionDefaults(driver, {{"OwnBook", 0}});
    LastIteration last;
    driver.setReporter(&last);
    SearchLimits limits;
    limits.infinite = true;  // the depth alone ends each search
    limits.maxDepth = DEPTH;

    // Every position searched, kept or not: none is searched twice.
    std::set<std::string> tried;
    int kept = 0, lines = 0;
    while (kept < count) {
        if (!randomLine(board, random)) continue;
        ++lines;
        const std::string fen = board.toFen();
        if (!tried.insert(fen).second) continue;
        // Each search as the bench has it: an empty table, nothing of the searches before.
        driver.clearHash();
        driver.setPosition(PositionStart::FEN, fen, {});
        last.completed = 0;
        if (!driver.think(limits).hasMove || last.completed < DEPTH) continue;
        if (last.score.mateMoves != 0 || std::abs(last.score.centipawns) > MARGIN) continue;
        ++kept;
        std::printf("%s\n", fen.c_str());
        std::fflush(stdout);
    }
    std::fprintf(stderr, "%d positions from %d lines of %d plies, searched to depth %d, within %d\n", count, lines,
                 PLIES, DEPTH, MARGIN);
    return 0;
}
