// Standard MIDI files, as users drop them on a player: read with the toolkit's reader, imported
// into a sequence, played for a few blocks by a MIDI player in a sound generator of a real
// plug-in processor (once straight, once looped at double speed), then saved as the player's
// state (the sequence written as a MIDI file) and restored from it.
#include "FuzzSupport.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/synths/ModulatorSynthChain.h"
#include "plugin/EngineSetup.h"
#include "plugin/FrontendProcessor.h"
#include "tools/MidiNotePairing.h"
#include "tv_modules/midi/MidiPlayer.h"
#include "tv_modules/synths/SineSynth.h"

#include <cstdlib>

using namespace velmora;
using namespace tovel;

namespace velmora::test
{
void installTestServices (tovel::MainController& mc)
{
    tovel::EngineSetup::installAllServices (mc);
}
} // namespace velmora::test

namespace
{
struct Engine
{
    Engine()
    {
        auto empty = [] { return new juce::MemoryInputStream (nullptr, 0, false); };
        processor = std::make_unique<FrontendProcessor> (juce::ValueTree ("Processor"), empty(), empty(), empty(), empty(), juce::ValueTree ("ExternalFiles"));

        auto* sine = new SineSynth (processor.get(), "Sine", 8);
        processor->getMainSynthChain()->getHandler()->add (sine, nullptr);
        player = new MidiPlayer (processor.get(), "Player");
        player->setOwnerSynth (sine); // as the factory does
        sine->getMidiProcessorChain()->getHandler()->add (player, nullptr);
        processor->prepareToPlay (44100.0, 512);
    }

    void playBlocks (int numBlocks)
    {
        juce::AudioBuffer<float> out (2, 512);
        juce::MidiBuffer midi;

        for (int i = 0; i < numBlocks; ++i)
            processor->processBlock (out, midi);
    }

    std::unique_ptr<FrontendProcessor> processor;
    MidiPlayer* player = nullptr;
};

Engine& getEngine()
{
    static auto* engine = new Engine(); // lives until the process ends
    return *engine;
}

juce::MemoryBlock write (const juce::MidiFile& file)
{
    juce::MemoryOutputStream out;
    file.writeTo (out);
    return out.getMemoryBlock();
}

std::vector<juce::MemoryBlock> makeSeeds()
{
    juce::MidiMessageSequence track;
    track.addEvent (juce::MidiMessage::timeSignatureMetaEvent (3, 4));
    track.addEvent (juce::MidiMessage::tempoMetaEvent (500000));

    for (int i = 0; i < 8; ++i)
    {
        track.addEvent (juce::MidiMessage::noteOn (1, 60 + i, (juce::uint8) 100), i * 240.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 60 + i), i * 240.0 + 200.0);
    }

    track.addEvent (juce::MidiMessage::controllerEvent (1, 64, 127), 100.0);
    track.addEvent (juce::MidiMessage::pitchWheel (1, 9000), 300.0);
    track.updateMatchedPairs();

    juce::MidiFile ticks;
    ticks.setTicksPerQuarterNote (480);
    ticks.addTrack (track);
    ticks.addTrack (track);

    juce::MidiFile frames;
    frames.setSmpteTimeFormat (25, 40);
    frames.addTrack (track);

    return { write (ticks), write (frames) };
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fuzz::getEnvironment();
    getEngine();

    // Stop the engine's threads before the toolkit's statics go, as a host unloading the plug-in
    // would.
    std::atexit ([] { getEngine().processor.reset(); });

    fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    auto& engine = getEngine();
    juce::MemoryInputStream input (data, size, false);
    juce::MidiFile file;

    if (! MidiNotePairing::readMidiFile (input, file))
        return 0;

    TovelMidiSequence::Ptr sequence = new TovelMidiSequence();
    sequence->loadFrom (file);

    auto* player = engine.player;
    player->clearSequences();
    player->addSequence (sequence, true);
    player->setAttribute (MidiPlayer::LoopEnabled, 0.0f, juce::dontSendNotification);
    player->play (0);
    engine.playBlocks (4);

    player->setAttribute (MidiPlayer::LoopEnabled, 1.0f, juce::dontSendNotification);
    player->setAttribute (MidiPlayer::LoopStart, 0.25f, juce::dontSendNotification);
    player->setAttribute (MidiPlayer::PlaybackSpeed, 2.0f, juce::dontSendNotification);
    player->play (100);
    engine.playBlocks (4);
    player->stop (0);
    player->setAttribute (MidiPlayer::PlaybackSpeed, 1.0f, juce::dontSendNotification);

    // Saving writes the sequence as a MIDI file; the player reads its own state back.
    const auto state = player->exportAsValueTree();
    player->restoreFromValueTree (state);
    juce::ignoreUnused (sequence->getEventList (44100.0, 120.0), sequence->getNoteRectangles ({ 0.0f, 0.0f, 100.0f, 100.0f }));

    fuzz::pumpMessages();
    return 0;
}
