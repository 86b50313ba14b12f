// Rays and the one walk along them, the lines through two squares, and the attack tests built on
// them: what a slider reaches, whether a square is attacked, whether a move leaves its king so.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "board/BitBoard.h"
#include "board/Move.h"

namespace tables {
inline constexpr auto RAY_MASK = [] {
    std::array<std::array<Bitboard, 64>, 8> a{};
    for (int d = 0; d < 8; ++d)
        for (int s = 0; s < 64; ++s) a[d][s] = ray(s, d);
    return a;
}();
// The direction in which b lies seen from a, -1 when they share no line.
inline constexpr auto DIRECTION_TOWARDS = [] {
    std::array<std::array<int8_t, 64>, 64> a{};
    for (int from = 0; from < 64; ++from)
        for (int to = 0; to < 64; ++to) {
            a[from][to] = -1;
            for (int d = 0; d < 8; ++d)
                if (RAY_MASK[d][from] & (Bitboard(1) << to)) a[from][to] = int8_t(d);
        }
    return a;
}();
// The directions a slider goes through, in this order: diagonals +7, -7, +9, -9, straight lines
// +1, -1, +8, -8.
template <bool diagonal>
inline constexpr std::array<int, 4> SLIDER_DIRECTIONS = diagonal ? std::array{2, 3, 0, 1} : std::array{6, 7, 4, 5};
// A file without its square, and the reach of a rook along the first rank: for the walk below.
inline constexpr auto FILE_LINE = perSquare<Bitboard>([](int s) { return FILE_MASK[s] & ~SQUARE_BIT[s]; });
// RANK_REACH[file][inner occupancy]: the squares of the first rank a rook on that file reaches.
inline constexpr auto RANK_REACH = [] {
    std::array<std::array<uint8_t, 64>, 8> a{};
    for (int file = 0; file < 8; ++file)
        for (int inner = 0; inner < 64; ++inner) {
            const int occupied = inner << 1;
            int reach = 0;
            for (int f = file + 1; f < 8; ++f) {
                reach |= 1 << f;
                if (occupied & (1 << f)) break;
            }
            for (int f = file - 1; f >= 0; --f) {
                reach |= 1 << f;
                if (occupied & (1 << f)) break;
            }
            a[file][inner] = uint8_t(reach);
        }
    return a;
}();
}  // namespace tables

// The slider geometry comes in two forms, each the faster for its own question: the walk along
// one ray, for the tests that ask about one ray at a time and mostly find nothing on it (the
// attack test, the search's generator), and the reach along whole lines at once, for the legal
// generator, which wants every square a slider reaches. What lies between two squares of a line
// is the table SEGMENT below.

// The nearest set square of a ray's bits, seen from the ray's origin. For no bits at all, the
// corner the direction leads to, whose own ray that way is empty: the far corner's bit, beyond
// every ray's squares, also tells the compiler that the bits are never empty.
[[gnu::always_inline]] constexpr int nearestOnRay(int direction, Bitboard b) {
    return DIRECTION_STEP[direction] > 0 ? std::countr_zero(b | Bitboard(1) << 63) : 63 - std::countl_zero(b | 1);
}
// The walk along one ray: the first occupied square from s in direction d. When none is, the
// corner that nearestOnRay gives, so that a caller who needs to know tests it against occupied.
[[gnu::always_inline]] constexpr int firstOnRay(int d, int s, Bitboard occupied) {
    return nearestOnRay(d, tables::RAY_MASK[d][s] & occupied);
}
// The squares a slider on s reaches in direction d: up to the first occupied one, included.
[[gnu::always_inline]] constexpr Bitboard rayReach(int d, int s, Bitboard occupied) {
    return tables::RAY_MASK[d][s] ^ tables::RAY_MASK[d][firstOnRay(d, s, occupied)];
}

// The reach along a whole line with one square a rank (a file or a diagonal): both ways up to the
// first occupied square, which is included. Reversing the byte order of the board reverses such a
// line, and the first blocker on either side is found by subtracting the slider's bit from the
// occupied squares of the line, once on the board and once reversed.
[[gnu::always_inline]] inline Bitboard lineReach(int square, Bitboard occupied, Bitboard line) {
    const Bitboard slider = SQUARE_BIT[square];
    Bitboard forward = occupied & line;
    Bitboard reverse = __builtin_bswap64(forward);
    forward -= slider;
    reverse -= __builtin_bswap64(slider);
    return (forward ^ __builtin_bswap64(reverse)) & line;
}
// All the squares a bishop-like (diagonal) or rook-like slider on the square reaches: the union of
// rayReach over its four directions, its lines found as above, its rank read from a table by its
// file and the six inner squares' occupancy. One direction of it is its part on that ray.
template <bool diagonal>
[[gnu::always_inline]] inline Bitboard sliderAttacks(int square, Bitboard occupied) {
    if constexpr (diagonal) {
        return lineReach(square, occupied, DIAGONAL_A1H8_MASK[square]) |
               lineReach(square, occupied, DIAGONAL_H1A8_MASK[square]);
    } else {
        const int rankShift = square & 56;
        const Bitboard rank = Bitboard(tables::RANK_REACH[square & 7][(occupied >> (rankShift + 1)) & 63]) << rankShift;
        return lineReach(square, occupied, tables::FILE_LINE[square]) | rank;
    }
}

