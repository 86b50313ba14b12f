// Parallel leaf count of the legal move tree, with a table of subtree counts shared by workers.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/GenMoves.h"
#include "board/LegalMoves.h"
#include "platform/Thread.h"

class Perft;

// One entry of the table: 1 + childDepth words side by side, so that a probe reads one place.
// Fresh memory is all zeros, so both words are kept shifted to make zero mean "nothing yet": the
// key is stored complemented (an empty entry holds the key all ones) and each count plus one.
struct PerftEntry {
    uint64_t* words;
    // Set once, from empty to the key of the position that owns the entry.
    std::atomic_ref<uint64_t> key() const { return std::atomic_ref<uint64_t>(words[0]); }
    // counts(d - 2): leaves d plies below.
    std::atomic_ref<uint64_t> counts(int index) const { return std::atomic_ref<uint64_t>(words[1 + index]); }
    static constexpr uint64_t storedKey(uint64_t key) { return ~key; }
    static constexpr uint64_t storedCount(uint64_t count) { return count + 1; }
};

// One table of counts: entries of 1 + childDepth words, all zero until written. A key is kept in
// the first free one of the PLACES entries from its home (key mod homeCount on), where it stays;
// entries are only ever taken, so a free one met on the way means that the key is not there.
struct PerftTable {
    static constexpr int PLACES = 4;
    uint64_t* words = nullptr;
    int32_t homeCount = 0;  // the table holds homeCount + PLACES - 1 entries
    int32_t width = 1;      // words of an entry
    size_t bytes = 0;
    uint64_t* home(uint64_t key) const { return words + size_t(key % uint64_t(homeCount)) * size_t(width); }
    // The entry that holds the key; none (words nullptr) when there is none.
    PerftEntry find(uint64_t key) const {
        const uint64_t stored = PerftEntry::storedKey(key);
        uint64_t* at = home(key);
        for (int p = 0; p < PLACES; ++p, at += width) {
            const uint64_t owner = std::atomic_ref<uint64_t>(*at).load(std::memory_order_acquire);
            if (owner == stored) return PerftEntry{at};
            if (owner == 0) break;
        }
        return PerftEntry{nullptr};
    }
    // The entry of the key, which takes the first free place when it has none (took is then set);
    // none when all its places belong to other keys.
    PerftEntry claim(uint64_t key, bool& took) const {
        const uint64_t stored = PerftEntry::storedKey(key);
        uint64_t* at = home(key);
        for (int p = 0; p < PLACES; ++p, at += width) {
            std::atomic_ref<uint64_t> place(*at);
            uint64_t owner = place.load(std::memory_order_acquire);
            if (owner == 0 && place.compare_exchange_strong(owner, stored, std::memory_order_acq_rel)) {
                took = true;
                return PerftEntry{at};
            }
            if (owner == stored) return PerftEntry{at};
        }
        return PerftEntry{nullptr};
    }
};

class PerftWorker : public Thread, public GenMoves {
public:
    int32_t firstMove, endMove, cpuId;
    Perft* perft;

    PerftWorker(int cpuId, const std::string& fen, int firstMove, int endMove, Perft* perft);
    void run() override;

    template <int side>
    uint64_t countNode(int depth, uint64_t key);

private:
    // Since this worker last told Perft::used: the entries it took, and those plus the keys
    // that found no free place.
    int32_t takenUntold = 0, storesUntold = 0;
    // The root has one king a side and the side not to move is not in check, and so has every
    // position below it: the counting generates with legal::generateWhereApplies.
    bool legalTree = false;
    // The leaves below one reply to a root move; side is the side to move at the root.
    template <int side>
    uint64_t countReply(const Move& root, int reply, uint64_t key);
    // Keeps the count in the current table, unless all the key's places belong to other keys.
    void store(uint64_t key, int depth, uint64_t count);
    void printLine(int index, const Move& m, uint64_t count);
};

class Perft {
public:
    // The size asked for, divided by what an entry is charged (buildTable), gives the most
    // entries that the tables of a run may have between them. The first has FIRST_HOMES homes;
    // whenever half of its homes are taken the table is grown, GROWTH times larger (less, or not
    // at all, when that would pass the most), and its entries moved in. So the memory follows the
    // entries written: most trees hold far fewer positions than the size asked for has room for.
    static constexpr int32_t FIRST_HOMES = 4096;
    static constexpr int32_t GROWTH = 4;
    int32_t maxEntryCount = 0;  // 0: no table
    int32_t childDepth = 0;
    int32_t nCpu = 1;
    std::atomic<PerftTable*> table{nullptr};  // the current one; nullptr: none
    // While the entries of a table are being moved into the one grown from it, that table.
    std::atomic<PerftTable*> previous{nullptr};
    std::atomic<int64_t> used{0};  // entries taken in the current table, as the workers tell
    std::atomic<int64_t> growAt{INT64_MAX};
    std::atomic<uint64_t> totalNodes{0};
    std::vector<std::unique_ptr<PerftWorker>> threads;

    // The counting is shared out finer than the root slices: every reply to every root move is
    // a task that any worker may take, so no worker idles while another still has a long slice.
    // Each root move's line is still printed by the worker whose slice holds it, once all the
    // tasks below that move are done.
    struct Task {
        int32_t root, reply;
    };
    std::vector<Task> tasks;
    std::atomic<int32_t> nextTask{0};
    std::unique_ptr<std::atomic<uint64_t>[]> rootCounts;
    std::unique_ptr<std::atomic<int32_t>[]> rootTasksLeft;

    // Runs the whole count and prints the per-move lines and the summary.
    Perft(const std::string& fen, int depth, int nCpu, int hashSizeMb);
    ~Perft();
    Perft(const Perft&) = delete;
    Perft& operator=(const Perft&) = delete;

    // Grows the table for as long as half of it is taken, unless another worker is doing so; the
    // other workers count on meanwhile.
    void grow();
    // The bytes of all the tables made so far.
    uint64_t tableBytes() const;

    // The text of the summary line's time and speed part, e.g. "1 minutes, 30 seconds".
    static std::string elapsedText(uint64_t totalNodes, int64_t elapsedMs);

private:
    // Every table of the run, kept whole and freed at the end.
    std::vector<std::unique_ptr<PerftTable>> tables;
    int64_t entriesMade = 0;  // by the tables made so far
    std::atomic<bool> growing{false};
    void buildTable(int depth, int hashSizeMb);
    // A new empty table of at most maxEntryCount - entriesMade entries, or nullptr; a grown one
    // is also nullptr once every task has been taken.
    std::unique_ptr<PerftTable> newTable(int64_t homeCount, bool grown);
    // The most homes a new table could have, and those of the one that a table grows into.
    int64_t homesLeft() const;
    int64_t grownHomes(int32_t homeCount) const { return std::min(int64_t(homeCount) * GROWTH, homesLeft()); }
    // One growth; false when no larger table can be had.
    bool growOnce();
    void setGrowAt(const PerftTable& t) {
        growAt.store(grownHomes(t.homeCount) > t.homeCount ? t.homeCount / 2 : INT64_MAX, std::memory_order_relaxed);
    }
};
