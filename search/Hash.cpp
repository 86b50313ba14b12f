#include "search/Hash.h"

#include <cstdlib>
#include <cstring>

#include "platform/Assert.h"
#include "platform/Platform.h"

Hash::~Hash() { release(); }

int32_t Hash::entriesForMb(int mb) {
    // One MB is 1 024 000 bytes here; four 13-byte entries per index.
    return mb <= 0 ? 0 : int32_t(int64_t(mb) * 1024000 / 52);
}

void Hash::allocate(int mb) {
    if (tryAllocate(mb)) return;
    setSize(entriesForMb(mb));
    if (hashSize == 0) return;
    allocateArrays();  // again, to report the first array that cannot be had
    ASSERT(slots[0], "Hash", 39);
    ASSERT(slots[1], "Hash", 40);
}

void Hash::allocateArrays() {
    const size_t bytes = size_t(hashSize) * sizeof(HashSlot);
    for (int side = 0; side < 2; ++side) slots[side] = static_cast<HashSlot*>(platform::allocateTable(bytes));
}

void Hash::release() {
    for (int side = 0; side < 2; ++side) {
        platform::freeTable(slots[side], size_t(hashSize) * sizeof(HashSlot));
        slots[side] = nullptr;
    }
    setSize(0);
}

bool Hash::tryAllocate(int mb) {
    setSize(entriesForMb(mb));
    if (hashSize == 0) return false;
    allocateArrays();
    if (slots[0] && slots[1]) {
        // A search must not spend its time in page faults: the pages are had before it starts.
        for (HashSlot* table : slots) platform::touchTable(table, size_t(hashSize) * sizeof(HashSlot));
        return true;
    }
    release();
    return false;
}

void Hash::setHashSize(int mb) {
    release();
    // A size the process cannot hold (a 32-bit one cannot hold the largest the option offers)
    // gives the largest halving of it that fits.
    while (mb > 1 && !tryAllocate(mb)) mb /= 2;
    if (mb > 0 && hashSize == 0) allocate(mb);
}

void Hash::clearHash() {
    for (HashSlot* table : slots)
        if (table) std::memset(static_cast<void*>(table), 0, size_t(hashSize) * sizeof(HashSlot));
    searches = 0;
    currentStamp = 1;
}

void Hash::clearAge() {
    ++searches;
    currentStamp = int(1 + searches % STAMPS);
    if (hashSize <= 0) return;
    // Every index is swept once in SLICES searches, so a stamp is cleared at an age between
    // SLICES and 2 * SLICES - 1 searches, before the stamp counter comes round to it again.
    const int slice = int(searches % SLICES);
    const int32_t first = int32_t(int64_t(hashSize) * slice / SLICES);
    const int32_t end = int32_t(int64_t(hashSize) * (slice + 1) / SLICES);
    for (int side = 0; side < 2; ++side)
        for (int32_t i = first; i < end; ++i) {
            const int stamp = stampAt(side, i);
            const int age = (currentStamp - stamp + STAMPS) % STAMPS;
            if (stamp != 0 && age >= SLICES) setStamp(side, i, 0);
        }
}

int Hash::sizeMb() const { return hashSize / entriesForMb(1); }

void Hash::store(int side, uint64_t key, int depth, int flag, int score, const Move* move) {
    if (hashSize <= 0) return;
    const uint64_t index = indexOf(key);
    int from = 0, to = 0;
    if (move && move->fromSquare() != move->toSquare()) {
        from = move->fromSquare();
        to = move->toSquare();
    }
    const uint8_t flagDepth = uint8_t(flag | ((depth & 63) << 2));
    const uint8_t fromTo = uint8_t(from | ((to & 3) << 6));
    const uint8_t toHigh = uint8_t(to >> 2);

    HashEntry& always = alwaysTable(side, index);
    always.key = key;
    always.score = int16_t(score);
    always.flagDepth = flagDepth;
    always.fromTo = fromTo;
    always.toAge = uint8_t((always.toAge & 0xF0) | toHigh);

    // An entry of the current search survives a result of equal or smaller depth.
    HashEntry& deep = depthTable(side, index);
    if (deep.key == 0 || deep.depth() < depth || !storedThisSearch(side, int32_t(index))) {
        deep.key = key;
        deep.score = int16_t(score);
        deep.flagDepth = flagDepth;
        deep.fromTo = fromTo;
        deep.toAge = toHigh;
        setStamp(side, int32_t(index), currentStamp);
    }
}
