#pragma once

#include <juce_core/juce_core.h>

namespace zstd
{

/** The self-test of the compression wrappers, registered once at load time under its name. The
    wrappers live in a layer above the tools, which hands its cases over when it loads; in a
    binary without that layer the test only says so. */
class ZStdUnitTests : public juce::UnitTest
{
public:
    /** Runs the wrappers' cases on the test that calls it. */
    using Cases = void (*) (juce::UnitTest&);

    ZStdUnitTests();
    void runTest() override;

    /** [load time] The cases runTest runs (null: none). */
    static void setCases (Cases cases) noexcept;
};

} // namespace zstd
