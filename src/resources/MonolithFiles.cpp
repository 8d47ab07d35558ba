#include "MonolithFiles.h"

#include "tools/SaturatingCasts.h"

namespace tovel
{

juce::String MonolithFiles::getMonolithId (const juce::ValueTree& sampleMap)
{
    return sampleMap.getProperty ("MonolithReference", sampleMap.getProperty ("ID").toString()).toString();
}

int MonolithFiles::getNumMicPositions (const juce::ValueTree& sampleMap)
{
    return juce::jmax (1, sampleMap.getChildWithName ("sample").getNumChildren());
}

int MonolithFiles::getNumFiles (const juce::ValueTree& sampleMap)
{
    // A map names at most a few split parts; a hostile count must not make the loader try a
    // billion file names.
    constexpr int maxSplitParts = 64;
    const int split = juce::jlimit (0, maxSplitParts, SaturatingCasts::toInt (sampleMap.getProperty ("MonolithSplitAmount", 0)));
    return juce::jmax (getNumMicPositions (sampleMap), split);
}

juce::StringArray MonolithFiles::getFileNames (const juce::ValueTree& sampleMap)
{
    const auto fileId = getMonolithId (sampleMap).replaceCharacter ('/', '_');
    juce::StringArray names;

    for (int j = 1; j <= getNumFiles (sampleMap); ++j)
        names.add (fileId + ".ch" + juce::String (j));

    return names;
}

} // namespace tovel
