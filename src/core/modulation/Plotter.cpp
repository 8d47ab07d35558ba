#include "core/modulation/Plotter.h"

namespace tovel
{

Plotter::Plotter (int c) : capacity (juce::jmax (2, c)), ring (new float[(size_t) juce::jmax (2, c)]())
{
}

Plotter::~Plotter() = default;

int Plotter::pushValues (const float* values, int numValues) noexcept
{
    if (values == nullptr || numValues <= 0)
        return 0;

    const int read = readPosition.load (std::memory_order_acquire);
    int write = writePosition.load (std::memory_order_relaxed);

    // One slot stays empty so that a full ring is told apart from an empty one.
    const int numFree = (read - write - 1 + capacity) % capacity;
    const int numToWrite = juce::jmin (numValues, numFree);

    for (int i = 0; i < numToWrite; ++i)
    {
        ring[(size_t) write] = values[i];

        if (++write == capacity)
            write = 0;
    }

    writePosition.store (write, std::memory_order_release);
    return numToWrite;
}

int Plotter::popValues (float* destination, int maxValues) noexcept
{
    const int write = writePosition.load (std::memory_order_acquire);
    int read = readPosition.load (std::memory_order_relaxed);

    int numRead = 0;

    while (numRead < maxValues && read != write)
    {
        destination[numRead++] = ring[(size_t) read];

        if (++read == capacity)
            read = 0;
    }

    readPosition.store (read, std::memory_order_release);
    return numRead;
}

int Plotter::getNumReady() const noexcept
{
    return (writePosition.load() - readPosition.load() + capacity) % capacity;
}

} // namespace tovel
