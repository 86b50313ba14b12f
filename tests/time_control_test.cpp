// The time budget that "go" computes from the clocks, and the clock of a running search.
#include <gtest/gtest.h>

#include <sstream>

#include "TestSupport.h"
#include "protocol/Uci.h"
#include "search/TimeControl.h"

namespace {

TEST(ClockBudget, FromTheClocksAndIncrements) {
    struct Case {
        int time, increment, otherTime, budget;
    } cases[] = {
        {200000, 0, 200000, 5000},  // go without parameters
        {60000, 1000, 60000, 2400},
        {30000, 0, 60000, 113},   // 750 less (135 - 50) % of it
        {60000, 0, 30000, 1500},  // ahead on the clock: no cut
        {10000, 0, 40000, -25},   // under 35 % of the opponent's time the budget goes negative
        {0, 0, 0, 0},
        // A clock at or below zero: nothing to spend, whatever else the line says.
        {-40, 0, 0, 0},
        {-5, 0, 0, 0},
        {-2147483647 - 1, 2147483647, -2147483647 - 1, 0},
        {0, 5000, 60000, 0},
        // The increment is added after the move: never more than half of what is on the clock.
        {1000, 2000, 1000, 500},
        {100, 10000, 100, 50},
        {2147483647, 2147483647, 2147483647, 1073741823},
        {2147483647, 0, 1, 53687091},
        {1, 0, 2147483647, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(TimeControl::clockBudget(c.time, c.increment, c.otherTime), c.budget)
            << c.time << " " << c.increment << " " << c.otherTime;
    // The moves to the next control share the clock; the cut when behind and the cap stay.
    struct ToGo {
        int time, increment, otherTime, movesToGo, budget;
    } controls[] = {
        {60000, 0, 60000, 40, 1500}, {60000, 0, 60000, 1, 30000}, {60000, 1000, 60000, 10, 6900},
        {60000, 0, 60000, 0, 1500},  {60000, 0, 60000, 80, 750},  {30000, 0, 60000, 20, 225},
        {1000, 500, 1000, 1, 500},
    };
    for (const ToGo& c : controls)
        EXPECT_EQ(TimeControl::clockBudget(c.time, c.increment, c.otherTime, c.movesToGo), c.budget)
            << c.time << " " << c.increment << " " << c.otherTime << " " << c.movesToGo;
}

// What the words after "go" ask for: a depth, node or mate limit alone searches until it is
// reached; with a clock or a time, the first limit reached ends the search.
TEST(ClockBudget, WhatAGoLineSays) {
    struct Case {
        const char* words;
        int maxDepth;
        uint64_t maxNodes;
        int mateMoves, movesToGo;
        bool untimed, infinite;
    } cases[] = {
        {"", MAX_ITERATION, 0, 0, 0, false, false},
        {"depth 2", 2, 0, 0, 0, true, false},
        {"DEPTH 7 wtime 1000 btime 1000", 7, 0, 0, 0, false, false},
        {"depth 100", MAX_ITERATION, 0, 0, 0, true, false},
        {"nodes 5000", MAX_ITERATION, 5000, 0, 0, true, false},
        {"nodes 10000000000", MAX_ITERATION, 10000000000ULL, 0, 0, true, false},
        {"nodes 5000 movetime 100", MAX_ITERATION, 5000, 0, 0, false, false},
        {"mate 3", MAX_ITERATION, 0, 3, 0, true, false},
        {"mate 3 infinite", MAX_ITERATION, 0, 3, 0, false, true},
        {"movestogo 12 wtime 60000 btime 60000", MAX_ITERATION, 0, 0, 12, false, false},
        {"depth 0 nodes -4", MAX_ITERATION, 0, 0, 0, false, false},  // no limit at all
        {"winc 100 depth 3", 3, 0, 0, 0, true, false},               // an increment is no clock
        {"searchmoves e2e4 d2d4 depth 4", 4, 0, 0, 0, true, false},
        {"depth x nodes 10", MAX_ITERATION, 0, 0, 0, false, false},  // reading stops at the word
    };
    for (const Case& c : cases) {
        std::istringstream words(c.words);
        const SearchLimits limits = readGoLimits(words);
        EXPECT_EQ(limits.maxDepth, c.maxDepth) << c.words;
        EXPECT_EQ(limits.maxNodes, c.maxNodes) << c.words;
        EXPECT_EQ(limits.mateMoves, c.mateMoves) << c.words;
        EXPECT_EQ(limits.movesToGo, c.movesToGo) << c.words;
        EXPECT_EQ(limits.untimed, c.untimed) << c.words;
        EXPECT_EQ(limits.infinite, c.infinite) << c.words;
    }
    std::istringstream untimed("depth 2");
    bool fromClocks = true;
    EXPECT_EQ(TimeControl::budgetFor(readGoLimits(untimed), true, fromClocks), TimeControl::UNLIMITED_MS);
    EXPECT_FALSE(fromClocks);
}

TEST(ClockBudget, WhatAGoAsksFor) {
    struct Case {
        SearchLimits limits;
        bool white;
        int budget;
        bool fromClocks;
    };
    SearchLimits none, clocks, movetime, infinite;
    clocks.wtime = 30000;
    clocks.btime = 60000;
    movetime.hasMovetime = true;
    movetime.movetime = 1000;
    movetime.wtime = 5000;
    infinite.infinite = true;
    const Case cases[] = {
        {none, true, 5000, true},
        {clocks, true, 113, true},
        {clocks, false, 1500, true},
        {movetime, true, 1000, false},
        {infinite, false, 2147483647, false},
    };
    for (const Case& c : cases) {
        bool fromClocks = !c.fromClocks;
        EXPECT_EQ(TimeControl::budgetFor(c.limits, c.white, fromClocks), c.budget);
        EXPECT_EQ(fromClocks, c.fromClocks);
    }
}

TEST(ClockBudget, TheTimeLimitOfAMove) {
    struct Case {
        const char* name;
        SearchLimits limits;
        bool white;
        int limit;
    };
    auto clocks = [](int wtime, int btime, int winc = 0) {
        SearchLimits limits;
        limits.wtime = wtime;
        limits.btime = btime;
        limits.winc = winc;
        return limits;
    };
    SearchLimits infinite;
    infinite.infinite = true;
    const int none = TimeControl::NO_TIME_LIMIT_MS;
    const Case cases[] = {
        {"half the mover's clock", clocks(1000, 30000), true, 500},
        {"black's clock", clocks(1000, 30000), false, 15000},
        {"a fixed time", movetimeLimits(300), true, 300},
        {"two milliseconds", clocks(2, 1000), true, 1},
        // No time at all: a few milliseconds, not no limit at all.
        {"a clock of 1 ms", clocks(1, 1000), true, none},
        {"1 ms and an increment to come", clocks(1, 1000, 100), true, none},
        {"an empty clock", clocks(0, 1000), true, none},
        {"a clock below zero", clocks(-5, 1000), true, none},
        {"a fixed time of 0", movetimeLimits(0), true, none},
        {"a fixed time below 0", movetimeLimits(-20), true, none},
        {"analysis", infinite, true, TimeControl::UNLIMITED_MS},
    };
    for (const Case& c : cases) EXPECT_EQ(TimeControl::timeLimitFor(c.limits, c.white), c.limit) << c.name;
}

// The clock of a search seen as time passes: the start is moved back instead of waiting.
void pass(TimeControl& clock, int ms) { clock.startTime = clock.startTime.load() - ms; }

using Next = TimeControl::Next;

TEST(SearchClock, TheTimeLimitFromTheStartTheBudgetFromTheThirdIteration) {
    SearchLimits clocks;
    clocks.wtime = clocks.btime = 1000;  // a budget of 25 ms, a limit of 500
    TimeControl clock;
    clock.begin(clocks, true);
    pass(clock, 100);
    clock.poll();
    EXPECT_FALSE(clock.stopped());  // the first iterations run past the budget
    EXPECT_EQ(clock.afterIteration(1), Next::DEEPER);
    pass(clock, 400);
    clock.poll();
    EXPECT_TRUE(clock.stopped());  // not past the limit
    EXPECT_EQ(clock.afterIteration(1), Next::CUT_SHORT);

    clock.begin(clocks, true);
    EXPECT_EQ(clock.afterIteration(1), Next::DEEPER);
    EXPECT_EQ(clock.afterIteration(2), Next::DEEPER);
    clock.poll();
    EXPECT_FALSE(clock.stopped());
    pass(clock, 30);
    clock.poll();
    EXPECT_TRUE(clock.stopped());
    EXPECT_EQ(clock.afterIteration(3), Next::CUT_SHORT);

    // A spent budget ends the search after the iteration, without starting another.
    clock.begin(clocks, true);
    EXPECT_EQ(clock.afterIteration(1), Next::DEEPER);
    pass(clock, 30);
    EXPECT_EQ(clock.afterIteration(2), Next::LAST);

    // No time at all: the first two iterations, as long as they keep to a few milliseconds.
    clock.begin(movetimeLimits(0), true);
    clock.poll();
    EXPECT_EQ(clock.afterIteration(1), Next::DEEPER);
    EXPECT_EQ(clock.afterIteration(2), Next::LAST);
    clock.begin(movetimeLimits(0), true);
    pass(clock, TimeControl::NO_TIME_LIMIT_MS);
    clock.poll();
    EXPECT_TRUE(clock.stopped());
    EXPECT_EQ(clock.afterIteration(1), Next::CUT_SHORT);

    // Pondering runs on whatever the clock says, until the ponder hit.
    TimeControl ponder;
    ponder.begin(movetimeLimits(0, true), true);
    pass(ponder, 1000000);
    ponder.poll();
    EXPECT_EQ(ponder.afterIteration(1), Next::DEEPER);
    EXPECT_EQ(ponder.afterIteration(2), Next::DEEPER);
    ponder.poll();
    EXPECT_FALSE(ponder.stopped());
    ponder.ponderhit();  // no budget from the clocks yet: nothing left
    ponder.poll();
    EXPECT_TRUE(ponder.stopped());
}

// The stop's time seen as time passes.
void passSinceStop(TimeControl& clock, int ms) { clock.stopTime = clock.stopTime.load() - ms; }

// In the first iteration a stop waits for the iteration's end, up to a grace; from its end on, it
// acts at once. Either way it stays.
TEST(SearchClock, AStopEndsTheFirstIterationAtItsEndOrAfterTheGrace) {
    TimeControl clock;
    clock.begin(movetimeLimits(1000000, true), true);
    clock.stop();
    EXPECT_FALSE(clock.pondering.load());
    clock.poll();
    EXPECT_FALSE(clock.stopped());
    EXPECT_EQ(clock.afterIteration(1), Next::LAST);  // depth 1 stands, and is the answer

    clock.begin(movetimeLimits(1000000), true);
    clock.stop();
    passSinceStop(clock, TimeControl::STOP_GRACE_MS - 1);
    clock.poll();
    EXPECT_FALSE(clock.stopped());
    passSinceStop(clock, 1);
    clock.stop();  // a second stop does not lengthen the grace
    clock.poll();
    EXPECT_TRUE(clock.stopped());
    EXPECT_EQ(clock.afterIteration(1), Next::CUT_SHORT);

    for (int iterations : {1, 2, 5}) {
        clock.begin(movetimeLimits(1000000, true), true);
        for (int depth = 1; depth <= iterations; ++depth) EXPECT_EQ(clock.afterIteration(depth), Next::DEEPER);
        clock.stop();
        EXPECT_TRUE(clock.stopped()) << iterations;
        EXPECT_FALSE(clock.pondering.load());
        clock.poll();
        EXPECT_EQ(clock.afterIteration(iterations + 1), Next::CUT_SHORT) << iterations;
        EXPECT_TRUE(clock.stopped());
    }
}

// A node limit acts as a stop at the poll that reaches it, counting the iterations before; in the
// first iteration that means at its end.
TEST(SearchClock, TheNodesAskedFor) {
    SearchLimits limits;
    limits.untimed = true;
    limits.maxNodes = 5000;
    TimeControl clock;
    clock.begin(limits, true);
    clock.poll(4999);
    EXPECT_EQ(clock.stopTime.load(), TimeControl::NO_STOP);
    clock.poll(5000);
    EXPECT_FALSE(clock.stopped());
    EXPECT_EQ(clock.afterIteration(1, 5200), Next::LAST);

    clock.begin(limits, true);
    EXPECT_EQ(clock.afterIteration(1, 3000), Next::DEEPER);
    clock.poll(1999);
    EXPECT_FALSE(clock.stopped());
    clock.poll(2000);
    EXPECT_TRUE(clock.stopped());
    EXPECT_EQ(clock.afterIteration(2, 2100), Next::CUT_SHORT);

    // An iteration that ends on the limit is the last.
    clock.begin(limits, true);
    EXPECT_EQ(clock.afterIteration(1, 1000), Next::DEEPER);
    EXPECT_EQ(clock.afterIteration(2, 4000), Next::LAST);

    // Pondering goes on past it, until the ponder hit.
    limits.ponder = true;
    clock.begin(limits, true);
    EXPECT_EQ(clock.afterIteration(1, 1000), Next::DEEPER);
    clock.poll(9000);
    EXPECT_FALSE(clock.stopped());
    clock.ponderhit();
    clock.poll(9000);
    EXPECT_TRUE(clock.stopped());
}

TEST(SearchClock, TheMateAskedFor) {
    SearchLimits limits;
    limits.mateMoves = 3;
    TimeControl clock;
    clock.begin(limits, true);
    EXPECT_TRUE(clock.mateIsEnough(1));
    EXPECT_TRUE(clock.mateIsEnough(3));
    EXPECT_FALSE(clock.mateIsEnough(4));
    clock.begin(SearchLimits{}, true);
    EXPECT_FALSE(clock.mateIsEnough(1));
}

TEST(SearchClock, TheDeepestIterationAskedFor) {
    struct Case {
        int maxDepth, last;
    } cases[] = {{3, 3}, {1, 1}, {0, 1}, {-7, 1}, {61, 61}, {100, 61}};
    for (const Case& c : cases) {
        SearchLimits limits;
        limits.infinite = true;
        limits.maxDepth = c.maxDepth;
        TimeControl clock;
        clock.begin(limits, true);
        int depth = 1;
        while (clock.afterIteration(depth) == Next::DEEPER) ++depth;
        EXPECT_EQ(depth, c.last) << c.maxDepth;
        EXPECT_FALSE(clock.stopped());
    }
}

TEST(SearchClock, PonderhitTakesTwoThirdsOfTheLastBudgetFromTheClocks) {
    TimeControl clock;
    SearchLimits ponder;
    ponder.wtime = ponder.btime = 60000;
    ponder.winc = ponder.binc = 1000;
    ponder.ponder = true;
    clock.begin(ponder, true);
    EXPECT_EQ(clock.timeBudgetMs.load(), 2400);
    clock.ponderhit();
    EXPECT_EQ(clock.timeBudgetMs.load(), 1600);
    EXPECT_FALSE(clock.pondering.load());
    // A fixed time is no budget from the clocks: the ponder hit still takes the last one's share.
    clock.begin(movetimeLimits(50, true), true);
    clock.ponderhit();
    EXPECT_EQ(clock.timeBudgetMs.load(), 1600);
}

// A ponderhit that comes to a search that is not pondering, analysis above all, changes nothing.
TEST(SearchClock, PonderhitActsOnlyOnAPonderSearch) {
    SearchLimits clocks, analysis;
    clocks.wtime = clocks.btime = 60000;
    analysis.infinite = true;
    TimeControl clock;
    clock.begin(clocks, true);
    for (const SearchLimits& limits : {analysis, clocks}) {
        clock.begin(limits, true);
        clock.afterIteration(1);
        clock.afterIteration(2);
        const int budget = clock.timeBudgetMs.load();
        const int64_t start = clock.startTime.load();
        clock.ponderhit();
        EXPECT_EQ(clock.timeBudgetMs.load(), budget);
        EXPECT_EQ(clock.startTime.load(), start);
        clock.poll();
        EXPECT_FALSE(clock.stopped());
    }
    // Nor does one after the ponder search was stopped.
    SearchLimits ponder = clocks;
    ponder.ponder = true;
    clock.begin(ponder, true);
    clock.stop();
    clock.ponderhit();
    EXPECT_EQ(clock.timeBudgetMs.load(), 0);
    EXPECT_FALSE(clock.pondering.load());
}

}  // namespace
