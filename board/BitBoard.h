// Squares, pieces, bit primitives and the constant tables every board routine indexes.
// Square 0 = h1, 7 = a1, 63 = a8: +8 is one rank up, +1 one file towards the a-file.
#pragma once

#include <array>
#include <bit>
#include <cstdint>
#include <string_view>

using Bitboard = uint64_t;

// White is 1 so that a colour can be added to a piece kind to give the piece index, pick a row of
// the per-side tables, and be flipped with side ^ 1.
constexpr int BLACK = 0;
constexpr int WHITE = 1;

// The lowest bit of an index is the colour and p & ~1 the kind. NO_PIECE lies past the twelve
// piece boards, so it must not index pieceBoards; tables looked up with it need a 13th entry.
constexpr int BLACK_PAWN = 0, WHITE_PAWN = 1, BLACK_ROOK = 2, WHITE_ROOK = 3, BLACK_BISHOP = 4, WHITE_BISHOP = 5,
              BLACK_KNIGHT = 6, WHITE_KNIGHT = 7, BLACK_KING = 8, WHITE_KING = 9, BLACK_QUEEN = 10, WHITE_QUEEN = 11,
              NO_PIECE = 12;
// Piece kinds as black indices; the white piece is kind + 1.
constexpr int PAWN = 0, ROOK = 2, BISHOP = 4, KNIGHT = 6, KING = 8, QUEEN = 10;

// The piece of the colour on a square known to hold one of its pieces, from three unions of its
// boards instead of a test per board: kinds pawn, rook, bishop, knight, king, queen are 0 to 5
// (the black index halved), whose bits are rook|knight|queen, bishop|knight and king|queen.
[[gnu::always_inline]] constexpr int pieceFromUnions(int colour, Bitboard rookKnightQueen, Bitboard bishopKnight,
                                                     Bitboard kingQueen, int square) {
    const unsigned low = unsigned(rookKnightQueen >> square) & 1, middle = unsigned(bishopKnight >> square) & 1,
                   high = unsigned(kingQueen >> square) & 1;
    return int(2 * (low | middle << 1 | high << 2)) + colour;
}

constexpr int SQ_H1 = 0, SQ_G1 = 1, SQ_F1 = 2, SQ_E1 = 3, SQ_D1 = 4, SQ_C1 = 5, SQ_B1 = 6, SQ_A1 = 7;
constexpr int SQ_H8 = 56, SQ_G8 = 57, SQ_F8 = 58, SQ_E8 = 59, SQ_D8 = 60, SQ_C8 = 61, SQ_B8 = 62, SQ_A8 = 63;

// Square from a file letter index (a = 0) and a rank (1..8).
constexpr int squareOf(int fileIndexFromA, int rank) { return 8 * (rank - 1) + (7 - fileIndexFromA); }

// The eight ray directions by step: +9, -9, +7, -7, +8, -8, +1, -1.
constexpr int DIRECTION_STEP[8] = {9, -9, 7, -7, 8, -8, 1, -1};

inline constexpr char PIECE_LETTERS[] = "pPrRbBnNkKqQ-";

// The population-count build has the instruction; the portable one clears the lowest bit until
// none is left.
#if defined(TARVELIN_POPCNT)
inline int bitCount(Bitboard b) { return std::popcount(b); }
#else
inline int bitCount(Bitboard b) {
    int n = 0;
    while (b) {
        b &= b - 1;
        ++n;
    }
    return n;
}
#endif

// An empty board gives -1, not the 64 of countr_zero, so a missing king shows as a negative square
// that has to be tested before it indexes a table.
inline int bitScanForward(Bitboard b) { return b ? std::countr_zero(b) : -1; }

