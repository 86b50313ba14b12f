// Parallel leaf count of the legal move tree, with a table of subtree counts shared by workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "board/GenMoves.h"
#include "protocol/Thread.h"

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

class PerftWorker : public Thread, public GenMoves {
public:
    int32_t firstMove, endMove, cpuId;
    Perft* perft;

    PerftWorker(int cpuId, const std::string& fen, int firstMove, int endMove, Perft* perft);
    void run() override;

    template <int side>
    uint64_t countNode(int depth, uint64_t key);

private:
    // The leaves below one reply to a root move; side is the side to move at the root.
    template <int side>
    uint64_t countReply(const Move& root, int reply, uint64_t key);
    void printLine(int index, const Move& m, uint64_t count);
};

class Perft {
public:
    int32_t entryCount = 0;
    int32_t childDepth = 0;
    int32_t nCpu = 1;
    uint64_t* table = nullptr;  // entryCount entries of 1 + childDepth words
    PerftEntry entry(uint64_t key) const {
        return PerftEntry{table + size_t(key % uint64_t(entryCount)) * size_t(1 + childDepth)};
    }
    std::atomic<uint64_t> totalNodes{0};
    std::vector<PerftWorker*> threads;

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

    // The text of the summary line's time and speed part, e.g. "1 minutes, 30 seconds".
    static std::string elapsedText(uint64_t totalNodes, int64_t elapsedMs);

private:
    size_t tableBytes = 0;
    void buildTable(int depth, int hashSizeMb);
};

