// Transposition table: per side to move an always-replace and a depth-preferred table.
#pragma once

#include <cstdint>

#include "board/GenMoves.h"

constexpr int HASH_EXACT = 0, HASH_UPPER = 1, HASH_LOWER = 2;

#pragma pack(push, 1)
struct HashEntry {
    uint64_t key;  // 0: empty
    int16_t score;
    uint8_t flagDepth;  // bits 0-1 flag, bits 2-7 depth
    uint8_t fromTo;     // bits 0-5 from, bits 6-7 low bits of to
    // Bits 0-3 high bits of to. Bits 4-7 hold half of the search stamp of the index's
    // depth-preferred entry: its low half in that entry, its high half in the always-replace one.
    uint8_t toAge;

    int flag() const { return flagDepth & 3; }
    int depth() const { return flagDepth >> 2; }
    int from() const { return fromTo & 63; }
    int to() const { return (fromTo >> 6) | ((toAge & 15) << 2); }
    int stampHalf() const { return toAge >> 4; }
};
// The two entries of one side at one index, side by side: a probe reads one cache line, not one
// in each of two arrays.
struct HashSlot {
    HashEntry always;  // always-replace
    HashEntry deep;    // depth-preferred
};
#pragma pack(pop)
static_assert(sizeof(HashEntry) == 13, "a table entry is 13 packed bytes");
static_assert(sizeof(HashSlot) == 26, "a slot is two entries with no gap");

class Hash {
public:
    int32_t hashSize = 0;
    // Per side to move (black 0, white 1), hashSize slots: the always-replace and the
    // depth-preferred table of that side, interleaved.
    HashSlot* slots[2] = {nullptr, nullptr};

    HashEntry& alwaysTable(int side, uint64_t index) { return slots[side][index].always; }
    HashEntry& depthTable(int side, uint64_t index) { return slots[side][index].deep; }
    const HashEntry& alwaysTable(int side, uint64_t index) const { return slots[side][index].always; }
    const HashEntry& depthTable(int side, uint64_t index) const { return slots[side][index].deep; }

    // No table until a size is set.
    Hash() = default;
    virtual ~Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // Entries per table for a size in MB (1 MB = 1 024 000 bytes, four 13-byte entries an index).
    static int32_t entriesForMb(int mb);
    void allocate(int mb);
    // As allocate, but a size that cannot be had leaves no table instead of ending the program.
    bool tryAllocate(int mb);
    void setHashSize(int mb);
    // Every entry of both sides empty and no search counted yet: the table as a new one of its
    // size, so that the next search counts the nodes a new engine's would.
    void clearHash();
    // A new search: every depth-preferred entry of earlier searches becomes replaceable.
    void clearAge();
    // Was the depth-preferred entry of this side and index written during the current search?
    bool storedThisSearch(int side, int32_t index) const { return stampAt(side, index) == currentStamp; }
    int sizeMb() const;
    // move may be null: a result without a best move.
    void store(int side, uint64_t key, int depth, int flag, int score, const Move* move);

    // key mod hashSize, the index of both entries of a position. hashSize must be above 0.
    uint64_t indexOf(uint64_t key) const { return remainder(key, uint64_t(hashSize), sizeReciprocal); }
    // key mod size without a division, with reciprocal = reciprocalOf(size), for any size from 1
    // to 2^63: the reciprocal falls short of 2^64 / size by at most 1, so the high half of
    // key * reciprocal falls short of key / size by less than key / 2^64 < 1. The quotient is
    // thus exact or one less, and one subtraction mends the remainder.
    static uint64_t reciprocalOf(uint64_t size) { return UINT64_MAX / size; }
    static uint64_t remainder(uint64_t key, uint64_t size, uint64_t reciprocal) {
        const uint64_t r = key - multiplyHigh(key, reciprocal) * size;
        return r >= size ? r - size : r;
    }
    static uint64_t multiplyHigh(uint64_t a, uint64_t b) {
#if defined(__SIZEOF_INT128__)
        return uint64_t((unsigned __int128)a * b >> 64);
#else
        const uint64_t aLow = uint32_t(a), aHigh = a >> 32, bLow = uint32_t(b), bHigh = b >> 32;
        const uint64_t low = aLow * bLow, middle1 = aHigh * bLow, middle2 = aLow * bHigh;
        const uint64_t carry = ((low >> 32) + uint32_t(middle1) + uint32_t(middle2)) >> 32;
        return aHigh * bHigh + (middle1 >> 32) + (middle2 >> 32) + carry;
#endif
    }

    // Starts loading the two entries of a position the search is about to probe: one slot, which
    // may straddle two cache lines.
    template <int side>
    void prefetchEntries(uint64_t key) const {
        if (hashSize <= 0) return;
        const char* slot = reinterpret_cast<const char*>(slots[side] + indexOf(key));
        __builtin_prefetch(slot);
        __builtin_prefetch(slot + sizeof(HashSlot) - 1);
    }

private:
    uint64_t sizeReciprocal = 0;
    void setSize(int32_t entries) {
        hashSize = entries;
        sizeReciprocal = entries > 0 ? reciprocalOf(uint64_t(entries)) : 0;
    }
    // Searches are stamped 1..255 in turn; 0 marks an entry of no recent search. An entry is of
    // the current search exactly when it holds the current stamp: clearAge rewrites to 0, in one
    // slice of the table per search, every stamp old enough that it could come round again.
    static constexpr int STAMPS = 255, SLICES = 127;
    uint64_t searches = 0;
    int currentStamp = 1;
    int stampAt(int side, int32_t index) const {
        return alwaysTable(side, index).stampHalf() << 4 | depthTable(side, index).stampHalf();
    }
    void setStamp(int side, int32_t index, int stamp) {
        HashEntry& always = alwaysTable(side, index);
        HashEntry& deep = depthTable(side, index);
        always.toAge = uint8_t((always.toAge & 15) | (stamp >> 4) << 4);
        deep.toAge = uint8_t((deep.toAge & 15) | (stamp & 15) << 4);
    }
    void release();
    // The two arrays of hashSize slots, zero-filled; those that cannot be had stay null.
    void allocateArrays();
};
