/*
 * Joins JUCE's list of unit tests on construction and passes one named test to TestFileRecord.
 */
#include "jit/TovelJITUnitTest.h"

#include "jit/TestFileRecord.h"

namespace xova::jit
{

TovelJITUnitTest::TovelJITUnitTest() : juce::UnitTest ("TovelJIT UnitTest")
{
}

void TovelJITUnitTest::runTest()
{
    TestFileRecord::runTestDirectory (*this, "double_member_2", optimizationList);
}

} // namespace xova::jit
