#pragma once

#include <juce_data_structures/juce_data_structures.h>

namespace tovel
{

/** Which monolith files a sample map in monolith mode opens. Loading a map and the start-up check
    of the sample folder both ask here, so the check looks for exactly the files loading opens.
    [any thread] The functions allocate. */
struct MonolithFiles
{
    /** "MonolithReference", else the map's "ID". */
    static juce::String getMonolithId (const juce::ValueTree& sampleMap);

    /** The children of the first "sample" (1 when it has none). */
    static int getNumMicPositions (const juce::ValueTree& sampleMap);

    /** One file per microphone position, or per part of a split map ("MonolithSplitAmount"),
        whichever is more. */
    static int getNumFiles (const juce::ValueTree& sampleMap);

    /** The file names in order: the monolith id with "/" as "_", then ".ch1", ".ch2", ... */
    static juce::StringArray getFileNames (const juce::ValueTree& sampleMap);
};

} // namespace tovel
