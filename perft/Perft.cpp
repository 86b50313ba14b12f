#include "perft/Perft.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <thread>

namespace {

// The root moves into the current list; returns the root key as the counting goes on from it,
// without the en-passant right that the capture generation consumed.
uint64_t generateRootMoves(GenMoves& board) {
    uint64_t key = board.positionKey;
    board.generateLegal(board.sideToMove, board.currentList(), key);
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
        threads.push_back(std::make_unique<PerftWorker>(i, fen, i * slice, end, this));
    }
    for (const std::unique_ptr<PerftWorker>& worker : threads)
        if (!worker->start()) worker->run();  // no thread to be had: count this slice here
    for (std::unique_ptr<PerftWorker>& worker : threads) {
        worker->join();
        worker.reset();
    }
    const int64_t elapsed = platform::monotonicMs() - start;
    std::printf("\n\nPerft moves: %llu in %s\n", static_cast<unsigned long long>(totalNodes.load()),
                elapsedText(totalNodes.load(), elapsed).c_str());
    std::fflush(stdout);
}

Perft::~Perft() {
    for (const std::unique_ptr<PerftTable>& t : tables) platform::freeTable(t->words, t->bytes);
    threads.clear();
}

void Perft::buildTable(int depth, int hashSizeMb) {
    childDepth = depth - 1;
    const uint64_t entryBytes = 8 + sizeof(void*);
    maxEntryCount = int32_t(uint64_t(hashSizeMb) * 1048576 / (8 * uint64_t(depth) + entryBytes));
    if (maxEntryCount == 0) return;
    // The divisor charges each entry a pointer it does not need: the table stays within the size.
    const uint64_t bytes = uint64_t(maxEntryCount) * uint64_t(1 + childDepth) * sizeof(uint64_t);
    // Memory the system promises but cannot back would end the run when the table is filled.
    if (bytes <= platform::physicalMemoryBytes() && bytes <= SIZE_MAX) {
        // Only positions two plies or more above the leaves are kept, and none of the root's or
        // its replies': below depth 4 there is nothing to keep.
        if (depth < 4) return;
        std::unique_ptr<PerftTable> first = newTable(std::min(homesLeft(), int64_t(FIRST_HOMES)), false);
        if (first) {
            setGrowAt(*first);
            table = first.get();
            tables.push_back(std::move(first));
            return;
        }
    }
    maxEntryCount = 0;
    std::printf("perft table of %d MB could not be allocated; counting without a table\n", hashSizeMb);
    std::fflush(stdout);
}

int64_t Perft::homesLeft() const { return int64_t(maxEntryCount) - entriesMade - (PerftTable::PLACES - 1); }

uint64_t Perft::tableBytes() const {
    uint64_t bytes = 0;
    for (const std::unique_ptr<PerftTable>& t : tables) bytes += t->bytes;
    return bytes;
}

std::unique_ptr<PerftTable> Perft::newTable(int64_t homeCount, bool grown) {
    const int64_t entries = homeCount + PerftTable::PLACES - 1;
    const uint64_t bytes = uint64_t(entries) * uint64_t(1 + childDepth) * sizeof(uint64_t);
    if (homeCount <= 0 || entries > maxEntryCount - entriesMade || bytes > SIZE_MAX) return nullptr;
    // Zero-filled pages: zero is an empty entry. A grown table has about an eighth of its entries
    // taken once the old ones are moved in, spread all over it, so its pages are all had soon
    // anyway: they are had at once, by the one thread that makes the table (workers that fault
    // pages of one table in at the same time wait on each other for the system's page-table
    // locks), and large where the system has them (fewer address-translation misses).
    auto made = std::make_unique<PerftTable>();
    made->words = static_cast<uint64_t*>(platform::allocateTable(size_t(bytes)));
    if (!made->words) return nullptr;
    // A slice at a time: a grown table is given up once no task is left to take. It would be
    // ready only after the last tasks, and they would wait for it (a large table takes tenths
    // of a second to be had).
    constexpr size_t SLICE = size_t(8) << 20;
    for (size_t at = 0; at < size_t(bytes); at += SLICE) {
        if (grown && nextTask.load(std::memory_order_relaxed) >= int32_t(tasks.size())) {
            platform::freeTable(made->words, size_t(bytes));
            return nullptr;
        }
        platform::touchTable(reinterpret_cast<char*>(made->words) + at, std::min(SLICE, size_t(bytes) - at));
    }
    made->homeCount = int32_t(homeCount);
    made->width = 1 + childDepth;
    made->bytes = size_t(bytes);
    entriesMade += entries;
    return made;
}

void Perft::grow() {
    bool idle = false;
    if (!growing.compare_exchange_strong(idle, true, std::memory_order_acquire)) return;
    // A grown table may have filled while the entries were being moved into it: it grows on.
    while (used.load(std::memory_order_relaxed) >= growAt.load(std::memory_order_relaxed) && growOnce()) {}
    growing.store(false, std::memory_order_release);
}

