// Transposition table: per side to move an always-replace and a depth-preferred table.
#pragma once

#include <cstdint>

#include "board/GenMoves.h"

constexpr int HASH_EXACT = 0, HASH_UPPER = 1, HASH_LOWER = 2;
constexpr uint8_t HASH_CURRENT_SEARCH = 0x10;

#pragma pack(push, 1)
struct HashEntry {
    uint64_t key;      // 0: empty
    int16_t score;
    uint8_t flagDepth;  // bits 0-1 flag, bits 2-7 depth
    uint8_t fromTo;     // bits 0-5 from, bits 6-7 low bits of to
    uint8_t toAge;      // bits 0-3 high bits of to, bit 4 current search, bits 5-7 untouched

    int flag() const { return flagDepth & 3; }
    int depth() const { return flagDepth >> 2; }
    int from() const { return fromTo & 63; }
    int to() const { return (fromTo >> 6) | ((toAge & 15) << 2); }
    bool currentSearch() const { return toAge & HASH_CURRENT_SEARCH; }
};
#pragma pack(pop)
static_assert(sizeof(HashEntry) == 13, "a table entry is 13 packed bytes");

class Hash {
public:
    int32_t hashSize = 0;
    HashEntry* alwaysTable[2] = {nullptr, nullptr};
    HashEntry* depthTable[2] = {nullptr, nullptr};

    Hash();
    virtual ~Hash();
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // Entries per table for a size in MB (1 MB = 1 024 000 bytes, four 13-byte entries an index).
    static int32_t entriesForMb(int mb);
    void allocate(int mb);
    // As allocate, but a size that cannot be had leaves no table instead of ending the program.
    bool tryAllocate(int mb);
    void setHashSize(int mb);
    void clearHash();
    void clearAge();
    int sizeMb() const;
    // move may be null: a result without a best move.
    void store(int side, uint64_t key, int depth, int flag, int score, const Move* move);

    // Starts loading the two entries of a position the search is about to probe.
    template <int side>
    void prefetchEntries(uint64_t key) const {
        if (hashSize <= 0) return;
        const uint64_t index = key % uint64_t(hashSize);
        __builtin_prefetch(alwaysTable[side] + index);
        __builtin_prefetch(depthTable[side] + index);
    }

private:
    void release();
    // The four arrays of hashSize entries, zero-filled; those that cannot be had stay null.
    void allocateArrays();
};
