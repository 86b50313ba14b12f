// The evaluation's own constant tables, built by constant expressions from their rules and the
// weights of EvalWeights.h.
// Squares as everywhere: 0 = h1, 7 = a1, 63 = a8; tables::row is the rank - 1, tables::col the
// column counted from the h-file (0 = h ... 7 = a). "Relative rank" 1 is the side's own back rank.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "board/BitBoard.h"
#include "eval/EvalWeights.h"

namespace evaltables {

using tables::bit;
using tables::col;
using tables::row;

// Rank 1..8 seen from the colour's own side.
constexpr int relativeRank(int colour, int s) { return colour == WHITE ? row(s) + 1 : 8 - row(s); }
// One rank towards the colour's own back rank.
constexpr int behindRow(int colour, int s) { return colour == WHITE ? row(s) - 1 : row(s) + 1; }

constexpr int absDiff(int a, int b) { return a < b ? b - a : a - b; }
constexpr int min2(int a, int b) { return a < b ? a : b; }
// 0 on the board's outer ring, 1 on the second, 2 on the third, 3 on the four centre squares.
constexpr int ring(int s) { return min2(min2(row(s), 7 - row(s)), min2(col(s), 7 - col(s))); }

template <typename T, typename F>
constexpr std::array<std::array<T, 64>, 2> perColourSquare(F f) {
    std::array<std::array<T, 64>, 2> a{};
    for (int c = 0; c < 2; ++c)
        for (int s = 0; s < 64; ++s) a[c][s] = f(c, s);
    return a;
}

constexpr Bitboard pawnDefenders(int c, int s) {
    const int r = relativeRank(c, s);
    if (r == 2) return RANK_MASK[s];  // a pawn on its starting rank always counts as defended
    if (r == 1) return 0;             // nothing behind the back rank
    // Relative ranks 3 to 7 (and 8, which holds no pawn in play): the two squares diagonally behind.
    const int b = behindRow(c, s);
    return bit(b, col(s) - 1) | bit(b, col(s) + 1);
}

constexpr Bitboard adjacentFiles(int s) {
    Bitboard b = 0;
    if (col(s) > 0) b |= FILE_MASK[s - 1];
    if (col(s) < 7) b |= FILE_MASK[s + 1];
    return b;
}

constexpr Bitboard pawnNeighbours(int c, int s) {
    const int r = relativeRank(c, s);
    if (r == 1 || r == 8) return 0;
    Bitboard b = bit(row(s), col(s) - 1) | bit(row(s), col(s) + 1);
    if (r != 2) b |= bit(behindRow(c, s), col(s) - 1) | bit(behindRow(c, s), col(s) + 1);
    return b;
}

constexpr Bitboard passedMask(int c, int s) {
    Bitboard b = 0;
    for (int r = 0; r < 8; ++r) {
        if (c == WHITE ? r <= row(s) : r >= row(s)) continue;
        for (int dc = -1; dc <= 1; ++dc) b |= bit(r, col(s) + dc);
    }
    return b;
}

constexpr uint8_t passedBonus(int c, int s) {
    const bool centre = col(s) == 3 || col(s) == 4;  // the e and d files
    return (centre ? PASSED_CENTRE_PAWN : PASSED_PAWN)[relativeRank(c, s) - 1];
}

constexpr Bitboard kingZone(int s) {
    Bitboard b = 0;
    for (int dr = -2; dr <= 2; ++dr)
        for (int dc = -2; dc <= 2; ++dc)
            if (dr || dc) b |= bit(row(s) + dr, col(s) + dc);
    return b;
}

}  // namespace evaltables

inline constexpr auto PAWN_DEFENDERS = evaltables::perColourSquare<Bitboard>(evaltables::pawnDefenders);
inline constexpr auto ADJACENT_FILES = tables::perSquare<Bitboard>(evaltables::adjacentFiles);
inline constexpr auto PAWN_NEIGHBOURS = evaltables::perColourSquare<Bitboard>(evaltables::pawnNeighbours);
inline constexpr auto PASSED_MASK = evaltables::perColourSquare<Bitboard>(evaltables::passedMask);
inline constexpr auto PASSED_BONUS = evaltables::perColourSquare<uint8_t>(evaltables::passedBonus);
inline constexpr auto KING_ZONE = tables::perSquare<Bitboard>(evaltables::kingZone);
inline constexpr auto KING_TABLE_MIDDLE =
    tables::perSquare<int8_t>([](int s) { return KING_RING_MIDDLE[evaltables::ring(s)]; });
inline constexpr auto KING_TABLE_END =
    tables::perSquare<int8_t>([](int s) { return KING_RING_END[evaltables::ring(s)]; });

