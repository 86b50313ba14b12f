#include "board/GenMoves.h"

#include <new>

#include "platform/Assert.h"

GenMoves::GenMoves() {
    for (int i = 0; i < LIST_DEPTH; ++i) {
        listMoves[i].reset(new (std::nothrow) Move[LIST_CAPACITY]());
        ASSERT(listMoves[i], "GenMoves", 10);
        lists[i] = MoveList{listMoves[i].get(), 0};
    }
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

void GenMoves::unmakeMove(const Move& m, uint64_t savedKey, uint64_t& key, bool repetition) {
    m.side ? unmakeMoveT<WHITE>(m, savedKey, key, repetition) : unmakeMoveT<BLACK>(m, savedKey, key, repetition);
}

int GenMoves::loadFen(const std::string& fen) {
    const int side = ChessBoard::loadFen(fen);
    if (side == FEN_REFUSED) return side;
    keyHistoryCount = 0;
    rebuildKeyFilter();
    return side;
}

void GenMoves::generateLegal(int side, MoveList& list, uint64_t& key) {
    MoveList* const ownStack = listStack;
    const int32_t ownIndex = listIndex;
    const bool ownLegalOnly = legalOnly;
    listStack = &list;
    listIndex = 0;
    legalOnly = true;
    list.size = 0;
    generateCaptures(side, sidePieces(side ^ 1), key);
    generateMoves(side, allPieceBits());
    listStack = ownStack;
    listIndex = ownIndex;
    legalOnly = ownLegalOnly;
    // A legal-only list has no use for ordering scores, though a castle still carries its own.
    for (int i = 0; i < list.size; ++i) {
        list.moves[i].score = 0;
        list.moves[i].used = false;
    }
}
