#include "tv_modules/dsp/MultithreadedConvolver.h"
#include "tv_modules/nodes/FilterNodeBase.h"
#include <gtest/gtest.h>

#include <atomic>

using namespace tovel;

//==============================================================================
template <class SubType>
struct FilterModeTest : public ::testing::Test
{
};

using FilterSubTypesUnderTest = ::testing::Types<PhaseAllpassSubType, RingmodFilterSubType, SimpleOnePoleSubType, StateVariableFilterSubType>;
TYPED_TEST_SUITE (FilterModeTest, FilterSubTypesUnderTest);

TYPED_TEST (FilterModeTest, ModeParameterTruncatesAndMarksTheFilterDirtyOnChange)
{
    plexa::filters::FilterNodeBase<MultiChannelFilter<TypeParam>, 1> node;
    auto& filter = node.getFilter();

    EXPECT_EQ (node.getParameterNames(), juce::StringArray ({ "Frequency", "Q", "Gain", "Smoothing", "Mode" }));

    node.setParameter (decltype (node)::Mode, 2.9);
    EXPECT_EQ (filter.getType(), 2);
    EXPECT_TRUE (filter.isDirty());

    if constexpr (TypeParam::hasOwnType)
    {
        EXPECT_EQ (filter.getSubType().type, 2);
    }

    filter.clearDirtyFlag();
    node.setMode (2.2);
    EXPECT_FALSE (filter.isDirty()) << "the same mode changes nothing";

    node.setMode (-1.7);
    EXPECT_EQ (filter.getType(), -1);
    EXPECT_TRUE (filter.isDirty());

    filter.clearDirtyFlag();
    node.setParameter (decltype (node)::Frequency, 5.0);
    EXPECT_FALSE (filter.isDirty());
}

TEST (Convolver, WaitSeesTheBackgroundThreadFinish)
{
    MultithreadedConvolver convolver;
    std::atomic<int> jobs { 0 };
    convolver.setBackgroundJob ([&jobs] {
        juce::Thread::sleep (20);
        ++jobs; });

    convolver.waitForBackgroundProcessing(); // no background thread: returns at once
    convolver.startBackgroundJob();
    EXPECT_EQ (jobs.load(), 1) << "without the thread the work runs at once";

    convolver.setUseBackgroundThread (true);

    for (int i = 0; i < 3; ++i)
    {
        convolver.startBackgroundJob();
        convolver.waitForBackgroundProcessing();
        EXPECT_FALSE (convolver.isBackgroundJobActive());
        EXPECT_EQ (jobs.load(), 2 + i);
    }
}
