// The search's move order: repeated selection of the best score not yet picked, the first of
// equal scores winning, without a scan of the whole list for each pick.
#pragma once

#include <cstdint>

#include "board/GenMoves.h"

class MovePicker {
public:
    // keys: room for LIST_CAPACITY sort keys, the picker's own while it is in use. The scores of
    // the moves not yet picked must not change while picking goes on.
    MovePicker(MoveList& list, uint64_t* sortKeys) : moves(list.moves), size(list.size), keys(sortKeys) {}

    Move* next() {
        if (picked == 0) return pickFirst();
        Move* m = peek();
        if (m) {
            m->used = true;
            ++picked;
        }
        return m;
    }

    // The move the next call of next() returns, if any, without picking it.
    Move* peek() {
        if (picked == 0 || picked >= size) return nullptr;
        if (!sorted) sortRest();
        return moves + (LIST_CAPACITY - 1 - int(keys[picked - 1] & 0xFFFF));
    }

    // As peek, but only once the rest is sorted anyway: no sort for the look ahead alone.
    const Move* peekSorted() const {
        if (!sorted || picked >= size) return nullptr;
        return moves + (LIST_CAPACITY - 1 - int(keys[picked - 1] & 0xFFFF));
    }

private:
    Move* moves;
    int size;
    uint64_t* keys;
    int picked = 0;
    int first = -1;
    bool sorted = false;

    // A cutoff often comes at the first move: that pick is a single scan, the largest of the
    // keys (see sortRest), taken without a branch per move.
    Move* pickFirst() {
        picked = 1;
        if (size == 0) return nullptr;
        uint64_t best = 0;
        for (int i = 0; i < size; ++i) {
            const uint64_t key = keyOf(i);
            best = key > best ? key : best;
        }
        first = LIST_CAPACITY - 1 - int(best & 0xFFFF);
        moves[first].used = true;
        return moves + first;
    }

    uint64_t keyOf(int i) const {
        return uint64_t(uint32_t(moves[i].score) ^ 0x80000000u) << 32 | uint32_t(LIST_CAPACITY - 1 - i);
    }

    // The rest in one stable sort: by score, higher first, then by place in the list. Each key
    // is the score with its sign bit flipped over the place counted from the end, so keys are
    // distinct and a larger key is the earlier pick.
    void sortRest() {
        sorted = true;
        int n = 0;
        for (int i = 0; i < size; ++i) {
            if (i == first) continue;
            const uint64_t key = keyOf(i);
            int j = n++;
            for (; j > 0 && keys[j - 1] < key; --j) keys[j] = keys[j - 1];
            keys[j] = key;
        }
    }
};
