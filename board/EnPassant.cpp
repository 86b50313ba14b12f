/*
 * Settles whether the en-passant right is usable by generating the side's captures and looking for
 * one that uses it, and adjusts the key accordingly.
 */
#include "board/EnPassant.h"

#include "board/LegalMoves.h"

bool enPassantCapturable(ChessBoard& board) {
    if (board.enPassantSquare < 0) return false;
    Move moves[LIST_CAPACITY];
    MoveList list{moves, 0};
    uint64_t key = board.positionKey;  // scratch
    // Must stand before generate, which consumes the right; each return below then restores it.
    const EnPassantKept kept(board);
    if (board.sideToMove == WHITE)
        legal::generate<WHITE, legal::CAPTURES>(board, list, key);
    else
        legal::generate<BLACK, legal::CAPTURES>(board, list, key);
    for (int i = 0; i < list.size; ++i)
        if (moves[i].kind() == KIND_EN_PASSANT) return true;
    return false;
}

uint64_t keyWithCapturableEnPassant(ChessBoard& board) {
    const int s = board.enPassantSquare;
    // A second exclusive-or with the same number cancels the term.
    return s >= 0 && !enPassantCapturable(board) ? board.positionKey ^ RANDOM_ENPASSANT[s] : board.positionKey;
}
