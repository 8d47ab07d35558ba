#include "MonolithFiles.h"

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
    return juce::jmax (getNumMicPositions (sampleMap), (int) sampleMap.getProperty ("MonolithSplitAmount", 0));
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
