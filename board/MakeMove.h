// Making and taking back a move on the board: the pieces, the castling rights, the en-passant
// pawn, the material and the key. GenMoves adds the record of keys around these.
#pragma once

#include <array>
#include <bit>
#include <cstdint>

#include "board/ChessBoard.h"
#include "board/Move.h"

struct CastleSquares {
    int king, kingTo, rookFrom, rookTo;
};

namespace tables {
// The castling right lost when a side's rook leaves, or is captured on, its corner.
inline constexpr std::array<std::array<uint8_t, 64>, 2> CORNER_RIGHT = [] {
    std::array<std::array<uint8_t, 64>, 2> a{};
    a[WHITE][SQ_H1] = CASTLE_K;
    a[WHITE][SQ_A1] = CASTLE_Q;
    a[BLACK][SQ_H8] = CASTLE_k;
    a[BLACK][SQ_A8] = CASTLE_q;
    return a;
}();
// The castling rights a piece takes with it when it leaves a square: a rook its corner's, a king
// both of its side's; none for the rest (and for NO_PIECE).
inline constexpr auto LEAVING_RIGHTS = [] {
    std::array<std::array<uint8_t, 64>, 13> a{};
    for (int s = 0; s < 64; ++s) {
        a[WHITE_ROOK][s] = CORNER_RIGHT[WHITE][s];
        a[BLACK_ROOK][s] = CORNER_RIGHT[BLACK][s];
        a[WHITE_KING][s] = CASTLE_K | CASTLE_Q;
        a[BLACK_KING][s] = CASTLE_k | CASTLE_q;
    }
    return a;
}();
}  // namespace tables

// Moves king and rook of a castle (its own inverse); returns their squares.
template <int side>
[[gnu::always_inline]] inline CastleSquares moveCastlePieces(ChessBoard& board, uint8_t type) {
    // King and rook squares relative to e1/e8: the pieces change places the same way both ways.
    constexpr int e = side == WHITE ? SQ_E1 : SQ_E8;
    const bool kingSide = type & CASTLE_KING_SIDE;
    const CastleSquares c{e, kingSide ? e - 2 : e + 2, kingSide ? e - 3 : e + 4, kingSide ? e - 1 : e + 1};
    board.pieceBoards[KING + side] ^= SQUARE_BIT[c.king] | SQUARE_BIT[c.kingTo];
    board.pieceBoards[ROOK + side] ^= SQUARE_BIT[c.rookFrom] | SQUARE_BIT[c.rookTo];
    return c;
}

// Applies the move of side; keyed false leaves the key as it was, for a caller that does not read
// it below. Returns whether the move is irreversible: a pawn move, a capture or a castle.
template <int side, bool keyed>
[[gnu::always_inline]] inline bool makeOnBoard(ChessBoard& board, const Move& move, uint64_t& key) {
    constexpr int them = side ^ 1;
    // The fields are read once: a write to the board could otherwise alias the byte-sized record.
    const Move m = move;
    Bitboard* pb = board.pieceBoards;
    const uint8_t before = board.castlingRights;
    uint8_t rights = before;
    uint64_t k = key;
    bool irreversible;
    if (m.type & CASTLE_BITS) {
        const CastleSquares c = moveCastlePieces<side>(board, m.type);
        if constexpr (keyed)
            k ^= RANDOM_PIECE[KING + side][c.king] ^ RANDOM_PIECE[KING + side][c.kingTo] ^
                 RANDOM_PIECE[ROOK + side][c.rookFrom] ^ RANDOM_PIECE[ROOK + side][c.rookTo];
        rights &= side == WHITE ? (CASTLE_k | CASTLE_q) : (CASTLE_K | CASTLE_Q);
        irreversible = true;
    } else {
        const int from = m.from, to = m.to, piece = m.movingPiece, captured = m.captured;
        if (m.kind() == KIND_PROMOTION) {
            pb[piece] ^= SQUARE_BIT[from];
            pb[m.promotion] ^= SQUARE_BIT[to];
            if constexpr (keyed) k ^= RANDOM_PIECE[piece][from] ^ RANDOM_PIECE[m.promotion][to];
            board.material += MATERIAL_OF[m.promotion] - MATERIAL_OF[piece];
        } else {
            pb[piece] ^= SQUARE_BIT[from] | SQUARE_BIT[to];
            if constexpr (keyed) k ^= RANDOM_PIECE[piece][from] ^ RANDOM_PIECE[piece][to];
        }
        if (captured != NO_PIECE) {
            int square = to;
            if (m.kind() == KIND_EN_PASSANT) square = side == WHITE ? to - 8 : to + 8;
            pb[captured] ^= SQUARE_BIT[square];
            if constexpr (keyed) k ^= RANDOM_PIECE[captured][square];
            board.material -= MATERIAL_OF[captured];
            // A rook taken on its corner takes the owner's castling right with it.
            if (captured == ROOK + them) rights &= ~tables::CORNER_RIGHT[them][to];
        }
        // By a table rather than a branch on the kind of piece, which goes every way at random.
        rights &= ~tables::LEAVING_RIGHTS[piece][from];
        // A pawn's step of two ranks is the only pawn move of 16 squares.
        if (piece == PAWN + side && to - from == (side == WHITE ? 16 : -16)) {
            board.enPassantSquare = to;
            if constexpr (keyed) k ^= RANDOM_ENPASSANT[to];
        }
        irreversible = piece == PAWN + side || captured != NO_PIECE;
    }
    board.castlingRights = rights;
    if constexpr (keyed)
        for (unsigned changed = before ^ rights; changed; changed &= changed - 1)
            k ^= RANDOM_CASTLE[std::countr_zero(changed)];
    key = k;
    return irreversible;
}

// Takes the move of side back: the board as it was before it, but for the en-passant pawn, which
// is none (the node's right was consumed by its capture generation). The key is the caller's.
template <int side>
[[gnu::always_inline]] inline void unmakeOnBoard(ChessBoard& board, const Move& move) {
    const Move m = move;
    Bitboard* pb = board.pieceBoards;
    board.enPassantSquare = -1;
    board.castlingRights = m.type & 0xF0;
    if (m.type & CASTLE_BITS) {
        moveCastlePieces<side>(board, m.type);
        return;
    }
    const int from = m.from, to = m.to;
    if (m.kind() == KIND_PROMOTION) {
        pb[m.movingPiece] |= SQUARE_BIT[from];
        pb[m.promotion] ^= SQUARE_BIT[to];
        board.material -= MATERIAL_OF[m.promotion] - MATERIAL_OF[m.movingPiece];
    } else {
        pb[m.movingPiece] ^= SQUARE_BIT[from] | SQUARE_BIT[to];
    }
    if (m.captured != NO_PIECE) {
        int square = to;
        if (m.kind() == KIND_EN_PASSANT) square = side == WHITE ? to - 8 : to + 8;
        pb[m.captured] |= SQUARE_BIT[square];
        board.material += MATERIAL_OF[m.captured];
    }
}
