// MIDI bytes a host or a device may hand in, through the plug-in's block: data bytes of 128 and
// more (on a learned controller, a learned macro, the wheel, the wheel's envelope), messages cut
// short, running status with system messages between. The fixed table the MIDI byte fuzz target
// (tests/fuzz/MidiBytesFuzzer.cpp) grows from.

#include "MidiByteInstrument.h"
#include "StressRig.h"
#include "core/events/MidiByteSanitiser.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace velmora::test;
using namespace tovel;

namespace
{
// One row of the table: the bytes, how they enter the block, and an optional check of their
// effect. The bytes are held as int so that literals such as 0xff and the int controller constants
// fit one braced list; the loop casts each to a byte.
struct ByteCase
{
    const char* name;
    std::vector<int> bytes;

    enum Reading
    {
        // Read by addRawTriples, which drops a tail of fewer than three bytes, so such a row needs
        // whole three-byte messages.
        triples,
        // Read by addByteStream, for rows with running status, two-byte messages or system bytes.
        stream,
        // The whole row becomes one event. The note-on cut short needs this: addRawTriples would
        // drop its two bytes and nothing would reach the engine.
        oneEvent
    } reading = triples;

    /** What the case sees after its block, besides every value staying in its range. */
    std::function<void (MidiByteInstrument&)> check = {};
};

// Builds on the message thread, as the instrument's constructor requires. A timeout is recorded
// here, and the caller asserts that the pointer is not null before using it.
std::unique_ptr<MidiByteInstrument> makeInstrument()
{
    std::unique_ptr<MidiByteInstrument> instrument;
    EXPECT_TRUE (StressRig::callOnMessageThread ([&instrument] { instrument = std::make_unique<MidiByteInstrument>(); }));
    return instrument;
}

void destroy (std::unique_ptr<MidiByteInstrument>& instrument)
{
    StressRig::callOnMessageThread ([&instrument] { instrument.reset(); });
}

int numVoices (MidiByteInstrument& in) { return in.synth->getNumActiveVoices(); }
} // namespace

TEST (MidiBytes, EveryByteAHostMaySendReachesTheEngineInRange)
{
    // The learned range is 0..1, so a value byte of 0x40 gives 64 / 127, about 0.504. In the row
    // that checks it, the controller byte 0xc8 loses its top bit: 200 - 128 = 72, the learned
    // controller.
    const float learnedGainAt64 = 64.0f / 127.0f;

    const std::vector<ByteCase> cases = {
        { "a controller number byte of 0x80 with a learned binding", { 0xb0, 0x80, 0x40 } },
        { "a controller number byte of 0xc8 masks to the learned controller", { 0xb0, 0xc8, 0x40 }, ByteCase::triples, [=] (MidiByteInstrument& in) { EXPECT_FLOAT_EQ (in.synth->getAttribute (ModulatorSynth::Gain), learnedGainAt64); } },
        { "a learned controller's value byte of 0xff", { 0xb0, MidiByteInstrument::learnedController, 0xff }, ByteCase::triples, [] (MidiByteInstrument& in) { EXPECT_FLOAT_EQ (in.synth->getAttribute (ModulatorSynth::Gain), 1.0f); } },
        { "a learned macro's value byte of 0xff", { 0xb0, MidiByteInstrument::macroController, 0xff }, ByteCase::triples, [] (MidiByteInstrument& in) { EXPECT_EQ (in.processor->getMainSynthChain()->getMacroControlData (0)->getCurrentValue(), 127.0f); } },
        { "the wheel at ff ff", { 0xe0, 0xff, 0xff }, ByteCase::triples, [] (MidiByteInstrument& in) {
             // Masked, ff ff becomes 7f 7f, which is 127 * 128 + 127 = 16383, the top of the
             // wheel's range, so both readers of the wheel must stand at full scale.
             EXPECT_FLOAT_EQ (in.wheel->getTargetValue(), 1.0f);
             EXPECT_FLOAT_EQ (in.ccEnvelope->getInputValue(), 1.0f);
         } },
        { "a controller 1 value byte of 0xff", { 0xb0, 0x01, 0xff } },
        { "channel pressure and polyphonic pressure of 0xff", { 0xd0, 0xff, 0xa0, 0x3c, 0xff }, ByteCase::stream },
        { "an MPE slide of 0xff on channel 2", { 0x91, 0x40, 0x64, 0xb1, 0x4a, 0xff }, ByteCase::stream },
        { "a note-on with a velocity byte of 0xff plays at full velocity", { 0x90, 0x3c, 0xff }, ByteCase::triples, [] (MidiByteInstrument& in) { EXPECT_EQ (numVoices (in), 1); } },
        { "a note-on cut short is refused", { 0x90, 0x3c }, ByteCase::oneEvent, [] (MidiByteInstrument& in) { EXPECT_EQ (numVoices (in), 0); } },
        { "running status: three note-ons after one status byte", { 0x90, 0x3c, 0x64, 0x3e, 0x64, 0x40, 0x64 }, ByteCase::stream, [] (MidiByteInstrument& in) { EXPECT_EQ (numVoices (in), 3); } },
        { "running status across a clock byte and a system exclusive message", { 0x90, 0x3c, 0x64, 0xf8, 0x3e, 0x64, 0xf0, 0x01, 0x02, 0xf7, 0x90, 0x40, 0x64 }, ByteCase::stream },
        { "data bytes with no status byte first", { 0x3c, 0x64, 0x01, 0xb0, 0x07, 0x7f }, ByteCase::stream },
        { "a meta event and a lone status byte", { 0xff, 0x2f, 0x00, 0xc0 }, ByteCase::stream },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each row gets an instrument of its own, so notes, wheel positions and controller values
        // left by one row cannot colour the next.
        auto in = makeInstrument();
        ASSERT_NE (in, nullptr);

        std::vector<uint8_t> bytes;

        for (int b : c.bytes)
            bytes.push_back ((uint8_t) b);

        switch (c.reading)
        {
            case ByteCase::triples: addRawTriples (in->midi, bytes.data(), bytes.size(), MidiByteInstrument::blockSize); break;
            case ByteCase::stream: addByteStream (in->midi, bytes.data(), bytes.size(), MidiByteInstrument::blockSize); break;
            case ByteCase::oneEvent: in->midi.addEvent (bytes.data(), (int) bytes.size(), 0); break;
        }

        // The first block takes in the row's bytes and empties the MIDI buffer; the second one
        // renders with no new input.
        in->render();
        in->render(); // the ramps move on

        EXPECT_EQ (in->checkValues(), juce::String());

        if (c.check)
            c.check (*in);

        // The processor is deleted on the message thread, as it was built there, instead of by the
        // pointer's destructor on the test's thread.
        destroy (in);
    }
}

