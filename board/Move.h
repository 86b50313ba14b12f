// The move record and the lists the generators fill.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "board/BitBoard.h"

// A real game reaches positions with 218 legal moves, so lists hold more than that; appends
// beyond the capacity (only absurd set-up positions get there) are dropped, never written.
constexpr int LIST_CAPACITY = 256;
// Lists for the deepest perft (64 plies) and the search, which stops descending before the end.
constexpr int LIST_DEPTH = 128;

constexpr uint8_t KIND_CASTLE = 0, KIND_EN_PASSANT = 1, KIND_PROMOTION = 2, KIND_STANDARD = 3;
constexpr uint8_t KIND_MASK = 3, CASTLE_KING_SIDE = 4, CASTLE_QUEEN_SIDE = 8, CASTLE_BITS = 12;

// Ordering scores of the moves that go before every capture's: a capture of the king, then the
// move the table remembers. A castle scores as a small capture would.
constexpr int32_t KING_CAPTURE_ORDER = 32000, HASH_MOVE_ORDER = 16000, CASTLE_ORDER = 100;

struct Move {
    int8_t promotion;
    uint8_t movingPiece;
    uint8_t captured;
    uint8_t from;
    uint8_t to;
    uint8_t side;
    uint8_t type;
    int32_t score;
    bool used;

    bool isCastle() const { return type & CASTLE_BITS; }
    uint8_t kind() const { return type & KIND_MASK; }
    // Squares of the move; a castle counts as its king's move.
    int fromSquare() const { return isCastle() ? (side == WHITE ? SQ_E1 : SQ_E8) : from; }
    int toSquare() const {
        if (!isCastle()) return to;
        if (type & CASTLE_QUEEN_SIDE) return side == WHITE ? SQ_C1 : SQ_C8;
        return side == WHITE ? SQ_G1 : SQ_G8;
    }
};

// A move record as its first eight bytes, in field order, and its last eight (score and used):
// the generators write a move in two stores rather than one per field. The bit of each field in
// the word:
constexpr int WORD_PIECE = 8, WORD_CAPTURED = 16, WORD_FROM = 24, WORD_TO = 32, WORD_SIDE = 40, WORD_TYPE = 48;
static_assert(sizeof(Move) == 16 && offsetof(Move, score) == 8 && offsetof(Move, used) == 12);
static_assert(offsetof(Move, captured) * 8 == WORD_CAPTURED && offsetof(Move, type) * 8 == WORD_TYPE);
static_assert(std::endian::native == std::endian::little);
constexpr uint64_t moveWord(int promotion, int piece, int captured, int from, int to, int side, int type) {
    return uint64_t(uint8_t(promotion)) | uint64_t(piece) << WORD_PIECE | uint64_t(captured) << WORD_CAPTURED |
           uint64_t(from) << WORD_FROM | uint64_t(to) << WORD_TO | uint64_t(side) << WORD_SIDE |
           uint64_t(type) << WORD_TYPE;
}
// tail: the score in its low half, 0 above it (not used).
[[gnu::always_inline]] inline void storeMove(Move* at, uint64_t word, uint64_t tail) {
    std::memcpy(static_cast<void*>(at), &word, 8);
    std::memcpy(reinterpret_cast<char*>(at) + 8, &tail, 8);
}

struct MoveList {
    Move* moves;
    int32_t size;
};

// The end of a list while a generator appends to it. The moves' byte-sized fields may alias any
// member, so a size kept in the list would be read back from memory after every move; a local
// cursor stays in a register and is written back once, when the generator leaves.
struct ListCursor {
    MoveList& list;
    Move* out;
    Move* const end;
    const uint8_t rights;  // the castling rights every move of the generation records
    explicit ListCursor(MoveList& l, uint8_t castlingRights = 0)
        : list(l), out(l.moves + l.size), end(l.moves + LIST_CAPACITY), rights(castlingRights) {}
    ~ListCursor() { list.size = int32_t(out - list.moves); }
    ListCursor(const ListCursor&) = delete;
    ListCursor& operator=(const ListCursor&) = delete;
};
