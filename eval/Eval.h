// Static evaluation in centipawns from the side to move's point of view.
#pragma once

#include <cstdint>
#include <memory>

#include "board/GenMoves.h"
#include "eval/EvalWeights.h"
#include "eval/Score.h"

// What the pawn term and the rook files take from the pawns alone, for one pair of pawn sets.
// One entry fills one cache line.
struct alignas(64) PawnStructure {
    Bitboard pawns[2];  // the pawn sets this is for
    // [form][side], form 0 the opening, 1 the late form: the per-pawn rules, the passed bonuses,
    // -8 for eight enemy pawns and the form's rank bonus (centre or seventh rank); 0 without pawns.
    int32_t score[2][2];
    Bitboard isolated[2];  // isolated pawns per side
    Bitboard files[2];     // whole files holding a pawn of the side
};

class Eval : public GenMoves {
public:
    // Phases, chosen by the number of rooks, bishops, knights and queens on the board.
    static constexpr int PHASE_OPEN = 0, PHASE_MIDDLE = 1, PHASE_END = 2;
    // kingSquare of a side that has no king on the board; the terms that need the king skip it.
    static constexpr uint16_t NO_KING_SQUARE = 64;

    // Scratch, rebuilt by every full evaluation.
    Bitboard occupied = 0;
    Bitboard allPieces[2] = {};
    uint16_t kingSquare[2] = {};
    Bitboard kingZone[2] = {};  // the zone of each king, empty without that king
    Bitboard kingAttackers[2] = {};
    Bitboard pawns[2] = {}, queens[2] = {}, rooks[2] = {};
    Bitboard isolatedPawns[2] = {};
    Bitboard openFiles = 0;
    Bitboard rookPawnFiles[2] = {};
    int32_t kingSafety[2] = {};

    // The material and the lazy exit are inline: about half the calls end there.
    int evaluate(int side, int alpha, int beta) {
        // White's material minus black's, as the board keeps it.
        const int balance = material;
        const int lazy = side ? balance : -balance;
        if (lazy > beta + LAZY_MARGIN || lazy < alpha - LAZY_MARGIN) return lazy + TEMPO;
        return fullEvaluation(side, balance);
    }
    // Adds the pawnless files of side's rooks to openFiles (which evaluate empties once per call)
    // and rebuilds rookPawnFiles[side]; pawnFiles are the whole files holding a pawn of each side.
    void scanRookFiles(int side, const Bitboard (&pawnFiles)[2]);
    // The "score" command: the evaluation from white's point of view.
    void printScore();

    // The term functions: each returns its part of the side's sum. They read the scratch of the
    // current call; outside the opening kingSafety must already hold the king zone bookkeeping.
    template <int side, int phase>
    int pawnTerm();
    template <int side, int phase>
    int bishopTerm();
    template <int side, int phase>
    int knightTerm();
    template <int side, int phase>
    int rookTerm();
    template <int phase>
    int queenTerm(int colour);
    template <int phase>
    int kingTerm(int colour);

private:
    // Pawn sets change at few moves, so the search meets the same ones over and over. An entry
    // is found by its pawn sets; the zero-filled start is right for no pawns at all.
    static constexpr int PAWN_CACHE_BITS = 10;
    std::unique_ptr<PawnStructure[]> pawnCache{new PawnStructure[size_t(1) << PAWN_CACHE_BITS]()};
    const PawnStructure* pawnStructure = nullptr;  // of the current evaluation
    const PawnStructure& structureOf(Bitboard blackPawns, Bitboard whitePawns);
    static void fillStructure(PawnStructure& entry, Bitboard blackPawns, Bitboard whitePawns);
    template <int side>
    static int pawnStructureScore(Bitboard own, Bitboard enemy);

    template <int side>
    Bitboard kingAttackersOf(int king, Bitboard occupiedSquares) const;
    template <int phase>
    int blackMinusWhite(int balance);
    // The evaluation past the lazy exit; balance is white's material minus black's.
    int fullEvaluation(int side, int balance);
    void kingZoneBookkeeping(Bitboard blackPieces, Bitboard whitePieces);
};
