// Static evaluation: material, lazy exit, phase, and the terms of each phase.
#include "eval/Eval.h"

#include <algorithm>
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

int Eval::fullEvaluation(int side, int balance) {
    const Bitboard* pb = pieceBoards;
    const Bitboard blackPieces = pb[BLACK_ROOK] | pb[BLACK_BISHOP] | pb[BLACK_KNIGHT] | pb[BLACK_QUEEN];
    const Bitboard whitePieces = pb[WHITE_ROOK] | pb[WHITE_BISHOP] | pb[WHITE_KNIGHT] | pb[WHITE_QUEEN];
    const int pieces = bitCount(blackPieces | whitePieces);

    allPieces[BLACK] = blackPieces | pb[BLACK_PAWN] | pb[BLACK_KING];
    allPieces[WHITE] = whitePieces | pb[WHITE_PAWN] | pb[WHITE_KING];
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
    scanRookFiles(WHITE, pawnStructure->files);
    scanRookFiles(BLACK, pawnStructure->files);

    int g;
    if (pieces >= OPENING_PIECES) {
        kingSafety[BLACK] = kingSafety[WHITE] = 0;
        g = blackMinusWhite<PHASE_OPEN>(balance);
    } else {
        kingZoneBookkeeping(blackPieces, whitePieces);
        g = pieces >= MIDDLE_GAME_PIECES ? blackMinusWhite<PHASE_MIDDLE>(balance) : blackMinusWhite<PHASE_END>(balance);
    }
    return side ? TEMPO - g : g + TEMPO;
}

template <int phase>
int Eval::blackMinusWhite(int balance) {
    // Each side's sum without its material; the material enters as the balance.
    int sum[2] = {0, 0};
    sum[BLACK] += pawnTerm<BLACK, phase>() + bishopTerm<BLACK, phase>() + queenTerm<phase>(BLACK) +
                  rookTerm<BLACK, phase>() + knightTerm<BLACK, phase>() + kingTerm<phase>(BLACK);
    sum[WHITE] += pawnTerm<WHITE, phase>() + bishopTerm<WHITE, phase>() + queenTerm<phase>(WHITE) +
                  rookTerm<WHITE, phase>() + knightTerm<WHITE, phase>() + kingTerm<phase>(WHITE);
    for (int c = 0; c < 2; ++c) {
        // The side's pieces that attack the enemy king.
        const int attackers = bitCount(kingAttackers[c ^ 1]);
        sum[c] += KING_ATTACKER * attackers;
        if constexpr (phase != PHASE_OPEN)
            sum[c] += KING_ATTACK_BONUS[std::min<size_t>(attackers, KING_ATTACK_BONUS.size() - 1)];
    }
    return sum[BLACK] - sum[WHITE] - balance;
}

void Eval::printScore() {
    const int g = evaluate(sideToMove, -SCORE_INFINITE, SCORE_INFINITE);
    std::printf("Score: %d\n", sideToMove ? g : -g);
}

// ---------------------------------------------------------------------------------------------
// King attackers and rook files.

template <int side>
[[gnu::always_inline]] inline Bitboard Eval::kingAttackersOf(int k, Bitboard occupiedSquares) const {
    constexpr int them = side ^ 1;
    const Bitboard* pb = pieceBoards;
    Bitboard attackers = (KING_ATTACKS[k] & pb[KING + them]) | (KNIGHT_ATTACKS[k] & pb[KNIGHT + them]) |
                         (PAWN_ATTACKS[side][k] & pb[PAWN + them]);
    // A slider on a line through the king attacks it when no square between them is occupied.
    const Bitboard q = pb[QUEEN + them];
    Bitboard aligned = ((q | pb[ROOK + them]) & ROOK_LINES[k]) | ((q | pb[BISHOP + them]) & BISHOP_LINES[k]);
    while (aligned) {
        const int s = bitScanForward(aligned);
        aligned &= NOT_SQUARE_BIT[s];
        if (!(SEGMENT[k][s] & occupiedSquares)) attackers |= SQUARE_BIT[s];
    }
    return attackers;
}

void Eval::scanRookFiles(int side, const Bitboard (&pawnFiles)[2]) {
    // Per rook, F its whole file: no pawn at all on F adds F to openFiles; otherwise an enemy
    // pawn on F adds F to rookPawnFiles. Done for the files of all rooks at once.
    const Bitboard rookFiles = evalsets::files(pieceBoards[ROOK + side]);
    openFiles |= rookFiles & ~(pawnFiles[BLACK] | pawnFiles[WHITE]);
    rookPawnFiles[side] = rookFiles & pawnFiles[side ^ 1];
}

