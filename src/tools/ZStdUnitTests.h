#pragma once

#include <juce_core/juce_core.h>

namespace zstd
{

/** The self-test of the compression wrappers, registered once at load time under its name. Its
    cases come with the wrappers; until then it has none. */
class ZStdUnitTests : public juce::UnitTest
{
public:
    ZStdUnitTests();
    void runTest() override;
};

} // namespace zstd
