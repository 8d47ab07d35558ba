#pragma once

#include "support/TemporaryHome.h"

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>
#include <vector>

namespace velmora::fuzz
{

/** What every target sets up once: a private HOME (nothing touches the user's folders) and JUCE
    with this thread as the message thread. */
struct FuzzEnvironment
{
    velmora::test::ScopedTemporaryHome home;
    juce::ScopedJuceInitialiser_GUI juce;
};

FuzzEnvironment& getEnvironment();

/** When the environment variable VELMORA_FUZZ_SEEDS names a folder, writes the seeds there (made
    with the project's own writers) as seed-0, seed-1, ... and ends the process; otherwise does
    nothing. Called from LLVMFuzzerInitialize. */
void writeSeedsIfAsked (const std::function<std::vector<juce::MemoryBlock>()>& makeSeeds);

/** Runs the messages queued so far, so asynchronous updates queued by one input do not pile up;
    never sleeps. */
void pumpMessages();

/** The bytes as a block (the toolkit's copy of an empty block reads from null). */
juce::MemoryBlock toBlock (const uint8_t* data, size_t size);

} // namespace velmora::fuzz
