#include "FuzzSupport.h"

#include <cstdlib>

namespace velmora::fuzz
{

FuzzEnvironment& getEnvironment()
{
    static auto* environment = new FuzzEnvironment(); // lives until the process ends
    return *environment;
}

void writeSeedsIfAsked (const std::function<std::vector<juce::MemoryBlock>()>& makeSeeds)
{
    const auto* folderName = std::getenv ("VELMORA_FUZZ_SEEDS");

    if (folderName == nullptr || *folderName == 0)
        return;

    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (folderName));
    folder.createDirectory();

    int index = 0;

    for (const auto& seed : makeSeeds())
        folder.getChildFile ("seed-" + juce::String (index++)).replaceWithData (seed.getData(), seed.getSize());

    std::printf ("wrote %d seeds to %s\n", index, folder.getFullPathName().toRawUTF8());
    std::fflush (stdout);
    std::_Exit (0);
}

void pumpMessages()
{
    // The loop sleeps a millisecond when it finds nothing queued, a millisecond per input: a
    // message of our own is always there, and one pass runs everything queued so far.
    juce::MessageManager::callAsync ([] {});
    juce::MessageManager::getInstance()->runDispatchLoopUntil (0);
}

juce::MemoryBlock toBlock (const uint8_t* data, size_t size)
{
    if (size == 0)
        return {};

    return juce::MemoryBlock (data, size);
}

} // namespace velmora::fuzz