// The squares strictly between two squares of one line (rank, file or diagonal), else none; unlike
// BETWEEN, diagonals count and an empty segment is empty.
inline constexpr auto SEGMENT = [] {
    std::array<std::array<Bitboard, 64>, 64> a{};
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y)
            if (const int d = tables::DIRECTION_TOWARDS[x][y]; d >= 0)
                a[x][y] = tables::RAY_MASK[d][x] & ~tables::RAY_MASK[d][y] & ~(Bitboard(1) << y);
    return a;
}();
// The whole line through two squares of one line, both included, else none.
inline constexpr auto LINE = [] {
    std::array<std::array<Bitboard, 64>, 64> a{};
    for (int x = 0; x < 64; ++x)
        for (int y = 0; y < 64; ++y)
            if (const int d = tables::DIRECTION_TOWARDS[x][y]; d >= 0)
                a[x][y] = tables::RAY_MASK[d][x] | tables::RAY_MASK[d ^ 1][x] | (Bitboard(1) << x);
    return a;
}();

// The squares the colour's pawns capture on by the shift of 7 (white up and towards the h-file,
// black down and towards the a-file) and by the shift of 9; no capture wraps across an edge.
template <int colour>
[[gnu::always_inline]] constexpr Bitboard pawnCapturesBy7(Bitboard pawns) {
    return colour == WHITE ? (pawns << 7) & 0x7F7F7F7F7F7F7F7FULL : (pawns >> 7) & 0x00FEFEFEFEFEFEFEULL;
}
template <int colour>
[[gnu::always_inline]] constexpr Bitboard pawnCapturesBy9(Bitboard pawns) {
    return colour == WHITE ? (pawns << 9) & 0xFEFEFEFEFEFEFEFEULL : (pawns >> 9) & 0x007F7F7F7F7F7F7FULL;
}

// Does a rook-like piece of straight or a bishop-like one of diagonal reach the square?
inline bool sliderReaches(int s, Bitboard straight, Bitboard diagonal, Bitboard occupied) {
    // A ray that holds an attacker holds an occupied square: the nearest one decides.
    auto hits = [&](int d, Bitboard attackers) {
        return (tables::RAY_MASK[d][s] & attackers) && (attackers & SQUARE_BIT[firstOnRay(d, s, occupied)]);
    };
    if (diagonal && (hits(0, diagonal) || hits(1, diagonal) || hits(2, diagonal) || hits(3, diagonal))) return true;
    return straight && (hits(4, straight) || hits(5, straight) || hits(6, straight) || hits(7, straight));
}

// Is square s attacked by a piece of the colour, the pieces standing on pieceBoards?
template <int colour>
inline bool attackedBy(const Bitboard* pb, int s, Bitboard occupied) {
    if (KNIGHT_ATTACKS[s] & pb[KNIGHT + colour]) return true;
    if (KING_ATTACKS[s] & pb[KING + colour]) return true;
    if (PAWN_ATTACKS[colour ^ 1][s] & pb[PAWN + colour]) return true;
    const Bitboard q = pb[QUEEN + colour];
    const Bitboard straight = (q | pb[ROOK + colour]) & ROOK_LINES[s];
    const Bitboard diagonal = (q | pb[BISHOP + colour]) & BISHOP_LINES[s];
    if (!straight && !diagonal) return false;
    return sliderReaches(s, straight, diagonal, occupied);
}

// Would the side's king (its lowest, if several) stand attacked after the move? Only the boards
// change for the test, and they are given back; a castle answers false (its squares are tested
// where it is generated), and so does a board without the side's king.
template <int side>
inline bool inCheckAfter(Bitboard* pb, int from, int to, int kind, int movingPiece, int captured, int promotion) {
    if (kind == KIND_CASTLE) return false;
    const Bitboard fromBit = SQUARE_BIT[from], toBit = SQUARE_BIT[to];
    int captureSquare = to;
    if (kind == KIND_EN_PASSANT) captureSquare = side == WHITE ? to - 8 : to + 8;
    auto movePieces = [&] {
        if (kind == KIND_PROMOTION) {
            pb[movingPiece] ^= fromBit;
            pb[promotion] ^= toBit;
        } else {
            pb[movingPiece] ^= fromBit | toBit;
        }
        if (captured != NO_PIECE) pb[captured] ^= SQUARE_BIT[captureSquare];
    };
    movePieces();
    Bitboard occupied = 0;
    for (int p = 0; p < 12; ++p) occupied |= pb[p];
    const int king = bitScanForward(pb[KING + side]);
    const bool attacked = king >= 0 && attackedBy<side ^ 1>(pb, king, occupied);
    movePieces();  // the same exclusive-ors again give the boards back
    return attacked;
}
