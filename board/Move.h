// The move record and the lists the generators fill.
#pragma once

#include <cstdint>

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
    explicit ListCursor(MoveList& l) : list(l), out(l.moves + l.size), end(l.moves + LIST_CAPACITY) {}
    ~ListCursor() { list.size = int32_t(out - list.moves); }
    ListCursor(const ListCursor&) = delete;
    ListCursor& operator=(const ListCursor&) = delete;
};
