// Alpha-beta main search and capture-only quiescence search, one template per side to move.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "eval/Eval.h"
#include "search/Hash.h"
#include "search/MovePicker.h"
#include "search/TimeControl.h"

constexpr int PV_CAPACITY = 64;

struct PvLine {
    int32_t count = 0;
    Move moves[PV_CAPACITY];
};

class Search : public Eval, public Hash {
public:
    // Shared with the command thread: the stop flag and the clock.
    TimeControl timeControl;

    int32_t iterationDepth = 0;
    std::string moveHistory;  // two bytes per move played: from and to square
    bool noNullMove = false;  // the engine's start value is its option row's

    // Main search of the side to move (sideToMove) at the root of an iteration.
    int search(uint64_t key, int depth, int alpha, int beta, PvLine& pv);
    template <int side>
    int searchT(uint64_t key, int depth, int alpha, int beta, PvLine& pv);
    // Capture search of the side to move. It reads no position key (no table, no repetition
    // test), so it keeps none.
    template <int side>
    int quiescenceT(int alpha, int beta, int lastPromotion, int qdepth);

    // Would the move leave its own king attacked? The board is as before afterwards.
    bool leavesKingAttacked(const Move& move, uint64_t key) {
        return move.side == WHITE ? leavesKingAttackedT<WHITE>(move, key) : leavesKingAttackedT<BLACK>(move, key);
    }
    // Appends a played move's two squares (255 for a name that is no square) to moveHistory.
    void recordMove(const std::string& text);

    template <int side>
    int materialBalanceT() const;
    static void updatePv(PvLine& pv, const PvLine& child, const Move& move);

private:
    // The move pickers' sort keys, one row per move list.
    std::unique_ptr<uint64_t[]> pickKeys{new uint64_t[size_t(LIST_DEPTH) * LIST_CAPACITY]};
    MovePicker pickerOfCurrentList() {
        return MovePicker(currentList(), pickKeys.get() + size_t(listIndex) * LIST_CAPACITY);
    }
    // The key after a move as far as a prefetch needs it: exact for a plain move or capture,
    // near enough for the rest (castles, double pushes, lost castling rights, en passant).
    static uint64_t childKeyHint(const Move& m, uint64_t key);
    // The same for piece moving from -> to, standing there as placed, taking captured (NO_PIECE
    // for none) on the target square.
    static uint64_t childKeyHint(uint64_t key, int piece, int placed, int from, int to, int captured);
    // The line of one move built from a table entry's squares.
    template <int side>
    void hashPv(PvLine& pv, int from, int to) const;
    // Has the side a legal move, the en-passant right given back as the node found it? Out of
    // line: its list stays off the frames of the search's nodes.
    [[gnu::noinline]] bool hasLegalMove(int side, int32_t enPassant);
    template <int side>
    bool leavesKingAttackedT(const Move& move, uint64_t key);

    // The steps of a node of the main search, in its order.
    // The table's entries for the position: the first move stored (hashFrom, hashTo), and true
    // with the score that ends the node (cutoff) when one does.
    template <int side>
    [[gnu::always_inline]] bool probeTable(uint64_t key, int d, int alpha, int beta, PvLine& pv, int& hashFrom,
                                           int& hashTo, int& cutoff);
    // The side passes; a shallower search of the reply that still fails high ends the node with
    // its score.
    template <int side>
    [[gnu::always_inline]] bool nullMoveCuts(uint64_t key, int d, int beta, PvLine& line, int& score);
    // Near the leaves and far ahead of alpha: depth 3 may become 2, and at depths 2 and 1 quiet
    // moves that cannot reach alpha are skipped, the node's best starting at the margin.
    struct Futility {
        bool prune = false;
        int margin = 0;
    };
    template <int side>
    [[gnu::always_inline]] Futility planFutility(int& d, int alpha) const;
};
