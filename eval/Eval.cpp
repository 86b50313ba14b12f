// Static evaluation: material, lazy exit, phase, and the terms of each phase.
#include "eval/Eval.h"

#include <bit>
#include <cstdio>

#include "eval/EvalTables.h"

namespace {

constexpr Bitboard RANK_2 = 0x000000000000FF00ULL;
constexpr Bitboard RANK_7 = 0x00FF000000000000ULL;
constexpr Bitboard sq(int fileIndexFromA, int rank) { return Bitboard(1) << squareOf(fileIndexFromA, rank); }
constexpr Bitboard CENTRE = sq(3, 4) | sq(4, 4) | sq(3, 5) | sq(4, 5);  // d4, e4, d5, e5

inline int highestBit(Bitboard b) { return 63 - std::countl_zero(b); }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Entry.

int Eval::evaluate(int side, int alpha, int beta) {
    const Bitboard* pb = pieceBoards;
    int material[2];
    for (int c = 0; c < 2; ++c)
        material[c] = EVAL_PAWN * bitCount(pb[PAWN + c]) + EVAL_ROOK * bitCount(pb[ROOK + c]) +
                      EVAL_BISHOP * bitCount(pb[BISHOP + c]) + EVAL_KNIGHT * bitCount(pb[KNIGHT + c]) +
                      EVAL_QUEEN * bitCount(pb[QUEEN + c]);

    const int lazy = side ? material[WHITE] - material[BLACK] : material[BLACK] - material[WHITE];
    if (lazy > beta + LAZY_MARGIN || lazy < alpha - LAZY_MARGIN) return lazy + TEMPO;

    kingSafety[BLACK] = kingSafety[WHITE] = 0;

    const int pieces = bitCount(pb[BLACK_ROOK] | pb[WHITE_ROOK] | pb[BLACK_BISHOP] | pb[WHITE_BISHOP] |
                                pb[BLACK_KNIGHT] | pb[WHITE_KNIGHT] | pb[BLACK_QUEEN] | pb[WHITE_QUEEN]);

    allPieces[BLACK] = pb[BLACK_PAWN] | pb[BLACK_ROOK] | pb[BLACK_BISHOP] | pb[BLACK_KNIGHT] | pb[BLACK_KING] |
                       pb[BLACK_QUEEN];
    allPieces[WHITE] = pb[WHITE_PAWN] | pb[WHITE_ROOK] | pb[WHITE_BISHOP] | pb[WHITE_KNIGHT] | pb[WHITE_KING] |
                       pb[WHITE_QUEEN];
    occupied = allPieces[BLACK] | allPieces[WHITE];
    const int blackKing = bitScanForward(pb[BLACK_KING]), whiteKing = bitScanForward(pb[WHITE_KING]);
    kingSquare[BLACK] = blackKing >= 0 ? uint16_t(blackKing) : NO_KING_SQUARE;
    kingSquare[WHITE] = whiteKing >= 0 ? uint16_t(whiteKing) : NO_KING_SQUARE;
    kingZone[BLACK] = blackKing >= 0 ? KING_ZONE[blackKing] : 0;
    kingZone[WHITE] = whiteKing >= 0 ? KING_ZONE[whiteKing] : 0;
    kingAttackers[WHITE] = whiteKing >= 0 ? kingAttackersOf<WHITE>(whiteKing, occupied) : 0;
    kingAttackers[BLACK] = blackKing >= 0 ? kingAttackersOf<BLACK>(blackKing, occupied) : 0;
    for (int c = 0; c < 2; ++c) {
        pawns[c] = pb[PAWN + c];
        queens[c] = pb[QUEEN + c];
        rooks[c] = pb[ROOK + c];
    }
    pawnStructure = &structureOf(pawns[BLACK], pawns[WHITE]);
    openFiles = 0;
    scanRookFilesWith(WHITE, *pawnStructure);
    scanRookFilesWith(BLACK, *pawnStructure);

    int g;
    if (pieces >= 11)
        g = blackMinusWhite<PHASE_OPEN>(material);
    else if (pieces >= 4)
        g = blackMinusWhite<PHASE_MIDDLE>(material);
    else
        g = blackMinusWhite<PHASE_END>(material);
    return side ? TEMPO - g : g + TEMPO;
}

template <int phase>
int Eval::blackMinusWhite(const int (&material)[2]) {
    int sum[2] = {material[BLACK], material[WHITE]};
    sum[BLACK] += pawnTerm<BLACK, phase>();
    sum[WHITE] += pawnTerm<WHITE, phase>();
    sum[BLACK] += bishopTerm<BLACK, phase>();
    sum[WHITE] += bishopTerm<WHITE, phase>();
    sum[BLACK] += queenTerm<phase>(BLACK);
    sum[WHITE] += queenTerm<phase>(WHITE);
    sum[BLACK] += rookTerm<BLACK, phase>();
    sum[WHITE] += rookTerm<WHITE, phase>();
    sum[BLACK] += knightTerm<BLACK, phase>();
    sum[WHITE] += knightTerm<WHITE, phase>();
    sum[BLACK] += kingTerm<phase>(BLACK);
    sum[WHITE] += kingTerm<phase>(WHITE);
    for (int c = 0; c < 2; ++c) {
        // The side's pieces that attack the enemy king.
        const int attackers = bitCount(kingAttackers[c ^ 1]);
        sum[c] += 30 * attackers;
        if constexpr (phase != PHASE_OPEN) sum[c] += KING_ATTACK_BONUS[attackers < 15 ? attackers : 15];
    }
    return sum[BLACK] - sum[WHITE];
}

void Eval::printScore() {
    const int g = evaluate(sideToMove, -32000, 32000);
    std::printf("Score: %d\n", sideToMove ? g : -g);
}

// ---------------------------------------------------------------------------------------------
// King attackers and rook files.

template <int side>
Bitboard Eval::kingAttackersOf(int k, Bitboard occupiedSquares) const {
    constexpr int them = side ^ 1;
    const Bitboard* pb = pieceBoards;
    Bitboard attackers = (KING_ATTACKS[k] & pb[KING + them]) | (KNIGHT_ATTACKS[k] & pb[KNIGHT + them]) |
                         (PAWN_ATTACKS[side][k] & pb[PAWN + them]);
    const Bitboard q = pb[QUEEN + them];
    const Bitboard straight = (q | pb[ROOK + them]) & ROOK_LINES[k];
    const Bitboard diagonal = (q | pb[BISHOP + them]) & BISHOP_LINES[k];
    if (!(straight | diagonal)) return attackers;
    // Each ray up to its first occupied square: the lowest set bit of the ray's occupied squares
    // in a positive direction, the highest in a negative one. Rays without a slider of their kind
    // cannot add anything and are skipped.
    for (int d = 0; d < 8; ++d) {
        const Bitboard sliders = d < 4 ? diagonal : straight;
        const Bitboard ray = tables::RAY_MASK[d][k];
        if (!(ray & sliders)) continue;
        const Bitboard blockers = ray & occupiedSquares;
        const int first = DIRECTION_STEP[d] > 0 ? bitScanForward(blockers) : highestBit(blockers);
        attackers |= sliders & SQUARE_BIT[first];
    }
    return attackers;
}

Bitboard Eval::computeKingAttackers(int side) {
    const int k = bitScanForward(pieceBoards[KING + side]);
    if (k < 0) return 0;
    const Bitboard all = allPieceBits();
    return side ? kingAttackersOf<WHITE>(k, all) : kingAttackersOf<BLACK>(k, all);
}

void Eval::scanRookFiles(int side) {
    PawnStructure files{};
    for (int c = 0; c < 2; ++c) files.files[c] = evalsets::files(pieceBoards[PAWN + c]);
    scanRookFilesWith(side, files);
}

void Eval::scanRookFilesWith(int side, const PawnStructure& structure) {
    rookPawnFiles[side] = 0;
    const Bitboard rookSquares = pieceBoards[ROOK + side];
    if (!rookSquares) return;
    // Per rook, F its whole file: no pawn at all on F adds F to openFiles; otherwise an enemy
    // pawn on F adds F to rookPawnFiles. Done for the files of all rooks at once.
    const Bitboard rookFiles = evalsets::files(rookSquares);
    openFiles |= rookFiles & ~(structure.files[BLACK] | structure.files[WHITE]);
    rookPawnFiles[side] = rookFiles & structure.files[side ^ 1];
}

// ---------------------------------------------------------------------------------------------
// Pawn structure.

const PawnStructure& Eval::structureOf(Bitboard blackPawns, Bitboard whitePawns) {
    const uint64_t mixed = blackPawns * 0x9E3779B97F4A7C15ULL ^ whitePawns * 0xC2B2AE3D27D4EB4FULL;
    PawnStructure& entry = pawnCache[size_t(mixed >> (64 - PAWN_CACHE_BITS))];
    if (entry.pawns[BLACK] == blackPawns && entry.pawns[WHITE] == whitePawns) return entry;
    entry.pawns[BLACK] = blackPawns;
    entry.pawns[WHITE] = whitePawns;
    entry.score[BLACK] = pawnStructureScore<BLACK>(blackPawns, whitePawns);
    entry.score[WHITE] = pawnStructureScore<WHITE>(whitePawns, blackPawns);
    entry.isolated[BLACK] = evalsets::isolated(blackPawns);
    entry.isolated[WHITE] = evalsets::isolated(whitePawns);
    entry.files[BLACK] = evalsets::files(blackPawns);
    entry.files[WHITE] = evalsets::files(whitePawns);
    return entry;
}

// The per-pawn rules, computed for all pawns at once (see the set forms in EvalTables.h).
template <int side>
int Eval::pawnStructureScore(Bitboard own, Bitboard enemy) {
    int score = bitCount(enemy) == 8 ? -8 : 0;
    const Bitboard isolated = evalsets::isolated(own);
    const Bitboard doubled = evalsets::doubled(own);
    score -= 5 * bitCount(evalsets::undefended<side>(own)) + 3 * bitCount(isolated) +
             5 * bitCount(doubled & isolated) + 19 * bitCount(doubled & ~isolated) +
             2 * bitCount(evalsets::withoutNeighbour<side>(own));
    for (Bitboard b = evalsets::passed<side>(own, enemy); b;) {
        const int q = bitScanForward(b);
        b &= NOT_SQUARE_BIT[q];
        score += PASSED_BONUS[side][q];
    }
    return score;
}

// ---------------------------------------------------------------------------------------------
// King zone bookkeeping (middle game and endgame).

Bitboard Eval::kingZoneOf(int colour) const { return kingZone[colour]; }

// Knights, bishops, rooks and queens of colour: +1 for each in its own king's zone, -2 for each in
// the enemy king's zone, both to the piece's own accumulator.
void Eval::pieceZoneBookkeeping(int colour, Bitboard pieces) {
    kingSafety[colour] += bitCount(pieces & kingZoneOf(colour)) - 2 * bitCount(pieces & kingZoneOf(colour ^ 1));
}

// ---------------------------------------------------------------------------------------------
// Terms.

template <int side, int phase>
int Eval::pawnTerm() {
    constexpr int them = side ^ 1;
    const Bitboard own = pawns[side];
    isolatedPawns[side] = 0;
    if (!own) return 0;

    int score = 30 * bitCount(own & kingAttackers[them]) + pawnStructure->score[side];
    if constexpr (phase == PHASE_OPEN) {
        score += 15 * bitCount(own & CENTRE);
    } else {
        const Bitboard seventh = own & (side == WHITE ? RANK_7 : RANK_2);
        if (seventh) {
            // Both colours test the square ahead against black's pieces.
            const Bitboard ahead = side == WHITE ? seventh << 8 : seventh >> 8;
            score += 32 * bitCount(seventh) + 114 * bitCount(ahead & ~allPieces[BLACK]);
        }
        // Pawns: +1 to the own accumulator in the own king's zone, -2 to the enemy's in the enemy's.
        kingSafety[side] += bitCount(own & kingZoneOf(side));
        kingSafety[them] -= 2 * bitCount(own & kingZoneOf(them));
    }
    isolatedPawns[side] = pawnStructure->isolated[side];
    return score;
}

template <int side, int phase>
int Eval::bishopTerm() {
    const Bitboard bishops = pieceBoards[BISHOP + side];
    if (!bishops) return 0;
    const Bitboard own = pawns[side];
    // Trapped: black bishop a7 with pawn b6, h7 with g6; white a2 with b3, h2 with g3.
    constexpr Bitboard bishopA = side == WHITE ? sq(0, 2) : sq(0, 7), pawnB = side == WHITE ? sq(1, 3) : sq(1, 6);
    constexpr Bitboard bishopH = side == WHITE ? sq(7, 2) : sq(7, 7), pawnG = side == WHITE ? sq(6, 3) : sq(6, 6);
    int score = 0;
    if ((bishops & bishopA) && (own & pawnB)) score -= 35;
    if ((bishops & bishopH) && (own & pawnG)) score -= 35;
    if constexpr (phase == PHASE_OPEN) {
        constexpr Bitboard start = side == WHITE ? sq(2, 1) | sq(5, 1) : sq(2, 8) | sq(5, 8);
        score -= 9 * bitCount(bishops & start);
    } else {
        if constexpr (phase == PHASE_END)
            if (bishops & (bishops - 1)) score += 18;
        pieceZoneBookkeeping(side, bishops);
    }
    return score;
}

template <int side, int phase>
int Eval::knightTerm() {
    const Bitboard knights = pieceBoards[KNIGHT + side];
    if (!knights) return 0;
    if constexpr (phase == PHASE_OPEN) {
        constexpr Bitboard start = side == WHITE ? sq(1, 1) | sq(6, 1) : sq(1, 8) | sq(6, 8);
        return -9 * bitCount(knights & start);
    } else {
        pieceZoneBookkeeping(side, knights);
        return 0;
    }
}

template <int phase>
int Eval::queenTerm(int colour) {
    const Bitboard own = queens[colour];
    if (!own) return 0;
    const Bitboard enemyPawns = pawns[colour ^ 1], bishops = pieceBoards[BISHOP + colour];
    int score = 0;
    for (Bitboard b = own; b;) {
        const int q = bitScanForward(b);
        b &= NOT_SQUARE_BIT[q];
        if (FILE_MASK[q] & enemyPawns) score += 3;
        if ((FILE_MASK[q] & occupied) == SQUARE_BIT[q]) score += 3;
        if (BISHOP_LINES[q] & bishops) score += 2;
    }
    if constexpr (phase != PHASE_OPEN) pieceZoneBookkeeping(colour, own);
    return score;
}

template <int side, int phase>
int Eval::rookTerm() {
    const Bitboard own = rooks[side];
    if (!own) return 0;
    int score = 0;
    if constexpr (phase == PHASE_MIDDLE) score = 10 * bitCount(own & (side == WHITE ? RANK_7 : RANK_2));
    if constexpr (phase != PHASE_OPEN) pieceZoneBookkeeping(side, own);
    const Bitboard blackPawns = pawns[BLACK], whitePawns = pawns[WHITE];
    for (Bitboard b = own; b;) {
        const int q = bitScanForward(b);
        b &= NOT_SQUARE_BIT[q];
        if constexpr (phase != PHASE_OPEN)
            if ((ROW_NEIGHBOURS[q] & occupied) == ROW_NEIGHBOURS[q]) score -= 13;
        if (!(FILE_MASK[q] & blackPawns)) score += 10;
        if (!(FILE_MASK[q] & whitePawns)) score += 10;
    }
    // The first rook met is the lowest square, the last the highest.
    if ((own & (own - 1)) && !(BETWEEN[bitScanForward(own)][highestBit(own)] & occupied)) score += 7;
    return score;
}

template <int phase>
int Eval::kingTerm(int colour) {
    const int k = kingSquare[colour];
    if (k == NO_KING_SQUARE) return 0;
    int score = phase == PHASE_END ? KING_TABLE_END[k] : KING_TABLE_MIDDLE[k];
    if constexpr (phase != PHASE_OPEN)
        if (SQUARE_BIT[k] & (openFiles | rookPawnFiles[colour ^ 1])) score -= 6;
    if (!(KING_ATTACKS[k] & pawns[colour])) score -= 2;
    return score + kingSafety[colour];
}