TEST (MidiBytes, TheDoorMasksDataBytesAndRefusesShortMessagesInPlace)
{
    struct Case
    {
        std::vector<juce::uint8> in, out;
        // The expected return value: true when a byte was rewritten, false when the message was
        // left as it came.
        bool changed;
    };

    // Data bytes lose their top bit: 0xc8 becomes 0x48, 0x90 becomes 0x10. A note-on without its
    // velocity gets the refused status as its first byte and keeps its length. System exclusive
    // and meta events stay untouched even with bytes above 0x7f in them, while the song position
    // message (0xf2) is masked like a channel message.
    const Case cases[] = {
        { { 0xb0, 0x80, 0x40 }, { 0xb0, 0x00, 0x40 }, true },
        { { 0xe0, 0xff, 0xff }, { 0xe0, 0x7f, 0x7f }, true },
        { { 0xd0, 0xc8 }, { 0xd0, 0x48 }, true },
        { { 0x90, 0x3c, 0x64 }, { 0x90, 0x3c, 0x64 }, false },
        { { 0x90, 0x3c }, { MidiByteSanitiser::refusedStatus, 0x3c }, true },
        { { 0xf0, 0x81, 0xf7 }, { 0xf0, 0x81, 0xf7 }, false },
        { { 0xff, 0x2f, 0x80 }, { 0xff, 0x2f, 0x80 }, false },
        { { 0xf2, 0x90, 0x90 }, { 0xf2, 0x10, 0x10 }, true },
    };

    for (const auto& c : cases)
    {
        auto bytes = c.in;
        EXPECT_EQ (MidiByteSanitiser::sanitise (bytes.data(), (int) bytes.size()), c.changed);
        EXPECT_EQ (bytes, c.out);
    }

    juce::MidiBuffer buffer;
    const juce::uint8 bad[] = { 0xb0, 0xff, 0xff };
    buffer.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0);
    buffer.addEvent (bad, 3, 5);
    const auto before = buffer.data.size();

    // The buffer form returns a count: of the two events only the one at sample 5 has data bytes
    // above 0x7f.
    EXPECT_EQ (MidiByteSanitiser::sanitise (buffer), 1);
    EXPECT_EQ (buffer.data.size(), before) << "nothing moves";

    for (const auto metadata : buffer)
    {
        if (metadata.samplePosition == 5)
        {
            EXPECT_EQ (metadata.getMessage().getControllerNumber(), 0x7f);
        }
    }
}
