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

TEST(SearchClock, UntimedUntilSwitchedThenStopsOnTheBudget) {
    TimeControl clock;
    clock.begin(movetimeLimits(0), true);
    clock.poll();
    clock.firstIterationDone();
    clock.poll();
    EXPECT_FALSE(clock.stopped());  // the first iterations are never cut
    clock.switchToTimed();
    clock.poll();
    EXPECT_TRUE(clock.stopped());

    clock.begin(movetimeLimits(0, true), true);
    clock.firstIterationDone();
    clock.switchToTimed();
    clock.poll();
    EXPECT_FALSE(clock.stopped());  // pondering runs on whatever the clock says
    clock.ponderhit();              // no budget from the clocks yet: nothing left
    clock.poll();
    EXPECT_TRUE(clock.stopped());

    // A stop before the switch stays a stop.
    clock.begin(movetimeLimits(1000000), true);
    clock.firstIterationDone();
    clock.stop();
    clock.switchToTimed();
    clock.poll();
    EXPECT_TRUE(clock.stopped());
    EXPECT_FALSE(clock.pondering.load());

    // A stop during the first iteration takes effect when it ends, however often it comes.
    clock.begin(movetimeLimits(1000000), true);
    clock.stop();
    clock.stop();
    EXPECT_FALSE(clock.stopped());
    clock.firstIterationDone();
    EXPECT_TRUE(clock.stopped());
    clock.switchToTimed();
    EXPECT_TRUE(clock.stopped());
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

}  // namespace
