// The clock of one search: the budget rule, the ponder hit, the poll and the stop flag.
#pragma once

#include <atomic>
#include <cstdint>

#include "eval/Score.h"

// What one "go" asks for. The parser fills the clock words; the rest keep their defaults.
struct SearchLimits {
    int wtime = 200000, btime = 200000, winc = 0, binc = 0;
    bool hasMovetime = false;
    int movetime = 0;
    bool infinite = false;
    bool ponder = false;
    // The deepest iteration; "go depth" has no effect, only the benchmark and tests lower it.
    int maxDepth = MAX_ITERATION;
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
    // States of a search. The first iteration is never cut short: a stop that comes during it
    // takes effect when it ends, so that the answer is at least its best move.
    static constexpr int32_t STOPPED = 0, TIMED = 1, UNTIMED = 2, FIRST_ITERATION = 3, STOP_AFTER_FIRST = 4;

    std::atomic<int32_t> running{STOPPED};
    std::atomic<bool> pondering{false};
    std::atomic<int32_t> timeBudgetMs{0};
    std::atomic<int64_t> startTime{0};  // monotonic milliseconds

    // Milliseconds for a move from the mover's clock and increment and the opponent's clock.
    // Never more than half the mover's time, nothing when the clock is at or below zero.
    static int clockBudget(int time, int increment, int otherTime);
    // The budget after a ponder hit: two thirds of the one "go ponder" computed.
    static int ponderhitBudget(int lastBudget) { return lastBudget - lastBudget / 3; }
    // The budget a "go" gets; fromClocks tells whether the clock rule gave it.
    static int budgetFor(const SearchLimits& limits, bool whiteToMove, bool& fromClocks);

    // A search starts with the budget of its limits: no time check until switchToTimed; the time
    // counts from now. A budget from the clocks is kept for a ponder hit.
    void begin(const SearchLimits& limits, bool whiteToMove);
    // The first iteration has ended: a stop that came during it now takes effect.
    void firstIterationDone() {
        int32_t expected = FIRST_ITERATION;
        if (!running.compare_exchange_strong(expected, UNTIMED) && expected == STOP_AFTER_FIRST) running = STOPPED;
    }
    // After the second iteration the budget applies; a stop that came meanwhile stays.
    void switchToTimed() {
        int32_t expected = UNTIMED;
        running.compare_exchange_strong(expected, TIMED);
    }
    void stop() {
        pondering = false;
        timeBudgetMs = 0;
        int32_t current = running.load();
        while (!running.compare_exchange_weak(
            current, current == FIRST_ITERATION || current == STOP_AFTER_FIRST ? STOP_AFTER_FIRST : STOPPED)) {}
    }
    // The opponent played the expected move: two thirds of the last budget from the clocks,
    // counted from now.
    void ponderhit();
    // A new game has no budget from the clocks yet.
    void newGame() { lastClockBudget = 0; }
    bool stopped() const { return running.load(std::memory_order_relaxed) == STOPPED; }
    bool withinBudget() const;
    // The check of every 1024th node: reads the input of a search on the command thread, and ends
    // a timed search whose budget is spent, unless pondering.
    void poll() {
        if (inputWatch) inputWatch->check(false);
        int32_t current = running.load(std::memory_order_relaxed);
        if (current != TIMED) return;
        if (!pondering.load(std::memory_order_relaxed) && !withinBudget())
            running.compare_exchange_strong(current, STOPPED, std::memory_order_relaxed);
    }

    // Set while a search runs on the command thread; the searching thread's alone.
    InputWatch* inputWatch = nullptr;

private:
    // The budget of the last "go" on the clocks (0 before any); the command thread's alone.
    int lastClockBudget = 0;
};
