#pragma once

#include <juce_core/juce_core.h>

namespace xova::jit
{

/** The self-test of the JIT language, registered once at load time under its name. Its cases come
    with the compiler; until then it has none. */
class TovelJITUnitTest : public juce::UnitTest
{
public:
    TovelJITUnitTest();
    void runTest() override;
};

} // namespace xova::jit
