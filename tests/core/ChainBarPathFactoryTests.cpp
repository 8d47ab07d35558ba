/*
 * Tests a factory that turns an icon id into a vector outline. One test asks for each known id and
 * requires a visible outline unlike the others; the other asks for ids that must give an empty
 * path. Both check the factory's id list after the requests, since asking for a path must neither
 * shorten nor extend it.
 */
#include "core/processors/ChainBarPathFactory.h"

#include <gtest/gtest.h>

using namespace tovel;

namespace
{
// The order matters: getIds() is compared with this array as a whole.
const juce::StringArray moduleIconIds { "midi",
                                        "gain",
                                        "pitch",
                                        "fx",
                                        "sample-start",
                                        "group-fade",
                                        "speaker",
                                        "master-effects",
                                        "script",
                                        "polyphonic-effects",
                                        "voice-start-modulator",
                                        "time-variant-modulator",
                                        "envelope" };
} // namespace

TEST (ChainBarPathFactory, EveryModuleIdHasItsOwnOutline)
{
    ChainBarPathFactory f;
    EXPECT_EQ (f.getId(), "Processor Icons");

    std::vector<juce::Path> paths;

    for (const auto& id : moduleIconIds)
    {
        auto p = f.createPath (id);
        EXPECT_FALSE (p.isEmpty()) << id;
        EXPECT_GT (p.getBounds().getWidth(), 10.0f) << id;
        EXPECT_GT (p.getBounds().getHeight(), 10.0f) << id;

        // Comparing with the outlines collected so far covers each pair once.
        for (const auto& other : paths)
            EXPECT_FALSE (p == other) << id << " repeats an outline";

        paths.push_back (p);
    }

    EXPECT_EQ (f.getIds(), moduleIconIds);
}

TEST (ChainBarPathFactory, OtherRequestsGiveNothingAndLeaveTheIdsListedOnce)
{
    // Ids have to match exactly, including case. The strings with slashes, dots or a numeric
    // prefix contain a known id but must not be resolved to it.
    const juce::String requests[] = {
        "Gain",
        "ENVELOPE",
        "unknown",
        "",
        "../gain",
        "../../envelope",
        "fx/../gain",
        "gain/",
        "01 gain",
        juce::String::repeatedString ("a", 10000),
        juce::String::repeatedString ("envelope/../", 1000),
    };

    ChainBarPathFactory f;

    // The second round shows that repeated requests don't append the ids again.
    for (int round = 0; round < 2; ++round)
        for (const auto& r : requests)
        {
            EXPECT_TRUE (f.createPath (r).isEmpty()) << r.substring (0, 40);
            EXPECT_EQ (f.getIds(), moduleIconIds);
        }

    // The ids are listed also when the first request was an unknown one, and stay listed once.
    EXPECT_FALSE (f.createPath ("gain").isEmpty());
    EXPECT_EQ (f.getIds(), moduleIconIds);
}
