#include "search/TimeControl.h"

#include "platform/Platform.h"

int TimeControl::clockBudget(int time, int increment, int otherTime, int movesToGo) {
    if (time <= 0) return 0;
    // In 64 bits no clock or increment can overflow the rule.
    const int64_t increment10 = int64_t(double(increment) * 0.1);
    int64_t budget = time / (movesToGo > 0 ? movesToGo : 40) + (int64_t(increment) - increment10);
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
    if (limits.infinite || limits.untimed) return UNLIMITED_MS;
    if (limits.hasMovetime) return limits.movetime;
    fromClocks = true;
    return whiteToMove ? clockBudget(limits.wtime, limits.winc, limits.btime, limits.movesToGo)
                       : clockBudget(limits.btime, limits.binc, limits.wtime, limits.movesToGo);
}

int TimeControl::timeLimitFor(const SearchLimits& limits, bool whiteToMove) {
    if (limits.infinite || limits.untimed) return UNLIMITED_MS;
    if (limits.hasMovetime) return limits.movetime > 0 ? limits.movetime : NO_TIME_LIMIT_MS;
    const int clock = whiteToMove ? limits.wtime : limits.btime;
    return clock > 1 ? clock / 2 : NO_TIME_LIMIT_MS;
}

void TimeControl::begin(const SearchLimits& limits, bool whiteToMove) {
    bool fromClocks = false;
    const int budget = budgetFor(limits, whiteToMove, fromClocks);
    if (fromClocks) lastClockBudget = budget;
    timeLimitMs = timeLimitFor(limits, whiteToMove);
    depthCap = limits.maxDepth < 1 ? 1 : limits.maxDepth > MAX_ITERATION ? MAX_ITERATION : limits.maxDepth;
    nodeLimit = limits.maxNodes;
    mateLimit = limits.mateMoves;
    counted = 0;
    startTime = platform::monotonicMs();
    timeBudgetMs = budget;
    pondering = limits.ponder;
    stopTime = NO_STOP;
    running = FIRST;
}

void TimeControl::stop() {
    pondering = false;
    timeBudgetMs = 0;
    // The grace counts from the first stop; a second one does not lengthen it.
    int64_t none = NO_STOP;
    stopTime.compare_exchange_strong(none, platform::monotonicMs());
    // The first iteration reads stopTime when it ends; it cannot be missed, as the search writes
    // running before it reads stopTime, and this reads running after writing it.
    int32_t state = running.load();
    while (state != STOPPED && state != FIRST && !running.compare_exchange_weak(state, STOPPED)) {}
}

void TimeControl::endAsStopped(int32_t state) {
    int64_t none = NO_STOP;
    stopTime.compare_exchange_strong(none, platform::monotonicMs());
    if (state != FIRST) running.compare_exchange_strong(state, STOPPED);
}

TimeControl::Next TimeControl::afterIteration(int depth, uint64_t nodes) {
    counted += nodes;
    int32_t state = running.load();
    if (state == STOPPED) return Next::CUT_SHORT;
    if (state == FIRST) {
        // From here a stop acts at once; one that came during the first iteration ends the
        // search with it.
        state = UNTIMED;
        running.store(state);
        if (stopTime.load() != NO_STOP) return Next::LAST;
    }
    // From the second iteration's end on, the budget applies.
    if (depth >= 2 && state == UNTIMED && running.compare_exchange_strong(state, TIMED)) state = TIMED;
    if (depth >= depthCap || state == STOPPED || (nodeLimit > 0 && counted >= nodeLimit)) return Next::LAST;
    // A budget already spent would only cut the next iteration short.
    return timeIsUp(state) ? Next::LAST : Next::DEEPER;
}

void TimeControl::ponderhit() {
    if (!pondering.load()) return;
    startTime = platform::monotonicMs();
    timeBudgetMs = ponderhitBudget(lastClockBudget);
    pondering = false;
}

bool TimeControl::timeIsUp(int32_t state) const {
    const int64_t now = platform::monotonicMs();
    if (state == FIRST) {
        const int64_t stoppedAt = stopTime.load(std::memory_order_relaxed);
        if (stoppedAt != NO_STOP && now - stoppedAt >= STOP_GRACE_MS) return true;
    }
    if (pondering.load(std::memory_order_relaxed)) return false;
    const int64_t limit = state == TIMED ? timeBudgetMs.load(std::memory_order_relaxed) : timeLimitMs;
    return now - startTime.load(std::memory_order_relaxed) >= limit;
}
