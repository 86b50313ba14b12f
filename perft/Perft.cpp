#include "perft/Perft.h"

#include <cstdio>
#include <new>
#include <thread>

namespace {

// The root moves into the current list; returns the root key as the counting goes on from it,
// without the en-passant right that the capture generation consumed.
uint64_t generateRootMoves(GenMoves& board) {
    uint64_t key = board.positionKey;
    const int side = board.sideToMove;
    board.generateCaptures(side, board.sidePieces(side ^ 1), board.sidePieces(side), key);
    board.generateMoves(side, board.allPieceBits());
    return key;
}

// The replies that the leaf count would go through after a root move, into a new list; false
// (and no list) when the reply side could capture the king, which makes the count 0.
template <int side>
bool openReplies(GenMoves& board, uint64_t& key) {
    board.openList();
    if (board.generateAllT<side>(key)) {
        board.closeList();
        return false;
    }
    return true;
}
}  // namespace

Perft::Perft(const std::string& fen, int depth, int threadCount, int hashSizeMb) {
    threads.clear();
    totalNodes = 0;
    int rootMoves;
    {
        GenMoves board;
        if (!fen.empty()) board.loadFen(fen);
        board.displayUnlessUci();
        board.legalOnly = true;
        nCpu = threadCount;
        buildTable(depth, hashSizeMb);
        board.openList();
        uint64_t key = generateRootMoves(board);
        rootMoves = board.currentList().size;
        rootCounts.reset(new std::atomic<uint64_t>[rootMoves > 0 ? rootMoves : 1]);
        rootTasksLeft.reset(new std::atomic<int32_t>[rootMoves > 0 ? rootMoves : 1]);
        const MoveList& roots = board.currentList();
        // Tasks go in the order the workers print their lines: from the last root move down.
        for (int i = rootMoves - 1; i >= 0; --i) {
            rootCounts[i] = childDepth == 0 ? 1 : 0;
            int replies = 0;
            if (childDepth > 0) {
                const uint64_t saved = key;
                board.makeMove(roots.moves[i], key, false);
                if (board.sideToMove == WHITE ? openReplies<BLACK>(board, key) : openReplies<WHITE>(board, key)) {
                    replies = board.currentList().size;
                    board.closeList();
                }
                board.unmakeMove(roots.moves[i], saved, key, false);
            }
            rootTasksLeft[i] = replies;
            for (int j = 0; j < replies; ++j) tasks.push_back(Task{i, j});
        }
        board.closeList();
    }
    const int64_t start = platform::monotonicMs();
    const int slice = rootMoves / nCpu;
    for (int i = 0; i < nCpu; ++i) {
        int end = i == nCpu - 1 ? rootMoves : (i + 1) * slice;
        threads.push_back(new PerftWorker(i, fen, i * slice, end, this));
    }
    for (PerftWorker* worker : threads)
        if (!worker->start()) worker->run();  // no thread to be had: count this slice here
    for (PerftWorker*& worker : threads) {
        worker->join();
        delete worker;
        worker = nullptr;
    }
    const int64_t elapsed = platform::monotonicMs() - start;
    std::printf("\n\nPerft moves: %llu in %s\n", static_cast<unsigned long long>(totalNodes.load()),
                elapsedText(totalNodes.load(), elapsed).c_str());
    std::fflush(stdout);
}

Perft::~Perft() {
    platform::freeTable(table, tableBytes);
    threads.clear();
}

void Perft::buildTable(int depth, int hashSizeMb) {
    childDepth = depth - 1;
    const uint64_t entryBytes = 8 + sizeof(void*);
    entryCount = int32_t(uint64_t(hashSizeMb) * 1048576 / (8 * uint64_t(depth) + entryBytes));
    if (entryCount == 0) return;
    // The divisor charges each entry a pointer it does not need: the table stays within the size.
    const uint64_t bytes = uint64_t(entryCount) * uint64_t(1 + childDepth) * sizeof(uint64_t);
    // Memory the system promises but cannot back would end the run when the table is filled.
    if (bytes <= platform::physicalMemoryBytes() && bytes <= SIZE_MAX) {
        // Zero-filled pages, touched only as entries are used: zero is an empty entry.
        table = static_cast<uint64_t*>(platform::allocateTable(size_t(bytes)));
        tableBytes = size_t(bytes);
    }
    if (!table) {
        entryCount = 0;
        tableBytes = 0;
        std::printf("perft table of %d MB could not be allocated; counting without a table\n", hashSizeMb);
        std::fflush(stdout);
    }
}

std::string Perft::elapsedText(uint64_t nodes, int64_t elapsedMs) {
    const int64_t seconds = elapsedMs / 1000;
    const int64_t days = seconds / 86400, hours = seconds / 3600 % 24, minutes = seconds / 60 % 60, secs = seconds % 60;
    std::string text;
    if (days) text += std::to_string(days) + " days, ";
    if (hours || days) text += std::to_string(hours) + " hours, ";
    if (minutes || hours || days) text += std::to_string(minutes) + " minutes, ";
    if (!days) text += std::to_string(secs) + " seconds";
    if (seconds) {
        uint64_t k = nodes / uint64_t(seconds) / 1000;
        text += " (" + std::to_string(k - k % 1000) + "k nodes per seconds)";
    }
    return text;
}

PerftWorker::PerftWorker(int id, const std::string& fen, int first, int end, Perft* owner)
    : firstMove(first), endMove(end), cpuId(id), perft(owner) {
    loadFen(fen);
    legalOnly = true;
}

