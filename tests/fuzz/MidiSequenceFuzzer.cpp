// MIDI files for the MIDI player: the input is a standard MIDI file; the sequence imports it,
// gives its event list, state and note rectangles, and a player loops it into a sine generator
// through blocks of odd sizes with a seek and a loop range, as a host and a script would.
#include "FuzzSupport.h"
#include "core/midi/MidiProcessorChain.h"
#include "resources/ResourcesSetup.h"
#include "support/TestMainController.h"
#include "tv_modules/ModuleSetup.h"
#include "tv_modules/midi/MidiPlayer.h"
#include "tv_modules/synths/SineSynth.h"

using namespace velmora;
using namespace tovel;

namespace velmora::test
{
void installTestServices (tovel::MainController& mc)
{
    tovel::ModuleSetup::registerTypes();
    tovel::ResourcesSetup::installServices (mc);
}
} // namespace velmora::test

namespace
{
struct Engine
{
    Engine()
    {
        player = new MidiPlayer (&mc, "player");
        player->setOwnerSynth (&synth);
        synth.getMidiProcessorChain()->getHandler()->add (player, nullptr);
        synth.prepareToPlay (44100.0, 512);
        player->prepareToPlay (44100.0, 512);
    }

    test::TestMainController mc;
    SineSynth synth { &mc, "sine", 8 };
    MidiPlayer* player = nullptr;
    juce::AudioSampleBuffer out { 2, 512 };
};

Engine& getEngine()
{
    static auto* engine = new Engine(); // lives until the process ends
    return *engine;
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    // The player's own writer: a recorded-looking track of overlapping notes, saved as a new
    // file (a tempo track and the copy) and again over its first track.
    auto& player = *getEngine().player;
    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    seq->createEmptyTrack();
    player.addSequence (seq, true);

    juce::Array<TovelEvent> events;

    for (int i = 0; i < 6; ++i)
    {
        TovelEvent on (TovelEvent::Type::NoteOn, 1, 60 + i * 3, 100), off (TovelEvent::Type::NoteOff, 1, 60 + i * 3, 0);
        on.setEventId ((uint16_t) i);
        off.setEventId ((uint16_t) i);
        on.setTimeStamp (i * 5000);
        off.setTimeStamp (i * 5000 + 12000);
        events.add (on);
        events.add (off);
    }

    player.applyEventListAsUndoableEdit (events);

    test::ScopedTemporaryFolder folder { "velmora-fuzz-midi" };
    folder.getFolder().createDirectory();
    const auto file = folder.getFolder().getChildFile ("seed.mid");
    std::vector<juce::MemoryBlock> seeds;

    for (const int track : { 1, 0 })
    {
        juce::MemoryBlock written;

        if (player.saveAsMidiFile (file.getFullPathName(), track) && file.loadFileAsData (written))
            seeds.push_back (written);
    }

    player.clearSequences();
    return seeds;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    getEngine();
    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    juce::MidiFile file;
    juce::MemoryInputStream in (data, size, false);

    if (! file.readFrom (in))
        return 0;

    TovelMidiSequence::Ptr seq = new TovelMidiSequence();
    seq->loadFrom (file);

    const double length = seq->getLength();
    const auto events = seq->getEventList (44100.0, 120.0);
    seq->getNoteRectangles ({ 0.0f, 0.0f, 400.0f, 100.0f });

    TovelMidiSequence restored;
    restored.restoreFromValueTree (seq->exportAsValueTree());

    // Played looped in blocks of odd sizes, with a loop range and a seek halfway.
    auto& engine = getEngine();
    auto& player = *engine.player;
    player.addSequence (seq, true);
    player.setAttribute (MidiPlayer::LoopEnabled, 1.0f, juce::dontSendNotification);
    player.setAttribute (MidiPlayer::LoopStart, (float) (size % 7) / 10.0f, juce::dontSendNotification);
    player.setAttribute (MidiPlayer::LoopEnd, 0.9f, juce::dontSendNotification);
    player.play (0);

    TovelEventBuffer buffer;
    const int sizes[] = { 1, 17, 511, 512, 64 };

    for (int i = 0; i < 24; ++i)
    {
        if (i == 12)
            player.setAttribute (MidiPlayer::CurrentPosition, 0.5f, juce::dontSendNotification);

        buffer.clear();
        engine.out.setSize (2, sizes[i % 5], false, false, true);
        engine.out.clear();
        engine.synth.renderNextBlock (engine.out, buffer);
    }

    player.stop (0);
    player.clearSequences();
    fuzz::pumpMessages();

    volatile double sink = length + events.size();
    (void) sink;
    return 0;
}
