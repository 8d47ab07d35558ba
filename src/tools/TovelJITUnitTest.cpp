/*
 * Registers a named test with juce::UnitTest; running it checks nothing.
 */
#include "TovelJITUnitTest.h"

namespace xova::jit
{

TovelJITUnitTest::TovelJITUnitTest() : juce::UnitTest ("TovelJIT UnitTest")
{
}

void TovelJITUnitTest::runTest()
{
}

} // namespace xova::jit
