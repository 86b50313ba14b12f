// Rays and the tests of what a slider reaches along them.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "board/BitBoard.h"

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
// The nearest set square of a ray's bits, seen from the ray's origin. The bits are never empty;
// the far corner's bit, beyond every ray's squares, tells the compiler so without a test.
constexpr int nearestOnRay(int direction, Bitboard b) {
    return DIRECTION_STEP[direction] > 0 ? std::countr_zero(b | Bitboard(1) << 63) : 63 - std::countl_zero(b | 1);
}
}  // namespace tables

// Does a rook-like piece of straight or a bishop-like one of diagonal reach the square?
inline bool sliderReaches(int s, Bitboard straight, Bitboard diagonal, Bitboard occupied) {
    // A ray that holds an attacker holds an occupied square: the nearest one decides.
    auto hits = [&](int d, Bitboard attackers) {
        const Bitboard ray = tables::RAY_MASK[d][s];
        return (ray & attackers) && (attackers & SQUARE_BIT[tables::nearestOnRay(d, ray & occupied)]);
    };
    if (diagonal && (hits(0, diagonal) || hits(1, diagonal) || hits(2, diagonal) || hits(3, diagonal))) return true;
    return straight && (hits(4, straight) || hits(5, straight) || hits(6, straight) || hits(7, straight));
}
