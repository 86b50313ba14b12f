// The search driver: book lookup, iterative deepening with aspiration windows, info and bestmove.
// Its public operations are the command loop's whole way into the search.
#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "protocol/Thread.h"
#include "search/Search.h"
#include "search/TimeControl.h"

class OpenBook;

// Where "position" sets the board up from before it plays the moves.
enum class PositionStart { CURRENT, START_POSITION, FEN };

class IterativeDeeping : public Thread, public Search {
public:
    IterativeDeeping();
    ~IterativeDeeping() override;

    // Starts a search on a thread of its own; a search still running is stopped and waited for
    // first, and the board is shown outside UCI mode. Under "infinite" or "ponder" the bestmove
    // waits for stop (or ponderhit).
    void go(const SearchLimits& limits);
    // The same search on the calling thread; returns once the bestmove is printed.
    void think(const SearchLimits& limits);
    // Ends a running search, which prints its bestmove.
    void stop();
    // Ends a running search and returns once it has printed its bestmove.
    void stopAndWait();
    // The opponent played the expected move: the search goes on, now on the clock.
    void ponderhit();
    // The board for the next search. An illegal or malformed move word ends the program.
    void setPosition(PositionStart start, const std::string& fen, const std::vector<std::string>& moves);
    void newGame();

    // Options. Each waits for a running search to end before it changes anything.
    void setHashMb(int mb);
    void clearTable();
    void setNullMove(bool on);
    void setPonderEnabled(bool on);
    void setUseBook(bool use);
    bool isPonderEnabled() const { return ponderEnabled; }
    bool usesBook() const { return useBook; }
    bool hasBook() const { return openBook != nullptr; }

    // go and think start with this; then run does the search.
    void prepareSearch(const SearchLimits& limits);
    void run() override;

    // The score part of an "info" line: "cp " and centipawns, or "mate " and moves (negative when the
    // side to move is mated) for a king-capture score.
    static std::string scoreText(int score);

    // The windows of one iteration: the whole window at depth 1, then 50, 100 and 200 around the
    // previous score D and the whole window, each only while the latest result falls outside
    // (D - width + 1 .. D + width - 1). searchWindow(alpha, beta) runs one root search.
    template <class SearchWindow>
    static int aspirationSearch(int iteration, int previous, SearchWindow&& searchWindow) {
        if (iteration == 1) return searchWindow(-SCORE_INFINITE, SCORE_INFINITE);
        int m = 0;
        for (int width : {50, 100, 200}) {
            m = searchWindow(previous - width, previous + width);
            if (m > previous - width && m < previous + width) return m;
        }
        return searchWindow(-SCORE_INFINITE, SCORE_INFINITE);
    }

private:
    bool useBook = false;
    bool followBook = true;
    OpenBook* openBook = nullptr;
    bool ponderEnabled = true;
    int maxIterationDepth = MAX_ITERATION;
    // "go infinite": analysis, no book move, and the bestmove waits for "stop".
    bool analysing = false;
    // On a thread of its own a search may hold its bestmove; on the caller's it must not.
    bool mayHoldResult = false;

    // Guards the release of a held bestmove.
    std::mutex searchMutex;
    std::condition_variable released;
    bool stopRequested = false;

    // Prints the bestmove line once the search may answer.
    void answer(const std::string& line);
    // The best move found by the search, or the book's, or nothing: the bestmove line.
    std::string searchResult();
    std::string bookMove();
    // Every reason to stop iterating once `completed` iterations are done: a stop, the clock, or
    // the deepest iteration asked for.
    bool iterationsDone(int completed) const { return timeControl.stopped() || completed >= maxIterationDepth; }
    int rootSearch(int alpha, int beta, PvLine& line);
    // The number of legal moves of the side to move; the first in generation order in *first.
    int legalMoves(Move* first);
    bool isLegalRootMove(const Move& move);
    bool isLegalReply(const Move& move, const std::string& reply);
    // The text of the longest start of the line whose every move is legal where it is played,
    // ending with a move that mates; `count` gets its number of moves.
    std::string playableText(const PvLine& line, int& count);
};
