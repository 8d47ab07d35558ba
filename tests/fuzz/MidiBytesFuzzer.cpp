// MIDI bytes through the plug-in's block: the input as byte triples handed in as they are, then
// as a byte stream read with running status, each into one block of an instrument with a learned
// controller, a learned macro and an MPE modulator (tests/realtime/MidiByteInstrument.h). A value
// a byte reaches outside its range, or a sample that is not finite, is a finding.
#include "FuzzSupport.h"
#include "realtime/MidiByteInstrument.h"

#include <cstdio>
#include <cstdlib>

using namespace velmora;

namespace
{
test::MidiByteInstrument& getInstrument()
{
    static auto* instrument = new test::MidiByteInstrument(); // lives until the process ends
    return *instrument;
}

void renderAndCheck (test::MidiByteInstrument& in)
{
    in.render();

    if (const auto problems = in.checkValues(); problems.isNotEmpty())
    {
        std::fprintf (stderr, "MIDI bytes reached the engine out of range: %s\n", problems.toRawUTF8());
        std::abort();
    }
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    const unsigned char triples[] = { 0x90, 0x3c, 0x64, 0xb0, 0x48, 0x40, 0xb0, 0x49, 0x7f, 0xe0, 0x00, 0x40, 0x91, 0x40, 0x64, 0xb1, 0x4a, 0x20, 0x80, 0x3c, 0x00 };
    const unsigned char runningStatus[] = { 0x90, 0x3c, 0x64, 0x3e, 0x64, 0xf8, 0x40, 0x64, 0xb0, 0x01, 0x10, 0x40, 0x7f, 0xd0, 0x30, 0xf0, 0x01, 0xf7 };
    return { juce::MemoryBlock (triples, sizeof (triples)), juce::MemoryBlock (runningStatus, sizeof (runningStatus)) };
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    getInstrument();

    // The loading thread stops before the toolkit's statics go, as a host unloading it would.
    std::atexit ([] { getInstrument().processor.reset(); });

    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& in = getInstrument();

    test::addRawTriples (in.midi, data, size, test::MidiByteInstrument::blockSize);
    renderAndCheck (in);

    test::addByteStream (in.midi, data, size, test::MidiByteInstrument::blockSize);
    renderAndCheck (in);

    // Every input starts from silence: the notes of one do not pile up in the next.
    in.midi.addEvent (juce::MidiMessage::allNotesOff (1), 0);
    in.render();

    fuzz::pumpMessages();
    return 0;
}
