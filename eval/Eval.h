// Static evaluation in centipawns from the side to move's point of view.
#pragma once

#include <cstdint>

#include "board/GenMoves.h"

class Eval : public GenMoves {
public:
    // Scratch, rebuilt by every full evaluation.
    Bitboard occupied = 0;
    Bitboard allPieces[2] = {};
    uint16_t kingSquare[2] = {};
    Bitboard kingAttackers[2] = {};
    Bitboard pawns[2] = {}, queens[2] = {}, rooks[2] = {};
    Bitboard isolatedPawns[2] = {};
    Bitboard openFiles = 0;
    Bitboard rookPawnFiles[2] = {};
    int32_t kingSafety[2] = {};

    int evaluate(int side, int alpha, int beta);
    Bitboard computeKingAttackers(int side);
    void scanRookFiles(int side);
    // The "score" command: the evaluation from white's point of view.
    void printScore();
};
