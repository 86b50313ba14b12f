/*
 * Sets up the board's move lists and turns a side known only at run time into a call of that
 * side's template, nonzero choosing WHITE.
 */
#include "board/GenMoves.h"

#include <new>

#include "platform/Assert.h"

GenMoves::GenMoves() {
    for (int i = 0; i < LIST_DEPTH; ++i) {
        // The nothrow form gives null when memory runs out, so the check below meets it instead of
        // an exception.
        listMoves[i].reset(new (std::nothrow) Move[LIST_CAPACITY]());
        ASSERT(listMoves[i], "GenMoves", 10);
        lists[i] = MoveList{listMoves[i].get(), 0};
    }
    // listIndex is still -1 here, so openList must come before currentList; the first one opens
    // list 0.
    listStack = lists.data();
}

bool GenMoves::generateCaptures(int side, Bitboard enemies, uint64_t& key) {
    return side ? generateCapturesT<WHITE>(enemies, key) : generateCapturesT<BLACK>(enemies, key);
}

void GenMoves::generateMoves(int side, Bitboard allPieces) {
    side ? generateMovesT<WHITE>(allPieces) : generateMovesT<BLACK>(allPieces);
}

void GenMoves::makeMove(const Move& m, uint64_t& key, bool repetition) {
    m.side ? makeMoveT<WHITE>(m, key, repetition) : makeMoveT<BLACK>(m, key, repetition);
}

// repetition must match the value given to makeMove, or popKey removes another move's entry.
void GenMoves::unmakeMove(const Move& m, uint64_t savedKey, uint64_t& key, bool repetition) {
    m.side ? unmakeMoveT<WHITE>(m, savedKey, key, repetition) : unmakeMoveT<BLACK>(m, savedKey, key, repetition);
}

int GenMoves::loadFen(const std::string& fen) {
    const int side = ChessBoard::loadFen(fen);
    // A refused FEN returns before the record of keys is emptied.
    if (side == FEN_REFUSED) return side;
    clearKeyHistory();
    return side;
}

namespace {
// Every legal move: the captures, then the other moves whatever the captures found.
template <int side>
void appendLegal(ChessBoard& board, MoveList& list, uint64_t& key) {
    legal::generate<side, legal::CAPTURES>(board, list, key);
    legal::generate<side, legal::QUIETS>(board, list, key);
}
}  // namespace

void GenMoves::generateLegal(int side, MoveList& list, uint64_t& key) {
    // The generators append at list.size, so this drops the list's earlier moves.
    list.size = 0;
    side ? appendLegal<WHITE>(*this, list, key) : appendLegal<BLACK>(*this, list, key);
}
