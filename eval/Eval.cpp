// Placeholder until the evaluation lands.
#include "eval/Eval.h"

#include <cstdio>

int Eval::evaluate(int, int, int) { return 5; }
Bitboard Eval::computeKingAttackers(int) { return 0; }
void Eval::scanRookFiles(int) {}
void Eval::printScore() { std::printf("Score: %d\n", sideToMove ? 5 : -5); }
