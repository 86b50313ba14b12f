// A line of moves played on the driver's board and taken back, with what a GUI looks at to find
// the end of the game: the printed lines and the mate proof walk their moves this way.
#pragma once

#include "search/IterativeDeeping.h"

// Does the move start the fifty-move count again?
inline bool resetsHalfmoves(const Move& move) { return move.captured != NO_PIECE || (move.movingPiece & ~1) == PAWN; }

struct IterativeDeeping::LineWalk {
    enum class End { NONE, MATE, OTHER };

    IterativeDeeping& board;
    int count = 0;
    Move played[PV_CAPACITY];
    uint64_t keyBefore[PV_CAPACITY];
    int32_t enPassantBefore[PV_CAPACITY];
    uint64_t keys[PV_CAPACITY + 1];  // repetition keys, [0] the root's
    int halfmoves[PV_CAPACITY + 1];  // reversible plies since the last capture or pawn move

    explicit LineWalk(IterativeDeeping& driver) : board(driver) {
        keys[0] = board.record.keys.back();
        halfmoves[0] = board.record.halfmoves;
    }
    ~LineWalk() { popAll(); }
    LineWalk(const LineWalk&) = delete;
    LineWalk& operator=(const LineWalk&) = delete;

    void push(const Move& move) {
        keyBefore[count] = board.positionKey;
        enPassantBefore[count] = board.enPassantSquare;
        // The move ends the en-passant right, as the capture generation of its node does.
        if (board.enPassantSquare != -1) board.positionKey ^= RANDOM_ENPASSANT[board.enPassantSquare];
        board.enPassantSquare = -1;
        board.makeMove(move, board.positionKey, false);
        board.sideToMove ^= 1;
        played[count] = move;
        halfmoves[count + 1] = resetsHalfmoves(move) ? 0 : halfmoves[count] + 1;
        keys[++count] = board.repetitionKey();
    }
    void pop() {
        --count;
        board.sideToMove ^= 1;
        board.unmakeMove(played[count], keyBefore[count], board.positionKey, false);
        board.enPassantSquare = enPassantBefore[count];
    }
    void popAll() {
        while (count > 0) pop();
    }
    bool inCheck() const { return board.sideToMove == WHITE ? board.kingInCheck<WHITE>() : board.kingInCheck<BLACK>(); }
    // How the game stands after the last move: a mate, another end (stalemate, the fifty-move
    // rule, a third occurrence with the same side to move), or going on.
    End end() {
        if (board.legalMoves(nullptr) == 0) return inCheck() ? End::MATE : End::OTHER;
        return drawn() ? End::OTHER : End::NONE;
    }
    // Does a rule end the game in a draw after the last move, unless it mates: the fifty-move
    // rule, or a third occurrence with the same side to move?
    bool drawn() const { return fiftyMoves() || occurrencesBefore() >= 2; }
    bool fiftyMoves() const { return halfmoves[count] >= 100; }
    // How often the position after the last move stood before with the same side to move, in the
    // line and in the game, since the last capture or pawn move.
    int occurrencesBefore() const {
        const int recorded = int(board.record.keys.size());
        int earlier = 0;
        for (int back = 2; back <= halfmoves[count]; back += 2) {
            const int at = count - back;  // at 0 and before: the game's own positions
            if (at >= 0)
                earlier += keys[at] == keys[count];
            else if (recorded - 1 + at >= 0)
                earlier += board.record.keys[size_t(recorded - 1 + at)] == keys[count];
        }
        return earlier;
    }
};
