// Parallel leaf count of the legal move tree, with a table of subtree counts shared by workers.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "board/GenMoves.h"
#include "protocol/Thread.h"

class Perft;

struct PerftEntry {
    // Set once, from empty (all ones) to the key of the position that owns the entry.
    std::atomic<uint64_t> key;
    std::atomic<uint64_t>* counts;  // counts[d - 2]: leaves d plies below; all ones while unknown
};

class PerftWorker : public Thread, public GenMoves {
public:
    int32_t firstMove, endMove, cpuId;
    Perft* perft;

    PerftWorker(int cpuId, const std::string& fen, int firstMove, int endMove, Perft* perft);
    void run() override;

    template <int side>
    uint64_t countNode(int depth, uint64_t key);
};

class Perft {
public:
    int32_t entryCount = 0;
    int32_t childDepth = 0;
    int32_t nCpu = 1;
    PerftEntry* table = nullptr;
    std::atomic<uint64_t> totalNodes{0};
    std::vector<PerftWorker*> threads;

    // Runs the whole count and prints the per-move lines and the summary.
    Perft(const std::string& fen, int depth, int nCpu, int hashSizeMb);
    ~Perft();
    Perft(const Perft&) = delete;
    Perft& operator=(const Perft&) = delete;

    // The text of the summary line's time and speed part, e.g. "1 minutes, 30 seconds".
    static std::string elapsedText(uint64_t totalNodes, int64_t elapsedMs);

private:
    // Entries and their count arrays live in one block, so one request decides whether it fits.
    void* block = nullptr;
    void buildTable(int depth, int hashSizeMb);
};

