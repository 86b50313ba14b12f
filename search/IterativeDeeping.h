// The search driver: book lookup, iterative deepening with aspiration windows, info and bestmove.
#pragma once

#include <atomic>
#include <string>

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

    // The deepest iteration run() goes to (61 at most); lowered only by tests, for a fixed-depth search.
    int32_t maxIterationDepth = 61;

    IterativeDeeping();
    ~IterativeDeeping() override;
    void run() override;
    void setUseBook(bool use);

    // The score part of an "info" line: "cp " and centipawns, or "mate " and moves (negative when the
    // side to move is mated) for a king-capture score.
    static std::string scoreText(int score);

    // The windows of one iteration: the whole window at depth 1, then 50, 100 and 200 around the
    // previous score D and the whole window, each only while the latest result falls outside
    // (D - width + 1 .. D + width - 1). searchWindow(alpha, beta) runs one root search.
    template <class SearchWindow>
    static int aspirationSearch(int iteration, int previous, SearchWindow&& searchWindow) {
        if (iteration == 1) return searchWindow(-32000, 32000);
        int m = 0;
        for (int width : {50, 100, 200}) {
            m = searchWindow(previous - width, previous + width);
            if (m > previous - width && m < previous + width) return m;
        }
        return searchWindow(-32000, 32000);
    }

private:
    int rootSearch(int alpha, int beta, PvLine& line, int rootEnPassant);
    // Legal moves of the side to move (all, or those whose text is *text); the first one in *first.
    int legalMoves(Move* first, const std::string* text);
    bool isLegalRootMove(const Move& move);
    bool isLegalReply(const Move& move, const std::string& reply);
};
