// Wavetable bank files (".twt"): the checked tree reader, then every sound's checks and the
// tables a voice would read.
#include "FuzzSupport.h"
#include "tv_modules/synths/WavetableBank.h"
#include "tv_modules/synths/WavetableBankWriter.h"

using namespace velmora;
using namespace tovel;

namespace
{
std::vector<juce::MemoryBlock> makeSeeds()
{
    juce::ValueTree bank ("wavetables");
    bank.appendChild (test::makeWavetableSound (4, 16, 60, test::risingSines (4, 16)), nullptr);
    bank.appendChild (test::makeWavetableSound (2, 8, 61, [] (int k, int j) { return k == 0 ? 0.0f : (float) j; }), nullptr);

    juce::MemoryOutputStream out;
    bank.writeToStream (out);
    return { out.getMemoryBlock() };
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::ValueTree bank;

    if (WavetableBank::readTree (data, size, bank).failed())
        return 0;

    juce::Array<WavetableSound::Ptr> sounds;
    juce::StringArray skipped;
    WavetableBank::createSounds (bank, sounds, skipped);

    // What a voice reads: every sample of every table, and the level of each.
    float sum = 0.0f;

    for (auto& s : sounds)
    {
        s->calculatePitchRatio (44100.0);

        for (int k = 0; k < s->getNumTables(); ++k)
        {
            const float* t = s->getTable (k);
            sum += t[0] + t[s->getTableSize() - 1] + s->getTablePeak (k) / s->getMaximumTablePeak();
        }
    }

    volatile float sink = sum;
    (void) sink;
    return 0;
}