namespace tables {

// Column within the rank: 0 = h-file ... 7 = a-file.
constexpr int col(int s) { return s & 7; }
constexpr int row(int s) { return s >> 3; }
constexpr bool onBoard(int r, int c) { return r >= 0 && r < 8 && c >= 0 && c < 8; }
// Off-board coordinates give an empty board, so targets can be ORed in unchecked; testing row and
// column apart keeps a step past the h-file or a-file from wrapping onto the neighbouring rank.
constexpr Bitboard bit(int r, int c) { return onBoard(r, c) ? Bitboard(1) << (8 * r + c) : 0; }

// Row and column change of each direction (column grows towards the a-file).
constexpr int DIR_ROW[8] = {1, -1, 1, -1, 1, -1, 0, 0};
// Must agree with DIRECTION_STEP entry by entry, as 8 * row + column: direction 2 is 8 - 1 = 7.
constexpr int DIR_COL[8] = {1, -1, -1, 1, 0, 0, 1, -1};

template <typename T, typename F>
constexpr std::array<T, 64> perSquare(F f) {
    std::array<T, 64> a{};
    for (int s = 0; s < 64; ++s) a[s] = f(s);
    return a;
}

// From h1 (row 0, column 0) a knight keeps only the offsets {1, 2} and {2, 1}, giving squares 10
// and 17.
constexpr Bitboard leaper(int s, const int (*offsets)[2], int n) {
    Bitboard b = 0;
    for (int i = 0; i < n; ++i) b |= bit(row(s) + offsets[i][0], col(s) + offsets[i][1]);
    return b;
}

constexpr int KNIGHT_OFFSETS[8][2] = {{1, 2}, {2, 1}, {2, -1}, {1, -2}, {-1, -2}, {-2, -1}, {-2, 1}, {-1, 2}};
constexpr int KING_OFFSETS[8][2] = {{1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}, {0, -1}, {1, -1}};

// Runs to the board's edge whatever stands in the way and leaves out s itself: ray(0, 6) is
// squares 1 to 7, and ray(7, 6) is empty.
constexpr Bitboard ray(int s, int d) {
    Bitboard b = 0;
    for (int r = row(s) + DIR_ROW[d], c = col(s) + DIR_COL[d]; onBoard(r, c); r += DIR_ROW[d], c += DIR_COL[d])
        b |= bit(r, c);
    return b;
}

// Looks one step ahead, so it returns the last square still on the board, or s when the first step
// already leaves it: from e1 (3) in direction 0 it passes 12, 21 and 30 and ends at 39.
constexpr uint8_t rayEnd(int s, int d) {
    int r = row(s), c = col(s);
    while (onBoard(r + DIR_ROW[d], c + DIR_COL[d])) r += DIR_ROW[d], c += DIR_COL[d];
    return uint8_t(8 * r + c);
}

// Fixed pseudo-random numbers for the position key (splitmix64 from a fixed seed).
constexpr uint64_t splitmix(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

struct KeyRandoms {
    uint64_t piece[12][64];
    uint64_t enPassant[64];
    uint64_t castle[8];
};

constexpr KeyRandoms makeKeyRandoms() {
    KeyRandoms k{};
    uint64_t state = 0x54617276656C696EULL;
    for (auto& p : k.piece)
        for (auto& v : p) v = splitmix(state);
    for (auto& v : k.enPassant) v = splitmix(state);
    // A castling right is found by its bit number in castlingRights, 4 for 0x10 up to 7 for 0x80;
    // entries 0 to 3 stay zero.
    for (int b = 4; b < 8; ++b) k.castle[b] = splitmix(state);
    return k;
}

}  // namespace tables

inline constexpr auto SQUARE_BIT = tables::perSquare<Bitboard>([](int s) { return Bitboard(1) << s; });
inline constexpr auto NOT_SQUARE_BIT = tables::perSquare<Bitboard>([](int s) { return ~(Bitboard(1) << s); });
inline constexpr auto KNIGHT_ATTACKS =
    tables::perSquare<Bitboard>([](int s) { return tables::leaper(s, tables::KNIGHT_OFFSETS, 8); });
inline constexpr auto KING_ATTACKS =
    tables::perSquare<Bitboard>([](int s) { return tables::leaper(s, tables::KING_OFFSETS, 8); });
// Row BLACK attacks one rank down, row WHITE one rank up. To find the pawns of a colour that
// attack a square, look from that square with the other colour's row, as isAttackedBy does.
inline constexpr std::array<std::array<Bitboard, 64>, 2> PAWN_ATTACKS = {
    tables::perSquare<Bitboard>([](int s) {
        return tables::bit(tables::row(s) - 1, tables::col(s) - 1) |
               tables::bit(tables::row(s) - 1, tables::col(s) + 1);
    }),
    tables::perSquare<Bitboard>([](int s) {
        return tables::bit(tables::row(s) + 1, tables::col(s) - 1) |
               tables::bit(tables::row(s) + 1, tables::col(s) + 1);
    })};
inline constexpr auto RANK_MASK =
    tables::perSquare<Bitboard>([](int s) { return Bitboard(0xFF) << (8 * tables::row(s)); });
inline constexpr auto FILE_MASK =
    tables::perSquare<Bitboard>([](int s) { return Bitboard(0x0101010101010101ULL) << tables::col(s); });
// Both masks hold s, so the XOR drops it and leaves the 14 other squares of its rank and file.
inline constexpr auto ROOK_LINES = tables::perSquare<Bitboard>([](int s) { return RANK_MASK[s] ^ FILE_MASK[s]; });
inline constexpr auto DIAGONAL_A1H8_MASK =
    tables::perSquare<Bitboard>([](int s) { return tables::ray(s, 2) | tables::ray(s, 3); });
inline constexpr auto DIAGONAL_H1A8_MASK =
    tables::perSquare<Bitboard>([](int s) { return tables::ray(s, 0) | tables::ray(s, 1); });
inline constexpr auto BISHOP_LINES =
    tables::perSquare<Bitboard>([](int s) { return DIAGONAL_A1H8_MASK[s] | DIAGONAL_H1A8_MASK[s]; });
inline constexpr auto QUEEN_LINES = tables::perSquare<Bitboard>([](int s) { return ROOK_LINES[s] | BISHOP_LINES[s]; });
inline constexpr auto RAY_END = [] {
    std::array<std::array<uint8_t, 64>, 8> a{};
    for (int d = 0; d < 8; ++d)
        for (int s = 0; s < 64; ++s) a[d][s] = tables::rayEnd(s, d);
    return a;
}();
// Indexed by the capturing side and the square of the pawn that has just stepped twice: for WHITE
// and e5 (35) the capturers stand on 34 and 36. A pawn on another rank gives 0, and on an edge
// file only one neighbour remains.
inline constexpr std::array<std::array<Bitboard, 64>, 2> ENPASSANT_CAPTURERS = {
    tables::perSquare<Bitboard>([](int s) {
        return tables::row(s) == 3 ? tables::bit(3, tables::col(s) - 1) | tables::bit(3, tables::col(s) + 1) : 0;
    }),
    tables::perSquare<Bitboard>([](int s) {
        return tables::row(s) == 4 ? tables::bit(4, tables::col(s) - 1) | tables::bit(4, tables::col(s) + 1) : 0;
    })};
// Squares strictly between two squares of one rank or file, all ones otherwise.
inline constexpr auto BETWEEN = [] {
    std::array<std::array<Bitboard, 64>, 64> t{};
    for (int a = 0; a < 64; ++a)
        for (int b = 0; b < 64; ++b) {
            Bitboard between = 0;
            int lo = a < b ? a : b, hi = a < b ? b : a;
            if (RANK_MASK[a] & SQUARE_BIT[b])
                for (int s = lo + 1; s < hi; ++s) between |= SQUARE_BIT[s];
            else if (FILE_MASK[a] & SQUARE_BIT[b])
                for (int s = lo + 8; s < hi; s += 8) between |= SQUARE_BIT[s];
            // An empty set is stored as all ones as well, so neighbours such as 0 and 1, or a
            // square with itself, read like squares on no shared line, and no entry is zero.
            t[a][b] = between ? between : ~Bitboard(0);
        }
    return t;
}();
inline constexpr auto FILE_OF = tables::perSquare<uint8_t>([](int s) { return uint8_t(s & 7); });
inline constexpr auto RANK_OF = tables::perSquare<uint8_t>([](int s) { return uint8_t(s >> 3); });

struct SquareName {
    char text[3];
    constexpr operator const char*() const { return text; }
};
inline constexpr auto SQUARE_NAME = tables::perSquare<SquareName>([](int s) {
    return SquareName{{char('h' - (s & 7)), char('1' + (s >> 3)), '\0'}};
});
// The square of a name as SQUARE_NAME writes it ("e4"), -1 for a text that names none: the one
// reader of square names.
constexpr int squareIndex(std::string_view name) {
    if (name.size() != 2) return -1;
    const char file = name[0], rank = name[1];
    return file >= 'a' && file <= 'h' && rank >= '1' && rank <= '8' ? 8 * (rank - '1') + ('h' - file) : -1;
}

// 255 marks a character that is no piece, '-' included since the loop stops before NO_PIECE. Index
// it with an unsigned char: a negative char would fall outside the array.
inline constexpr auto PIECE_OF_LETTER = [] {
    std::array<int32_t, 256> a{};
    for (auto& v : a) v = 255;
    for (int p = 0; p < 12; ++p) a[static_cast<unsigned char>(PIECE_LETTERS[p])] = p;
    return a;
}();

// Material by kind of piece, the same for the move ordering, the search's pruning and the
// evaluation; the king's value stands for its capture.
constexpr int PAWN_VALUE = 100, KNIGHT_VALUE = 330, BISHOP_VALUE = 335, ROOK_VALUE = 520, QUEEN_VALUE = 980,
              KING_VALUE = 32000;
// The 13th entry lets a quiet move's NO_PIECE victim count as 0 without a test.
inline constexpr auto PIECE_VALUE = [] {
    std::array<int32_t, 13> v{};  // NO_PIECE: 0
    for (int colour : {BLACK, WHITE}) {
        v[PAWN + colour] = PAWN_VALUE;
        v[ROOK + colour] = ROOK_VALUE;
        v[BISHOP + colour] = BISHOP_VALUE;
        v[KNIGHT + colour] = KNIGHT_VALUE;
        v[KING + colour] = KING_VALUE;
        v[QUEEN + colour] = QUEEN_VALUE;
    }
    return v;
}();

inline constexpr tables::KeyRandoms KEY_RANDOMS = tables::makeKeyRandoms();
inline constexpr const auto& RANDOM_PIECE = KEY_RANDOMS.piece;
inline constexpr const auto& RANDOM_ENPASSANT = KEY_RANDOMS.enPassant;
inline constexpr const auto& RANDOM_CASTLE = KEY_RANDOMS.castle;
