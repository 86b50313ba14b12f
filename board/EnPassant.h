// The en-passant right: when it counts, and how a question that generates moves keeps it.
//
// A right changes what may follow only where a pawn can use it, so positions are compared without
// the key's term of a right that cannot be used. Two answers to "can it be used", side by side:
// - a pawn stands beside the pawn that has just stepped twice (enPassantPawnBeside): quick, for
//   the search's record of keys and perft's table, which compare positions at every node;
// - a legal capture uses it (enPassantCapturable): the exact answer, for the record of the game's
//   positions; the pawn beside may be pinned, or its capture may uncover a check.
#pragma once

#include <cstdint>

#include "board/ChessBoard.h"

// An enemy pawn stands beside the pawn that has just stepped twice. The rank tells whose pawn
// stepped (a pawn on rank 4 is white's, for black to take), so the side to move is not needed.
inline bool enPassantPawnBeside(const ChessBoard& board) {
    const int s = board.enPassantSquare;
    return s >= 0 && s < 64 &&
           ((ENPASSANT_CAPTURERS[WHITE][s] & board.pieceBoards[WHITE_PAWN]) |
            (ENPASSANT_CAPTURERS[BLACK][s] & board.pieceBoards[BLACK_PAWN]));
}
// The key as the search's record and perft's table compare positions: without the en-passant
// term unless a pawn stands beside.
inline uint64_t keyWithPawnBesideEnPassant(const ChessBoard& board, uint64_t key) {
    if (board.enPassantSquare < 0) return key;  // most positions: no right at all
    return enPassantPawnBeside(board) ? key : key ^ RANDOM_ENPASSANT[board.enPassantSquare];
}

// A legal capture of the side to move uses the right. The board is left as it was.
bool enPassantCapturable(ChessBoard& board);
// positionKey as the game's repetitions compare positions: without the en-passant term unless a
// legal capture uses the right.
uint64_t keyWithCapturableEnPassant(ChessBoard& board);

// Capture generation consumes the en-passant right, as the search's nodes need; a question that
// generates moves outside a search keeps the right as it was by holding one of these.
class EnPassantKept {
public:
    explicit EnPassantKept(ChessBoard& owner) : board(owner), saved(owner.enPassantSquare) {}
    ~EnPassantKept() { board.enPassantSquare = saved; }
    int32_t square() const { return saved; }
    EnPassantKept(const EnPassantKept&) = delete;
    EnPassantKept& operator=(const EnPassantKept&) = delete;

private:
    ChessBoard& board;
    const int32_t saved;
};
