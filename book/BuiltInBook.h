// The built-in opening lines, used when "tarvelin_book.bin" does not exist.
// The lines are written as coordinate moves; BUILT_IN_BOOK, the 314-byte book text with every
// zero byte stored as the byte 1, is built from them at compile time.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>

namespace book {

// Lines for white to move: 5 main lines of 9 to 18 plies, 54 plies in all.
inline constexpr const char* BUILT_IN_WHITE_LINES[] = {
    // Ruy Lopez, closed: 1.e4 e5 2.Nf3 Nc6 3.Bb5 a6 4.Ba4 Nf6 5.O-O Be7 6.Re1 b5 7.Bb3 d6
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7 f1e1 b7b5 a4b3 d7d6",
    // Queen's Gambit Declined: 1.d4 d5 2.c4 e6 3.Nc3 Nf6 4.Bg5 Be7 5.e3 O-O 6.Nf3 h6
    "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c1g5 f8e7 e2e3 e8g8 g1f3 h7h6",
    // Italian, Giuoco Pianissimo: 1.e4 e5 2.Nf3 Nc6 3.Bc4 Bc5 4.c3 Nf6 5.d3 d6
    "e2e4 e7e5 g1f3 b8c6 f1c4 f8c5 c2c3 g8f6 d2d3 d7d6",
    // Open Sicilian: 1.e4 c5 2.Nf3 d6 3.d4 cxd4 4.Nxd4 Nf6 5.Nc3
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3",
    // French, Classical: 1.e4 e6 2.d4 d5 3.Nc3 Nf6 4.Bg5 Be7 5.e5
    "e2e4 e7e6 d2d4 d7d5 b1c3 g8f6 c1g5 f8e7 e4e5",
};

// Lines for black to move: 9 main lines of 10 plies.
inline constexpr const char* BUILT_IN_BLACK_LINES[] = {
    // Ruy Lopez: 1.e4 e5 2.Nf3 Nc6 3.Bb5 a6 4.Ba4 Nf6 5.O-O Be7
    "e2e4 e7e5 g1f3 b8c6 f1b5 a7a6 b5a4 g8f6 e1g1 f8e7",
    // Sicilian Najdorf: 1.e4 c5 2.Nf3 d6 3.d4 cxd4 4.Nxd4 Nf6 5.Nc3 a6
    "e2e4 c7c5 g1f3 d7d6 d2d4 c5d4 f3d4 g8f6 b1c3 a7a6",
    // Nimzo-Indian, Rubinstein: 1.d4 Nf6 2.c4 e6 3.Nc3 Bb4 4.e3 O-O 5.Bd3 d5
    "d2d4 g8f6 c2c4 e7e6 b1c3 f8b4 e2e3 e8g8 f1d3 d7d5",
    // Queen's Gambit Declined: 1.d4 d5 2.c4 e6 3.Nc3 Nf6 4.Bg5 Be7 5.e3 O-O
    "d2d4 d7d5 c2c4 e7e6 b1c3 g8f6 c1g5 f8e7 e2e3 e8g8",
    // English, Four Knights: 1.c4 e5 2.Nc3 Nf6 3.Nf3 Nc6 4.g3 d5 5.cxd5 Nxd5
    "c2c4 e7e5 b1c3 g8f6 g1f3 b8c6 g2g3 d7d5 c4d5 f6d5",
    // Reti, King's Indian Attack set-up: 1.Nf3 d5 2.g3 Nf6 3.Bg2 e6 4.O-O Be7 5.d3 O-O
    "g1f3 d7d5 g2g3 g8f6 f1g2 e7e6 e1g1 f8e7 d2d3 e8g8",
    // French, Classical: 1.e4 e6 2.d4 d5 3.Nc3 Nf6 4.Bg5 Be7 5.e5 Nfd7
    "e2e4 e7e6 d2d4 d7d5 b1c3 g8f6 c1g5 f8e7 e4e5 f6d7",
    // Caro-Kann, Classical: 1.e4 c6 2.d4 d5 3.Nc3 dxe4 4.Nxe4 Bf5 5.Ng3 Bg6
    "e2e4 c7c6 d2d4 d7d5 b1c3 d5e4 c3e4 c8f5 e4g3 f5g6",
    // Gruenfeld, Exchange: 1.d4 Nf6 2.c4 g6 3.Nc3 d5 4.cxd5 Nxd5 5.e4 Nxc3
    "d2d4 g8f6 c2c4 g7g6 b1c3 d7d5 c4d5 f6d5 e2e4 d5c3",
};

namespace detail {

// Reached only in constant evaluation for malformed line text: it is not constexpr, so the
// build stops there.
inline void badBuiltInLine() {}

constexpr bool isFile(char c) { return c >= 'a' && c <= 'h'; }
constexpr bool isRank(char c) { return c >= '1' && c <= '8'; }

// Square number of a name: 8 * (rank - 1) + (7 - file index from a), so h1 = 0 and a8 = 63.
constexpr int squareOfName(char file, char rank) { return 8 * (rank - '1') + ('h' - file); }

// Number of plies of a line of blank-separated four-character coordinate moves.
constexpr int plyCount(const char* line) {
    int plies = 0;
    int i = 0;
    while (line[i] != '\0') {
        if (line[i] == ' ') {
            ++i;
            continue;
        }
        if (!isFile(line[i]) || !isRank(line[i + 1]) || !isFile(line[i + 2]) || !isRank(line[i + 3]) ||
            (line[i + 4] != ' ' && line[i + 4] != '\0'))
            badBuiltInLine();
        ++plies;
        i += 4;
    }
    return plies;
}

template <size_t N>
constexpr int totalPlies(const char* const (&lines)[N]) {
    int total = 0;
    for (const char* line : lines) total += plyCount(line);
    return total;
}

template <size_t N>
constexpr bool pliesWithin(const char* const (&lines)[N], int low, int high) {
    for (const char* line : lines)
        if (plyCount(line) < low || plyCount(line) > high) return false;
    return true;
}

// Marker and zero byte, two bytes per ply and one end byte per line.
template <size_t N>
constexpr size_t sectionSize(const char* const (&lines)[N]) {
    return 6 + 2 * size_t(totalPlies(lines)) + N;
}

constexpr size_t BUILT_IN_SIZE = sectionSize(BUILT_IN_WHITE_LINES) + sectionSize(BUILT_IN_BLACK_LINES);

template <size_t Size, size_t N>
constexpr void appendSection(std::array<char, Size>& text, size_t& at, const char* marker,
                             const char* const (&lines)[N]) {
    for (int i = 0; i < 5; ++i) text[at++] = marker[i];
    text[at++] = 1;
    for (const char* line : lines) {
        for (int i = 0; line[i] != '\0';) {
            if (line[i] == ' ') {
                ++i;
                continue;
            }
            text[at++] = char(squareOfName(line[i], line[i + 1]) + 35);
            text[at++] = char(squareOfName(line[i + 2], line[i + 3]) + 35);
            i += 4;
        }
        text[at++] = 1;
    }
}

constexpr std::array<char, BUILT_IN_SIZE> makeBuiltInBook() {
    std::array<char, BUILT_IN_SIZE> text{};
    size_t at = 0;
    appendSection(text, at, "WHITE", BUILT_IN_WHITE_LINES);
    appendSection(text, at, "BLACK", BUILT_IN_BLACK_LINES);
    return text;
}

}  // namespace detail

static_assert(std::size(BUILT_IN_WHITE_LINES) == 5 && std::size(BUILT_IN_BLACK_LINES) == 9);
static_assert(detail::pliesWithin(BUILT_IN_WHITE_LINES, 9, 18) && detail::totalPlies(BUILT_IN_WHITE_LINES) == 54);
static_assert(detail::pliesWithin(BUILT_IN_BLACK_LINES, 10, 10));

// The book text with every zero byte stored as the byte 1.
inline constexpr std::array<char, detail::BUILT_IN_SIZE> BUILT_IN_BOOK = detail::makeBuiltInBook();
static_assert(BUILT_IN_BOOK.size() == 314, "the built-in book text is 314 bytes");
static_assert(BUILT_IN_BOOK[313] == 1, "the last byte ends the last black line");

}  // namespace book
