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

class TimeControl {
public:
    // The budget of "go infinite": more than any search lasts.
    static constexpr int32_t UNLIMITED_MS = 2147483647;

    // 2: searching, time not checked yet; 1: searching on the clock; 0: stopped.
    std::atomic<int32_t> running{0};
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
    // After the second iteration the budget applies; a stop that came meanwhile stays.
    void switchToTimed() {
        int32_t expected = 2;
        running.compare_exchange_strong(expected, 1);
    }
    void stop() {
        pondering = false;
        running = 0;
        timeBudgetMs = 0;
    }
    // The opponent played the expected move: two thirds of the last budget from the clocks,
    // counted from now.
    void ponderhit();
    bool stopped() const { return running.load(std::memory_order_relaxed) == 0; }
    bool withinBudget() const;
    // The check of every 1024th node: ends a timed search whose budget is spent, unless pondering.
    void poll() {
        int32_t current = running.load(std::memory_order_relaxed);
        if (current != 1) return;
        if (!pondering.load(std::memory_order_relaxed) && !withinBudget())
            running.compare_exchange_strong(current, 0, std::memory_order_relaxed);
    }

private:
    // The budget of the last "go" on the clocks (0 before any); the command thread's alone.
    int lastClockBudget = 0;
};
