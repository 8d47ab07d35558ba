// The plotter's input ring as the modulation chains fill it: what fits, what is dropped, the
// wrap of the 8192-value ring, and a push from the audio thread that allocates nothing.

#include "core/modulation/Plotter.h"
#include "support/AllocationGuard.h"

#include <gtest/gtest.h>

#include <vector>

using namespace tovel;
using namespace velmora::test;

TEST (PlotterRing, HoldsOneValueLessThanItsCapacityAndWrapsInOrder)
{
    Plotter plotter;
    plotter.stopTimer();
    ASSERT_EQ (plotter.getCapacity(), 8192);

    std::vector<float> values (9000);

    for (size_t i = 0; i < values.size(); ++i)
        values[i] = (float) i;

    EXPECT_EQ (plotter.pushValues (values.data(), 9000), 8191) << "a full ring drops the rest";
    EXPECT_EQ (plotter.pushValues (values.data(), 1), 0);

    std::vector<float> out (8192);
    EXPECT_EQ (plotter.popValues (out.data(), 8000), 8000);
    EXPECT_EQ (plotter.pushValues (values.data() + 8191, 500), 500) << "the ring wraps";
    EXPECT_EQ (plotter.popValues (out.data(), 8192), 691);
    EXPECT_EQ (out[0], 8000.0f);
    EXPECT_EQ (out[690], 8690.0f);
    EXPECT_EQ (plotter.pushValues (nullptr, 4), 0);
}

TEST (PlotterRing, APushAllocatesNothing)
{
    if (! AllocationGuard::isSupported())
        GTEST_SKIP() << "no allocation hooks in sanitizer builds";

    Plotter plotter;
    plotter.stopTimer();
    std::vector<float> values (512, 0.25f);

    AllocationGuard guard;
    for (int i = 0; i < 20; ++i)
        plotter.pushValues (values.data(), 512);

    EXPECT_EQ (guard.getNumAllocations(), 0);
    EXPECT_EQ (guard.getNumLockWaits(), 0);
}
