// The search driver: book lookup, iterative deepening with aspiration windows, info and bestmove.
#pragma once

#include <atomic>

#include "protocol/Platform.h"
#include "protocol/Thread.h"
#include "search/Search.h"

class OpenBook;

class IterativeDeeping : public Thread, public Search {
public:
    bool useBook = false;
    platform::Mutex searchMutex;
    bool followBook = true;
    OpenBook* openBook = nullptr;
    bool ponderEnabled = true;
    // Searches started and not yet finished; the command thread waits on it before it changes
    // anything a search reads, and before the driver is destroyed.
    std::atomic<int32_t> pendingSearches{0};
    // Bumped by every stop; a search whose "go" saw an older value was stopped before it began.
    std::atomic<uint32_t> stopRequests{0};
    std::atomic<uint32_t> goTicket{0};

    IterativeDeeping();
    ~IterativeDeeping() override;
    void run() override;
    void setUseBook(bool use);
};
