#include "ZStdUnitTests.h"

namespace zstd
{

ZStdUnitTests::ZStdUnitTests() : juce::UnitTest ("Zstd Unit Tests")
{
}

void ZStdUnitTests::runTest()
{
}

} // namespace zstd
