#pragma once

#include <juce_core/juce_core.h>

namespace xova::jit
{

/** The self-test of the JIT language, registered once at load time under its name: runs the test
    program "double_member_2" of the test folder (see TestFileRecord) with no optimisations.
    [the unit-test thread] May allocate, compiles. */
class TovelJITUnitTest : public juce::UnitTest
{
public:
    TovelJITUnitTest();
    void runTest() override;

    /** The optimisation identifiers the test files are compiled with. */
    juce::StringArray optimizationList;
};

} // namespace xova::jit