void PerftWorker::run() {
    listIndex = -1;
    openList();
    const uint64_t key = generateRootMoves(*this);
    const MoveList& roots = currentList();
    const int side = sideToMove;
    const int32_t taskCount = int32_t(perft->tasks.size());
    int next = endMove - 1;  // this slice's next line, from the last move down
    uint64_t sum = 0;
    // Prints the lines of this slice whose counts are complete, waiting for them when asked.
    auto printFinished = [&](bool wait) {
        for (; next >= firstMove; --next) {
            std::atomic<int32_t>& left = perft->rootTasksLeft[next];
            // The wait lasts no longer than the tasks still running at the end of the run; it
            // yields instead of blocking on the counter, whose waiting is not sound in every
            // standard library this builds with (lost wake-ups under MinGW's).
            while (left.load(std::memory_order_acquire) != 0) {
                if (!wait) return;
                std::this_thread::yield();
            }
            const uint64_t count = perft->rootCounts[next].load(std::memory_order_relaxed);
            printLine(next, roots.moves[next], count);
            sum += count;
        }
    };
    for (int32_t t = perft->nextTask.fetch_add(1, std::memory_order_relaxed); t < taskCount;
         t = perft->nextTask.fetch_add(1, std::memory_order_relaxed)) {
        const Perft::Task task = perft->tasks[size_t(t)];
        const uint64_t count = side ? countReply<WHITE>(roots.moves[task.root], task.reply, key)
                                    : countReply<BLACK>(roots.moves[task.root], task.reply, key);
        perft->rootCounts[task.root].fetch_add(count, std::memory_order_relaxed);
        perft->rootTasksLeft[task.root].fetch_sub(1, std::memory_order_acq_rel);
        printFinished(false);
    }
    printFinished(true);
    closeList();
    perft->totalNodes.fetch_add(sum);
}

template <int side>
uint64_t PerftWorker::countReply(const Move& root, int reply, uint64_t key) {
    constexpr int them = side ^ 1;
    const uint64_t rootKey = key;
    makeMoveT<side>(root, key, false);
    uint64_t count = 0;
    if (openReplies<them>(*this, key)) {
        const Move& m = currentList().moves[reply];
        const uint64_t saved = key;
        makeMoveT<them>(m, key, false);
        count = countNode<side>(perft->childDepth - 1, key);
        unmakeMoveT<them>(m, saved, key, false);
        closeList();
    }
    unmakeMoveT<side>(root, rootKey, key, false);
    return count;
}

void PerftWorker::printLine(int index, const Move& m, uint64_t count) {
    std::string line("\n#");
    line += std::to_string(index + 1);
    line += " cpuID# ";
    line += std::to_string(cpuId);
    line += '\t';
    if (squareText(m.type, m.to, m.side).size() > 2) {
        line += squareText(m.type, m.to, m.side);
    } else {
        int piece = whitePieceAt(SQUARE_BIT[m.from]);
        if (piece == NO_PIECE) piece = blackPieceAt(SQUARE_BIT[m.from]);
        line += (piece & ~1) == PAWN ? ' ' : PIECE_LETTERS[piece];
        line += SQUARE_NAME[m.from].text;
        line += m.captured == NO_PIECE ? '-' : '*';
        line += SQUARE_NAME[m.to].text;
    }
    line += '\t';
    line += std::to_string(count);
    line += ' ';
    std::fwrite(line.data(), 1, line.size(), stdout);  // one call: lines of workers never interleave
    std::fflush(stdout);
}

template <int side>
uint64_t PerftWorker::countNode(int depth, uint64_t key) {
    if (depth == 0) return 1;
    PerftEntry entry{nullptr};
    const uint64_t lookupKey = key;
    if (depth > 1 && perft->entryCount) {
        entry = perft->entry(key);
        if (entry.key().load(std::memory_order_acquire) == PerftEntry::storedKey(key)) {
            const uint64_t known = entry.counts(depth - 2).load(std::memory_order_relaxed);
            if (known) return known - 1;
        }
    }
    constexpr int them = side ^ 1;
    openList();
    if (generateAllT<side>(key)) {
        closeList();
        return 0;
    }
    const MoveList& list = currentList();
    uint64_t sum = 0;
    if (depth == 1) {
        // Every leaf is made and taken back; only the call that would return 1 for it is saved.
        for (int i = 0; i < list.size; ++i) {
            const Move& m = list.moves[i];
            const uint64_t saved = key;
            makeMoveT<side>(m, key, false);
            ++sum;
            unmakeMoveT<side>(m, saved, key, false);
        }
    } else {
        for (int i = 0; i < list.size; ++i) {
            const Move& m = list.moves[i];
            const uint64_t saved = key;
            makeMoveT<side>(m, key, false);
            sum += countNode<them>(depth - 1, key);
            unmakeMoveT<side>(m, saved, key, false);
        }
    }
    closeList();
    if (entry.words) {
        const uint64_t mine = PerftEntry::storedKey(lookupKey);
        uint64_t owner = entry.key().load(std::memory_order_acquire);
        if (owner == 0 && entry.key().compare_exchange_strong(owner, mine, std::memory_order_acq_rel)) owner = mine;
        // The key never changes once set, so a count stored under it always belongs to it.
        if (owner == mine) entry.counts(depth - 2).store(PerftEntry::storedCount(sum), std::memory_order_relaxed);
    }
    return sum;
}

template uint64_t PerftWorker::countNode<WHITE>(int, uint64_t);
template uint64_t PerftWorker::countNode<BLACK>(int, uint64_t);