// ---------------------------------------------------------------------------------------------
// Pawn structure.

const PawnStructure& Eval::structureOf(Bitboard blackPawns, Bitboard whitePawns) {
    const uint64_t mixed = blackPawns * 0x9E3779B97F4A7C15ULL ^ whitePawns * 0xC2B2AE3D27D4EB4FULL;
    PawnStructure& entry = pawnCache[size_t(mixed >> (64 - PAWN_CACHE_BITS))];
    if (entry.pawns[BLACK] != blackPawns || entry.pawns[WHITE] != whitePawns) [[unlikely]]
        fillStructure(entry, blackPawns, whitePawns);
    return entry;
}

void Eval::fillStructure(PawnStructure& entry, Bitboard blackPawns, Bitboard whitePawns) {
    entry.pawns[BLACK] = blackPawns;
    entry.pawns[WHITE] = whitePawns;
    const int blackScore = pawnStructureScore<BLACK>(blackPawns, whitePawns);
    const int whiteScore = pawnStructureScore<WHITE>(whitePawns, blackPawns);
    // The pawn term is 0 for a side without pawns.
    entry.score[0][BLACK] = blackPawns ? blackScore + CENTRE_PAWN * bitCount(blackPawns & CENTRE) : 0;
    entry.score[0][WHITE] = whitePawns ? whiteScore + CENTRE_PAWN * bitCount(whitePawns & CENTRE) : 0;
    entry.score[1][BLACK] = blackPawns ? blackScore + SEVENTH_RANK_PAWN * bitCount(blackPawns & RANK_2) : 0;
    entry.score[1][WHITE] = whitePawns ? whiteScore + SEVENTH_RANK_PAWN * bitCount(whitePawns & RANK_7) : 0;
    entry.isolated[BLACK] = evalsets::isolated(blackPawns);
    entry.isolated[WHITE] = evalsets::isolated(whitePawns);
    entry.files[BLACK] = evalsets::files(blackPawns);
    entry.files[WHITE] = evalsets::files(whitePawns);
}

// The per-pawn rules, computed for all pawns at once (see the set forms in EvalTables.h).
template <int side>
int Eval::pawnStructureScore(Bitboard own, Bitboard enemy) {
    int score = bitCount(enemy) == 8 ? -EIGHT_ENEMY_PAWNS : 0;
    const Bitboard isolated = evalsets::isolated(own);
    const Bitboard doubled = evalsets::doubled(own);
    score -= UNDEFENDED_PAWN * bitCount(evalsets::undefended<side>(own)) + ISOLATED_PAWN * bitCount(isolated) +
             DOUBLED_ISOLATED_PAWN * bitCount(doubled & isolated) + DOUBLED_PAWN * bitCount(doubled & ~isolated) +
             PAWN_WITHOUT_NEIGHBOUR * bitCount(evalsets::withoutNeighbour<side>(own));
    for (Bitboard b = evalsets::passed<side>(own, enemy); b;) {
        const int q = bitScanForward(b);
        b &= NOT_SQUARE_BIT[q];
        score += PASSED_BONUS[side][q];
    }
    return score;
}

// ---------------------------------------------------------------------------------------------
// King zone bookkeeping (middle game and endgame).

// For each side, with its pieces the rooks, bishops, knights and queens: a gain for each own pawn
// or piece in the own king's zone, a loss for each own piece in the enemy king's zone and for each
// enemy pawn in the own king's zone (the enemy pawn's loss goes to this side's accumulator).
void Eval::kingZoneBookkeeping(Bitboard blackPieces, Bitboard whitePieces) {
    const Bitboard pieces[2] = {blackPieces, whitePieces};
    for (int c = 0; c < 2; ++c)
        kingSafety[c] = ZONE_DEFENDER * bitCount((pieces[c] | pawns[c]) & kingZone[c]) -
                        PIECE_IN_ENEMY_ZONE * bitCount(pieces[c] & kingZone[c ^ 1]) -
                        ENEMY_PAWN_IN_ZONE * bitCount(pawns[c ^ 1] & kingZone[c]);
}

// ---------------------------------------------------------------------------------------------
// Terms.

