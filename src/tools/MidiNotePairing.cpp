#include "tools/MidiNotePairing.h"

namespace tovel
{

void MidiNotePairing::updateMatchedPairs (juce::MidiMessageSequence& sequence)
{
    sequence.updateMatchedPairs();
}

bool MidiNotePairing::readMidiFile (juce::InputStream& input, juce::MidiFile& result)
{
    return result.readFrom (input);
}

} // namespace tovel
