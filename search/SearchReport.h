// What a search tells the one who started it, as values: each iteration it completes, a move
// from the book, and its answer. The protocol turns them into its lines; the benchmark and the
// tests read them as they are.
#pragma once

#include <cstdint>

#include "board/Move.h"

// The score a line shows: a proved mate in mateMoves moves (negative when the side to move is
// mated), else centipawns from the side to move's point of view.
struct ShownScore {
    int centipawns = 0;
    int mateMoves = 0;  // 0: no mate shown
};

struct IterationReport {
    int depth = 0;
    ShownScore score;
    uint64_t nodes = 0;  // of this iteration alone, main and quiescence
    int64_t timeMs = 0;  // since the search began
    // The line shown: legal move by move, ending where the game would.
    const Move* line = nullptr;
    int lineCount = 0;
};

// The move to play; none when the side to move has no legal move. The ponder move is the reply
// the search expects, given only when the option asks for it.
struct SearchAnswer {
    bool hasMove = false;
    Move best{};
    bool hasPonder = false;
    Move ponder{};
};

class SearchReporter {
public:
    virtual void iteration(const IterationReport& report) = 0;
    // A move from the book, with the static evaluation of the position it is played in.
    virtual void bookMove(const Move& move, int staticScore) = 0;
    virtual void answer(const SearchAnswer& answer) = 0;

protected:
    ~SearchReporter() = default;
};
