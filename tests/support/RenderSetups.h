#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::test
{

/** A host sample rate and block size to prepare and render at. */
struct RenderSetup
{
    double sampleRate;
    int blockSize;
};

/** The rates and block sizes every render and allocation test runs at, so a failure at one of
    them shows in all of them. The block sizes are on the engine's 8-sample grid, from the
    smallest it takes to a large host buffer. */
inline constexpr std::array<double, 3> renderSampleRates { 44100.0, 48000.0, 96000.0 };
inline constexpr std::array<int, 6> renderBlockSizes { 8, 64, 128, 256, 512, 1024 };

/** Every rate real hosts run a plug-in at, and the block sizes they hand it: from one sample and
    odd lengths off the engine's grid to blocks the engine cuts into pieces. */
inline constexpr std::array<double, 9> hostSampleRates { 8000.0, 11025.0, 22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
inline constexpr std::array<int, 5> hostBlockSizes { 1, 17, 64, 512, 4096 };

/** A block length off the 8-sample grid, for code that takes stretches of any length. */
inline constexpr int unevenBlockSize = 150;

/** Every rate with every block size. */
inline std::vector<RenderSetup> renderSetups()
{
    std::vector<RenderSetup> setups;

    for (const double rate : renderSampleRates)
        for (const int block : renderBlockSizes)
            setups.push_back ({ rate, block });

    return setups;
}

/** renderSetups() and the uneven block at every rate. */
inline std::vector<RenderSetup> renderSetupsWithUnevenBlock()
{
    auto setups = renderSetups();

    for (const double rate : renderSampleRates)
        setups.push_back ({ rate, unevenBlockSize });

    return setups;
}

inline std::string toString (const RenderSetup& s)
{
    return std::to_string ((int) s.sampleRate) + "Hz_" + std::to_string (s.blockSize);
}

/** For gtest's test names and failure messages. */
inline void PrintTo (const RenderSetup& s, std::ostream* os)
{
    *os << toString (s);
}

/** Names parameterised tests after their setup: 44100Hz_512. */
struct RenderSetupName
{
    template <typename ParamInfo>
    std::string operator() (const ParamInfo& info) const
    {
        return toString (info.param);
    }
};

} // namespace velmora::test
