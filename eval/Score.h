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

// Does the score stand for a mate: positive when the side to move mates, negative when it is
// mated? How many moves the mate takes is told by the line that shows it, not by the score: the
// table keeps scores without the distance from the root.
constexpr bool isMateScore(int score) { return score > MATE_THRESHOLD || score < -MATE_THRESHOLD; }
