/*
 * Builds the value trees of a sample map by hand, without reading audio or checking that a file
 * exists. Offsets, lengths and names go in as the caller gives them, so a monolith sample is only
 * right when its offset came from the writer of that monolith.
 */
#include "SampleMapBuilder.h"

namespace velmora::test
{

juce::ValueTree makeSampleMap (const juce::String& id, int saveMode, const std::vector<juce::ValueTree>& samples)
{
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", id, nullptr);
    map.setProperty ("SaveMode", saveMode, nullptr);

    for (const auto& s : samples)
        map.appendChild (s, nullptr);

    return map;
}

juce::ValueTree makeMonolithSample (const juce::String& fileName, juce::int64 offset, juce::int64 length, int numMics)
{
    juce::ValueTree s ("sample");
    s.setProperty ("FileName", fileName, nullptr);
    s.setProperty ("Root", 60, nullptr);
    s.setProperty ("LoKey", 0, nullptr);
    s.setProperty ("HiKey", 127, nullptr);
    s.setProperty ("MonolithOffset", offset, nullptr);
    s.setProperty ("MonolithLength", length, nullptr);
    s.setProperty ("SampleRate", 44100.0, nullptr);

    for (int m = 0; m < numMics; ++m)
    {
        juce::ValueTree mic ("file");
        // The suffix goes before the extension and counts from 1: "s0.wav" gives "s0_mic1.wav",
        // then "s0_mic2.wav".
        mic.setProperty ("FileName", fileName.upToLastOccurrenceOf (".", false, false) + "_mic" + juce::String (m + 1) + ".wav", nullptr);
        s.appendChild (mic, nullptr);
    }

    return s;
}

juce::ValueTree makeFileSample (const juce::File& file, std::initializer_list<std::pair<juce::Identifier, juce::var>> properties)
{
    juce::ValueTree s ("sample");
    s.setProperty ("FileName", file.getFullPathName(), nullptr);

    // These are set after the path, so a "FileName" among them replaces it, and of two equal names
    // the later wins.
    for (const auto& p : properties)
        s.setProperty (p.first, p.second, nullptr);

    return s;
}

} // namespace velmora::test
