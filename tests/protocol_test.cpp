// The time budget that "go" computes from the clocks.
#include <gtest/gtest.h>

#include "protocol/Uci.h"

namespace {

TEST(ClockBudget, FromTheClocksAndIncrements) {
    struct Case {
        int time, increment, otherTime, budget;
    } cases[] = {
        {200000, 0, 200000, 5000},  // go without parameters
        {60000, 1000, 60000, 2400},
        {30000, 0, 60000, 113},     // 750 less (135 - 50) % of it
        {60000, 0, 30000, 1500},    // ahead on the clock: no cut
        {10000, 0, 40000, -25},     // under 35 % of the opponent's time the budget goes negative
        {0, 0, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Uci::clockBudget(c.time, c.increment, c.otherTime), c.budget)
            << c.time << " " << c.increment << " " << c.otherTime;
    // After "go ponder" with these clocks, "ponderhit" leaves two thirds of the budget.
    const int last = Uci::clockBudget(60000, 1000, 60000);
    EXPECT_EQ(last - last / 3, 1600);
}

}  // namespace
