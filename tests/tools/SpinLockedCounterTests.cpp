/*
 * Checks counting, wrapping and resetting of SpinLockedCounter, at the end with a second thread
 * that resets it meanwhile.
 */
#include "tools/SpinLockedCounter.h"
#include <gtest/gtest.h>

#include <thread>

using namespace tovel;

//==============================================================================
TEST (DisplayCounter, ResetAndTick)
{
    SpinLockedCounter counter;
    counter.reset (5);

    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (counter.tick());

    // With a limit of 5 the fifth tick returns true and takes the position back to 0.
    EXPECT_TRUE (counter.tick());
    EXPECT_EQ (counter.getPosition(), 0);

    // Moves the position off zero, so the reset has something to undo.
    counter.tick();
    counter.tick();
    counter.reset (10);
    EXPECT_EQ (counter.getPosition(), 0);
    EXPECT_EQ (counter.getLimit(), 10);

    // Ticks and resets from two threads keep the position within the limit.
    std::thread other ([&counter] {
        for (int i = 0; i < 10000; ++i)
            counter.reset (4096); });

    for (int i = 0; i < 10000; ++i)
        counter.tick();

    other.join();
    EXPECT_LE (counter.getPosition(), counter.getLimit());
}