// The per-pawn rules of the pawn term as operations on a whole set of pawns. Each gives exactly
// the pawns for which the per-square table test holds (the evaluation test checks this on many
// pawn sets against the tables):
//   undefended:       own & PAWN_DEFENDERS[side][q] is empty
//   isolated:         own & ADJACENT_FILES[q] is empty
//   doubled:          another own pawn on q's file
//   withoutNeighbour: own & PAWN_NEIGHBOURS[side][q] is empty
//   passed:           enemy & PASSED_MASK[side][q] is empty
namespace evalsets {

constexpr Bitboard FILE_A = 0x8080808080808080ULL, FILE_H = 0x0101010101010101ULL;
constexpr Bitboard relativeRank(int side, int rank) {
    return Bitboard(0xFF) << 8 * (side == WHITE ? rank - 1 : 8 - rank);
}

// The squares beside each square of b on its rank.
constexpr Bitboard sideways(Bitboard b) { return ((b << 1) & ~FILE_H) | ((b >> 1) & ~FILE_A); }
constexpr Bitboard fillUp(Bitboard b) {
    b |= b << 8;
    b |= b << 16;
    return b | (b << 32);
}
constexpr Bitboard fillDown(Bitboard b) {
    b |= b >> 8;
    b |= b >> 16;
    return b | (b >> 32);
}
// Whole files that hold a square of b: the ranks folded onto one, then spread to all eight.
constexpr Bitboard files(Bitboard b) {
    b |= b >> 32;
    b |= b >> 16;
    b |= b >> 8;
    return (b & 0xFF) * FILE_H;
}

template <int side>
constexpr Bitboard undefended(Bitboard own) {
    // Attacked by an own pawn means an own pawn diagonally behind; the starting rank always counts
    // as defended, the back rank never (nothing is behind it).
    const Bitboard attacked = side == WHITE ? ((own << 7) & ~FILE_A) | ((own << 9) & ~FILE_H)
                                            : ((own >> 7) & ~FILE_H) | ((own >> 9) & ~FILE_A);
    return own & ~(attacked | relativeRank(side, 2));
}
constexpr Bitboard isolated(Bitboard own) { return own & ~files(sideways(own)); }
constexpr Bitboard doubled(Bitboard own) { return own & (fillUp(own << 8) | fillDown(own >> 8)); }
template <int side>
constexpr Bitboard withoutNeighbour(Bitboard own) {
    const Bitboard beside = sideways(own);
    const Bitboard behind = (side == WHITE ? beside << 8 : beside >> 8) & ~relativeRank(side, 2);
    // The back ranks have no neighbour squares at all.
    return (own & ~(beside | behind)) | (own & (relativeRank(side, 1) | relativeRank(side, 8)));
}
template <int side>
constexpr Bitboard passed(Bitboard own, Bitboard enemy) {
    const Bitboard fronts = enemy | sideways(enemy);
    return own & ~(side == WHITE ? fillDown(fronts >> 8) : fillUp(fronts << 8));
}

}  // namespace evalsets

// Spot checks of the rules, evaluated by the compiler.
static_assert(PAWN_DEFENDERS[WHITE][squareOf(4, 4)] == (SQUARE_BIT[squareOf(3, 3)] | SQUARE_BIT[squareOf(5, 3)]));
static_assert(PAWN_DEFENDERS[BLACK][squareOf(0, 5)] == SQUARE_BIT[squareOf(1, 6)]);
static_assert(PAWN_DEFENDERS[BLACK][squareOf(2, 7)] == RANK_MASK[squareOf(2, 7)]);
static_assert(ADJACENT_FILES[SQ_A1] == FILE_MASK[SQ_B1]);
static_assert(PAWN_NEIGHBOURS[WHITE][squareOf(1, 2)] == (SQUARE_BIT[squareOf(0, 2)] | SQUARE_BIT[squareOf(2, 2)]));
static_assert(PAWN_NEIGHBOURS[BLACK][squareOf(7, 5)] == (SQUARE_BIT[squareOf(6, 5)] | SQUARE_BIT[squareOf(6, 6)]));
static_assert(PAWN_NEIGHBOURS[WHITE][squareOf(3, 8)] == 0 && PAWN_NEIGHBOURS[BLACK][squareOf(3, 1)] == 0);
static_assert(PASSED_MASK[WHITE][squareOf(0, 7)] == (SQUARE_BIT[SQ_A8] | SQUARE_BIT[SQ_B8]));
static_assert(PASSED_MASK[BLACK][squareOf(4, 2)] == (SQUARE_BIT[SQ_D1] | SQUARE_BIT[SQ_E1] | SQUARE_BIT[SQ_F1]));
static_assert(PASSED_BONUS[WHITE][squareOf(3, 4)] == 25 && PASSED_BONUS[WHITE][squareOf(2, 4)] == 13);
static_assert(PASSED_BONUS[BLACK][squareOf(4, 4)] == 21 && PASSED_BONUS[BLACK][squareOf(7, 4)] == 19);
static_assert(PASSED_BONUS[BLACK][squareOf(0, 2)] == 100 && PASSED_BONUS[WHITE][squareOf(0, 8)] == 200);
static_assert(PASSED_BONUS[WHITE][squareOf(4, 3)] == 0 && PASSED_BONUS[BLACK][squareOf(4, 6)] == 0);
static_assert(std::popcount(KING_ZONE[SQ_H1]) == 8 && std::popcount(KING_ZONE[squareOf(4, 4)]) == 24);
static_assert(KING_TABLE_MIDDLE[SQ_A1] == -16 && KING_TABLE_MIDDLE[squareOf(1, 2)] == -19 &&
              KING_TABLE_MIDDLE[squareOf(2, 6)] == -22 && KING_TABLE_MIDDLE[squareOf(3, 5)] == -24);
static_assert(KING_TABLE_END[SQ_E1] == 30 && KING_TABLE_END[squareOf(4, 4)] == 36);
