// The time budget that "go" computes from the clocks, and the clock of a running search.
#include <gtest/gtest.h>

#include "TestSupport.h"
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
    SearchLimits clocks, movetime, noTime, noClock, infinite;
    clocks.wtime = 1000;
    clocks.btime = 30000;
    movetime.hasMovetime = true;
    movetime.movetime = 300;
    noTime.hasMovetime = true;
    noClock.wtime = -5;
    infinite.infinite = true;
    EXPECT_EQ(TimeControl::timeLimitFor(clocks, true), 500);
    EXPECT_EQ(TimeControl::timeLimitFor(clocks, false), 15000);
    EXPECT_EQ(TimeControl::timeLimitFor(movetime, true), 300);
    // Nothing to keep: no limit, and so the shortest search of two iterations.
    for (const SearchLimits& none : {noTime, noClock, infinite})
        EXPECT_EQ(TimeControl::timeLimitFor(none, true), TimeControl::UNLIMITED_MS);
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

    // No time at all: two iterations, however long they take.
    clock.begin(movetimeLimits(0), true);
    pass(clock, 1000000);
    clock.poll();
    EXPECT_EQ(clock.afterIteration(1), Next::DEEPER);
    EXPECT_EQ(clock.afterIteration(2), Next::LAST);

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

TEST(SearchClock, AStopActsAtOnceAndStays) {
    TimeControl clock;
    for (int iterations : {0, 1, 2, 5}) {
        clock.begin(movetimeLimits(1000000, true), true);
        for (int depth = 1; depth <= iterations; ++depth) EXPECT_EQ(clock.afterIteration(depth), Next::DEEPER);
        clock.stop();
        clock.stop();
        EXPECT_TRUE(clock.stopped()) << iterations;
        EXPECT_FALSE(clock.pondering.load());
        clock.poll();
        EXPECT_EQ(clock.afterIteration(iterations + 1), Next::CUT_SHORT) << iterations;
        EXPECT_TRUE(clock.stopped());
    }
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
