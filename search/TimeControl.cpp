#include "search/TimeControl.h"

#include "platform/Platform.h"

int TimeControl::clockBudget(int time, int increment, int otherTime) {
    if (time <= 0) return 0;
    // In 64 bits no clock or increment can overflow the rule.
    const int64_t increment10 = int64_t(double(increment) * 0.1);
    int64_t budget = time / 40 + (int64_t(increment) - increment10);
    // Behind on the clock: spend less, down to nothing at about a third of the opponent's time.
    if (time < otherTime) {
        const double ratio = time * 100.0 / otherTime;
        budget -= int64_t((135.0 - ratio) * 0.01 * double(budget));
    }
    // The increment comes after the move: what is spent must be on the clock now.
    const int64_t cap = time / 2;
    return int(budget < cap ? budget : cap);
}

int TimeControl::budgetFor(const SearchLimits& limits, bool whiteToMove, bool& fromClocks) {
    fromClocks = false;
    if (limits.infinite) return UNLIMITED_MS;
    if (limits.hasMovetime) return limits.movetime;
    fromClocks = true;
    return whiteToMove ? clockBudget(limits.wtime, limits.winc, limits.btime)
                       : clockBudget(limits.btime, limits.binc, limits.wtime);
}

int TimeControl::timeLimitFor(const SearchLimits& limits, bool whiteToMove) {
    if (limits.infinite) return UNLIMITED_MS;
    const int limit = limits.hasMovetime ? limits.movetime : (whiteToMove ? limits.wtime : limits.btime) / 2;
    return limit > 0 ? limit : UNLIMITED_MS;
}

void TimeControl::begin(const SearchLimits& limits, bool whiteToMove) {
    bool fromClocks = false;
    const int budget = budgetFor(limits, whiteToMove, fromClocks);
    if (fromClocks) lastClockBudget = budget;
    timeLimitMs = timeLimitFor(limits, whiteToMove);
    depthCap = limits.maxDepth < 1 ? 1 : limits.maxDepth > MAX_ITERATION ? MAX_ITERATION : limits.maxDepth;
    startTime = platform::monotonicMs();
    timeBudgetMs = budget;
    pondering = limits.ponder;
    running = UNTIMED;
}

TimeControl::Next TimeControl::afterIteration(int depth) {
    int32_t state = running.load(std::memory_order_relaxed);
    if (state == STOPPED) return Next::CUT_SHORT;
    // From the second iteration's end on, the budget applies.
    if (depth >= 2 && state == UNTIMED && running.compare_exchange_strong(state, TIMED)) state = TIMED;
    if (depth >= depthCap || state == STOPPED) return Next::LAST;
    // A budget already spent would only cut the next iteration short.
    return !pondering.load(std::memory_order_relaxed) && timeIsUp(state) ? Next::LAST : Next::DEEPER;
}

void TimeControl::ponderhit() {
    if (!pondering.load()) return;
    startTime = platform::monotonicMs();
    timeBudgetMs = ponderhitBudget(lastClockBudget);
    pondering = false;
}

bool TimeControl::timeIsUp(int32_t state) const {
    const int64_t limit = state == TIMED ? timeBudgetMs.load(std::memory_order_relaxed) : timeLimitMs;
    return platform::monotonicMs() - startTime.load(std::memory_order_relaxed) >= limit;
}