bool Perft::growOnce() {
    PerftTable* old = table.load(std::memory_order_relaxed);
    const int64_t homes = grownHomes(old->homeCount);
    std::unique_ptr<PerftTable> grown = homes > old->homeCount ? newTable(homes, true) : nullptr;
    if (!grown) {
        // No more memory to be had, or no more tasks to use it: the counting goes on with the
        // table it has.
        growAt.store(INT64_MAX, std::memory_order_relaxed);
        return false;
    }
    // The workers go on with the grown table at once: they store there, and look there first and
    // then in the old one, until all of the old one's entries have been moved.
    PerftTable* next = grown.get();
    tables.push_back(std::move(grown));
    previous.store(old, std::memory_order_release);
    setGrowAt(*next);
    used.store(0, std::memory_order_relaxed);
    table.store(next, std::memory_order_release);
    int64_t moved = 0;
    for (int32_t i = 0; i < old->homeCount + PerftTable::PLACES - 1; ++i) {
        const PerftEntry from{old->words + size_t(i) * size_t(old->width)};
        const uint64_t stored = from.key().load(std::memory_order_acquire);
        if (stored == 0) continue;
        bool took = false;
        const PerftEntry to = next->claim(~stored, took);
        if (!to.words) continue;  // its places belong to other keys
        // A worker may have stored counts of the key there already: the same counts.
        for (int d = 0; d < childDepth; ++d)
            if (const uint64_t count = from.counts(d).load(std::memory_order_relaxed))
                to.counts(d).store(count, std::memory_order_relaxed);
        moved += took;
    }
    used.fetch_add(moved, std::memory_order_relaxed);
    previous.store(nullptr, std::memory_order_release);
    // A worker that read the old table's address before may still look in it or write to it: it
    // is kept whole until the end (a third of the memory at most, as each table is four times
    // the one before), so all a key can find there is a count of its own or nothing. Giving its
    // pages back would let a late count land in an entry whose key had been wiped, for the next
    // key that takes the entry to read as its own.
    return true;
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
    legalTree = sideToMove == WHITE ? legal::applies<WHITE>(*this) : legal::applies<BLACK>(*this);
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
    // An en-passant right that no pawn can use changes nothing below: the position is kept under
    // the key it has without it, so that it meets the same position reached by other moves.
    const uint64_t lookupKey = keyWithPawnBesideEnPassant(*this, key);
    const bool kept = depth > 1 && perft->maxEntryCount;
    if (kept) {
        if (const PerftTable* table = perft->table.load(std::memory_order_acquire)) {
            PerftEntry entry = table->find(lookupKey);
            if (!entry.words) {
                // Entries not yet moved into a grown table are in the one before.
                if (const PerftTable* before = perft->previous.load(std::memory_order_acquire))
                    entry = before->find(lookupKey);
            }
            if (entry.words) {
                const uint64_t known = entry.counts(depth - 2).load(std::memory_order_relaxed);
                if (known) return known - 1;
            }
        }
    }
    constexpr int them = side ^ 1;
    // The last ply's moves are made where the generator finds them: no list to write and read.
    if (legalTree && depth == 1) return legal::countLeaves<side>(*this, key);
    openList();
    if (legalTree) {
        legal::generateWhereApplies<side>(*this, currentList(), key);
    } else if (generateAllT<side>(key)) {
        closeList();
        return 0;
    }
    // The list and each move are read into locals: a make writes bytes of the board, which the
    // compiler must otherwise assume may change the list or the move under it.
    const Move* const moves = currentList().moves;
    const Move* const movesEnd = moves + currentList().size;
    uint64_t sum = 0;
    if (depth == 1) {
        // Every leaf is made and taken back; only the call that would return 1 for it is saved.
        for (const Move* at = moves; at != movesEnd; ++at) {
            const Move m = *at;
            const uint64_t saved = key;
            makeMoveT<side>(m, key, false);
            ++sum;
            unmakeMoveT<side>(m, saved, key, false);
        }
    } else {
        for (const Move* at = moves; at != movesEnd; ++at) {
            const Move m = *at;
            const uint64_t saved = key;
            makeMoveT<side>(m, key, false);
            sum += countNode<them>(depth - 1, key);
            unmakeMoveT<side>(m, saved, key, false);
        }
    }
    closeList();
    if (kept) store(lookupKey, depth, sum);
    return sum;
}

void PerftWorker::store(uint64_t key, int depth, uint64_t count) {
    // The table it was looked up in may have grown since: the count goes into the current one.
    const PerftTable* table = perft->table.load(std::memory_order_acquire);
    if (!table) return;
    bool took = false;
    const PerftEntry entry = table->claim(key, took);
    // The key never changes once set, so a count stored under it always belongs to it.
    if (entry.words) entry.counts(depth - 2).store(PerftEntry::storedCount(count), std::memory_order_relaxed);
    // Told in batches, as all the workers share the count. A key that finds no free place is a
    // reason to look too: the count may have passed the mark while the table was being grown.
    takenUntold += took;
    if ((took || !entry.words) && ++storesUntold == 64) {
        const int64_t used = perft->used.fetch_add(takenUntold, std::memory_order_relaxed) + takenUntold;
        takenUntold = storesUntold = 0;
        if (used >= perft->growAt.load(std::memory_order_relaxed)) perft->grow();
    }
}

template uint64_t PerftWorker::countNode<WHITE>(int, uint64_t);
template uint64_t PerftWorker::countNode<BLACK>(int, uint64_t);