template <int side, int phase>
int Eval::pawnTerm() {
    constexpr int them = side ^ 1;
    const Bitboard own = pawns[side];
    isolatedPawns[side] = pawnStructure->isolated[side];
    int score =
        PAWN_KING_ATTACKER * bitCount(own & kingAttackers[them]) + pawnStructure->score[phase != PHASE_OPEN][side];
    if constexpr (phase != PHASE_OPEN) {
        const Bitboard seventh = own & (side == WHITE ? RANK_7 : RANK_2);
        if (seventh) {
            // Both colours test the square ahead against black's pieces.
            const Bitboard ahead = side == WHITE ? seventh << 8 : seventh >> 8;
            score += FREE_SEVENTH_RANK_PAWN * bitCount(ahead & ~allPieces[BLACK]);
        }
    }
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
    if ((bishops & bishopA) && (own & pawnB)) score -= TRAPPED_BISHOP;
    if ((bishops & bishopH) && (own & pawnG)) score -= TRAPPED_BISHOP;
    if constexpr (phase == PHASE_OPEN) {
        constexpr Bitboard start = side == WHITE ? sq(2, 1) | sq(5, 1) : sq(2, 8) | sq(5, 8);
        score -= BISHOP_AT_HOME * bitCount(bishops & start);
    } else if constexpr (phase == PHASE_END) {
        if (bishops & (bishops - 1)) score += BISHOP_PAIR;
    }
    return score;
}

template <int side, int phase>
int Eval::knightTerm() {
    if constexpr (phase == PHASE_OPEN) {
        constexpr Bitboard start = side == WHITE ? sq(1, 1) | sq(6, 1) : sq(1, 8) | sq(6, 8);
        return -KNIGHT_AT_HOME * bitCount(pieceBoards[KNIGHT + side] & start);
    } else {
        return 0;
    }
}

template <int phase>
int Eval::queenTerm(int colour) {
    const Bitboard own = queens[colour];
    if (!own) return 0;
    const Bitboard bishops = pieceBoards[BISHOP + colour];
    int score = QUEEN_ON_ENEMY_PAWN_FILE * bitCount(own & pawnStructure->files[colour ^ 1]);
    for (Bitboard b = own; b;) {
        const int q = bitScanForward(b);
        b &= NOT_SQUARE_BIT[q];
        if ((FILE_MASK[q] & occupied) == SQUARE_BIT[q]) score += QUEEN_ALONE_ON_FILE;
        if (BISHOP_LINES[q] & bishops) score += QUEEN_WITH_BISHOP_DIAGONAL;
    }
    return score;
}

template <int side, int phase>
[[gnu::always_inline]] inline int Eval::rookTerm() {
    const Bitboard own = rooks[side];
    if (!own) return 0;
    // For each rook, once if its file holds no black pawn and once if it holds no white one.
    int score = ROOK_FILE_FREE_OF_A_COLOUR *
                (bitCount(own & ~pawnStructure->files[BLACK]) + bitCount(own & ~pawnStructure->files[WHITE]));
    if constexpr (phase == PHASE_MIDDLE) score += ROOK_ON_SEVENTH * bitCount(own & (side == WHITE ? RANK_7 : RANK_2));
    if constexpr (phase != PHASE_OPEN) {
        // Rooks whose row neighbours are all occupied; off the board counts as occupied.
        const Bitboard hemmed = ((occupied << 1) | evalsets::FILE_H) & ((occupied >> 1) | evalsets::FILE_A);
        score -= HEMMED_ROOK * bitCount(own & hemmed);
    }
    // The first rook met is the lowest square, the last the highest.
    if ((own & (own - 1)) && !(BETWEEN[bitScanForward(own)][highestBit(own)] & occupied)) score += CONNECTED_ROOKS;
    return score;
}

template <int phase>
int Eval::kingTerm(int colour) {
    const int k = kingSquare[colour];
    if (k == NO_KING_SQUARE) return 0;
    int score = phase == PHASE_END ? KING_TABLE_END[k] : KING_TABLE_MIDDLE[k];
    if constexpr (phase != PHASE_OPEN)
        if (SQUARE_BIT[k] & (openFiles | rookPawnFiles[colour ^ 1])) score -= KING_ON_OPEN_FILE;
    if (!(KING_ATTACKS[k] & pawns[colour])) score -= KING_WITHOUT_PAWN;
    // Outside the opening kingSafety holds the bookkeeping; in the opening it is 0.
    return score + kingSafety[colour];
}
