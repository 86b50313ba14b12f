// Scores: signed centipawns from the side to move's point of view, the window's bounds and the
// king-capture scores that stand for mates. They are made and read here and nowhere else.
#pragma once

// The bounds of the full window; also where a node's best score starts.
constexpr int SCORE_INFINITE = 32000;
// A best score below this is no real score yet: the next child gets the whole window.
constexpr int NO_REAL_SCORE = -31899;
// Scores beyond this come from king captures: mates.
constexpr int MATE_THRESHOLD = 31900;
// The deepest iteration.
constexpr int MAX_ITERATION = 61;

// The side to move can capture the enemy king at remaining depth d (its check extension added)
// of the main search in the given iteration; the negation is the score of a side that is mated.
constexpr int kingCaptureScore(int iteration, int d) { return 31999 - (iteration - d); }
// The same in the quiescence search, qdepth plies past the horizon.
constexpr int quiescenceKingCaptureScore(int iteration, int qdepth) { return 32000 - iteration + qdepth; }
static_assert(kingCaptureScore(MAX_ITERATION, 1) > MATE_THRESHOLD &&
                  quiescenceKingCaptureScore(MAX_ITERATION, 0) > MATE_THRESHOLD,
              "every king capture of every iteration scores as a mate");

constexpr bool isMateScore(int score) { return score > MATE_THRESHOLD || score < -MATE_THRESHOLD; }

// The moves to the mate that a king-capture score stands for: positive when the side to move
// mates, negative when it is mated. Along a line of p plies with one check extension (the mating
// check) the main search gives 32000 - p and the quiescence search, which starts one ply later,
// 32001 - p; the side that mates decides the parity of p (even when the side to move mates, odd
// when it is mated), which tells the two apart.
constexpr int mateMoves(int score) {
    if (score > 0) {
        const int moves = (SCORE_INFINITE - score + 1) / 2;
        return moves < 1 ? 1 : moves;
    }
    const int moves = (SCORE_INFINITE + score) / 2;
    return -(moves < 1 ? 1 : moves);
}
