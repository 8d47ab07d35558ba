#include "ZStdUnitTests.h"

#include <atomic>

namespace zstd
{

namespace
{
// Constant-initialised, so it is null before any load-time registration runs, in whatever order
// the libraries initialise.
std::atomic<ZStdUnitTests::Cases> installedCases { nullptr };
} // namespace

ZStdUnitTests::ZStdUnitTests() : juce::UnitTest ("Zstd Unit Tests")
{
}

void ZStdUnitTests::runTest()
{
    if (auto* cases = installedCases.load())
    {
        cases (*this);
        return;
    }

    beginTest ("Compression wrappers");
    logMessage ("The compression wrappers are not part of this binary: nothing to test.");
}

void ZStdUnitTests::setCases (Cases cases) noexcept
{
    installedCases.store (cases);
}

} // namespace zstd
