// The clock of one search: the budget rule, the ponder hit, the poll, the stop flag, and when the
// iterations end.
#pragma once

#include <atomic>
#include <climits>
#include <cstdint>

#include "eval/Score.h"
#include "platform/Platform.h"

// What one "go" asks for. The parser fills what the line says; the rest keep their defaults.
struct SearchLimits {
    int wtime = 200000, btime = 200000, winc = 0, binc = 0;
    // The moves to the next time control; 0 when not given, and the clock is spread over 40.
    int movesToGo = 0;
    bool hasMovetime = false;
    int movetime = 0;
    bool infinite = false;
    bool ponder = false;
    // The deepest iteration.
    int maxDepth = MAX_ITERATION;
    // The search ends once it has counted this many nodes; 0 for no limit.
    uint64_t maxNodes = 0;
    // The search ends once a mate in this many moves or fewer is proved; 0 for none.
    int mateMoves = 0;
    // A depth, node or mate limit given without a clock or a time: the limit alone ends the
    // search, however long it takes.
    bool untimed = false;
};

// Reads the commands that come while a search runs on the command thread itself (when no thread
// could be had for it): the search's polls call it.
class InputWatch {
public:
    // Takes the lines that have come, acting on those that end or change the search; with wait,
    // blocks until one comes.
    virtual void check(bool wait) = 0;

protected:
    ~InputWatch() = default;
};

class TimeControl {
public:
    // The budget of "go infinite": more than any search lasts.
    static constexpr int32_t UNLIMITED_MS = 2147483647;
    // States of a search. The first two iterations go on past the budget, so that a small or
    // negative one still gets a move of depth 2, but not past the time limit of the move. In the
    // first, a stop waits for its end, up to a grace: depth 1 is nearly always over in well under
    // a millisecond, and its move is far better than that of a cut one.
    static constexpr int32_t STOPPED = 0, TIMED = 1, UNTIMED = 2, FIRST = 3;
    // How long the first iteration may go on after a stop has come.
    static constexpr int STOP_GRACE_MS = 50;
    // What a clock at or below 1 ms, or a fixed time at or below 0, can spare: the move is late
    // already, and these few milliseconds still get depth 1 on ordinary positions.
    static constexpr int NO_TIME_LIMIT_MS = 10;

    // What follows an iteration that has returned.
    enum class Next {
        CUT_SHORT,  // a stop or the clock ended it before its end
        LAST,       // it stands, and no deeper one follows
        DEEPER,     // it stands, and the next one starts
    };

    std::atomic<int32_t> running{STOPPED};
    std::atomic<bool> pondering{false};
    std::atomic<int32_t> timeBudgetMs{0};
    std::atomic<int64_t> startTime{0};  // monotonic milliseconds
    // When the first stop of this search came, or NO_STOP.
    static constexpr int64_t NO_STOP = INT64_MIN;
    std::atomic<int64_t> stopTime{NO_STOP};

    // Milliseconds for a move from the mover's clock and increment and the opponent's clock,
    // the clock spread over the moves to go (40 when not known). Never more than half the
    // mover's time, nothing when the clock is at or below zero.
    static int clockBudget(int time, int increment, int otherTime, int movesToGo = 0);
    // The budget after a ponder hit: two thirds of the one "go ponder" computed.
    static int ponderhitBudget(int lastBudget) { return lastBudget - lastBudget / 3; }
    // The budget a "go" gets; fromClocks tells whether the clock rule gave it.
    static int budgetFor(const SearchLimits& limits, bool whiteToMove, bool& fromClocks);
    // The time no iteration runs past: the fixed time, or half the mover's clock, as the budget
    // never asks for more; a few milliseconds when there is no time at all.
    static int timeLimitFor(const SearchLimits& limits, bool whiteToMove);

    // A search starts with the limits of its "go"; the time counts from now. A budget from the
    // clocks is kept for a ponder hit.
    void begin(const SearchLimits& limits, bool whiteToMove);
    // Every reason to end a search, taken once an iteration of this depth, which counted
    // `nodes`, has returned: a stop, the clock (the time limit from the start, the budget from
    // the third iteration on, neither while pondering), the nodes asked for, and the deepest
    // iteration asked for.
    Next afterIteration(int depth, uint64_t nodes = 0);
    // Is a mate proved in this many moves one the "go" asked for, which ends the search?
    bool mateIsEnough(int moves) const { return mateLimit > 0 && moves <= mateLimit; }
    // Ends the search at once, or in the first iteration at its end or after the grace.
    void stop();
    // The opponent played the expected move: two thirds of the last budget from the clocks,
    // counted from now. Only a ponder search takes it; any other goes on as it was.
    void ponderhit();
    // A new game has no budget from the clocks yet.
    void newGame() { lastClockBudget = 0; }
    bool stopped() const { return running.load(std::memory_order_relaxed) == STOPPED; }
    // Must the work between iterations (a mate proof) end: has a stop come, or the move's time
    // limit passed? Reads the input of a search on the command thread first.
    bool mustEnd() {
        if (inputWatch) inputWatch->check(false);
        return stopTime.load(std::memory_order_relaxed) != NO_STOP ||
               (!pondering.load(std::memory_order_relaxed) &&
                platform::monotonicMs() - startTime.load(std::memory_order_relaxed) >= timeLimitMs);
    }
    // The check of every 1024th node, with the nodes the current iteration has counted: reads the
    // input of a search on the command thread, and ends a search whose time or nodes are spent,
    // unless pondering. The nodes end it as a stop would.
    void poll(uint64_t iterationNodes = 0) {
        // Up into the command loop: Uci is the InputWatch, so the search reads the lines that come.
        if (inputWatch) inputWatch->check(false);
        int32_t current = running.load(std::memory_order_relaxed);
        if (current == STOPPED) return;
        if (nodeLimit > 0 && counted + iterationNodes >= nodeLimit && !pondering.load(std::memory_order_relaxed))
            endAsStopped(current);
        else if (timeIsUp(current))
            running.compare_exchange_strong(current, STOPPED, std::memory_order_relaxed);
    }

    // Set while a search runs on the command thread; the searching thread's alone.
    InputWatch* inputWatch = nullptr;

private:
    // The budget of the last "go" on the clocks (0 before any); the command thread's alone.
    int lastClockBudget = 0;
    // Set by begin, before the search starts.
    int timeLimitMs = UNLIMITED_MS;
    int depthCap = MAX_ITERATION;
    uint64_t nodeLimit = 0;
    int mateLimit = 0;
    // The nodes of the iterations that have returned; the searching thread's alone.
    uint64_t counted = 0;
    // What a stop does, from the searching thread: in the first iteration the grace begins.
    void endAsStopped(int32_t state);
    // Has the time of a search in this state run out? Pondering has no time to run out; the
    // grace after a stop runs out all the same.
    bool timeIsUp(int32_t state) const;
};
