/*
 * Runs one set of checks on four filter sub-types through the node that wraps them. The mode
 * arrives as a double and is cut to an int, and the dirty flag goes up only when that int changes.
 */
#include "tv_modules/nodes/FilterNodeBase.h"
#include <gtest/gtest.h>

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

    // Decided at compile time, as a sub-type without its own type has nothing to compare here.
    if constexpr (TypeParam::hasOwnType)
    {
        EXPECT_EQ (filter.getSubType().type, 2);
    }

    filter.clearDirtyFlag();
    node.setMode (2.2);
    EXPECT_FALSE (filter.isDirty()) << "the same mode changes nothing";

    // Truncation goes toward zero, so -1.7 gives -1 where rounding down would give -2.
    node.setMode (-1.7);
    EXPECT_EQ (filter.getType(), -1);
    EXPECT_TRUE (filter.isDirty());

    filter.clearDirtyFlag();
    node.setParameter (decltype (node)::Frequency, 5.0);
    EXPECT_FALSE (filter.isDirty());
}
