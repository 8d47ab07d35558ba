// Script audio waveforms on screen: the display of a script audio file, the playback timer's
// rules, and a selection that becomes an audio-file module's range.

#include "resources/AudioSampleProcessor.h"
#include "resources/FrontendHandler.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/ModulatorSamplerVoice.h"
#include "sampler/SampleMap.h"
#include "scripting/ProbedScriptProcessor.h"
#include "scripting/api/ScriptingComplexData.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"
#include "support/TestSynths.h"
#include "support/sampler/SampleMapBuilder.h"
#include "ui/ShownScriptContent.h"
#include "ui/scripted/AudioWaveformWrapper.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/widgets/AudioSampleBufferComponent.h"
#include "ui/widgets/SamplerSoundWaveform.h"
#include "ui/widgets/ScriptAudioFileBufferComponent.h"

#include <gtest/gtest.h>

using namespace velmora::test;
using namespace tovel;

namespace
{
using WaveformWrapper = ScriptCreatedComponentWrappers::AudioWaveformWrapper;

// Both bases are needed: the waveform is connected to it as a processor, and its display reads the
// file and range through AudioSampleProcessor. Each instance gets the id "player", so two modules
// in one test can't be told apart by id.
struct WaveformFileModule : public TestProcessor,
                            public AudioSampleProcessor
{
    explicit WaveformFileModule (MainController* mc) : TestProcessor (mc, "player"), AudioSampleProcessor (this) {}
    juce::CriticalSection& getFileLock() const override { return fileLock; }
    // Mutable because getFileLock() is const yet hands out a non-const reference to it.
    mutable juce::CriticalSection fileLock;
};

// Writes a mono 16-bit ramp that climbs from -0.5 to just under 0.5. With 4000 samples, sample 0
// is -0.5, sample 2000 is 0 and sample 3999 is 0.49975. Returns false if no writer could be made
// or the write failed, so callers assert on it.
bool writeWaveformRamp (const juce::File& f, int numSamples)
{
    juce::AudioSampleBuffer b (1, numSamples);

    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, (float) i / (float) numSamples - 0.5f);

    juce::WavAudioFormat wav;
    // The writer owns the stream and completes the WAV header when it is destroyed on return. A
    // caller can therefore load the file as soon as this function is done.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, 1, 16, {}, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (b, 0, numSamples);
}

// Every test gets a fresh fixture, with its own folder and its own 4000-sample ramp file. If the
// ramp can't be written, the fatal assertion in SetUp() keeps the test body from running.
struct Waveforms : public ShownScriptContent
{
    void SetUp() override { ASSERT_TRUE (writeWaveformRamp (ramp, 4000)); }

    // Dereferences the cast directly, so the name must belong to a waveform the script has already
    // created. wrapper() returns a null pointer instead, and it needs the view, so call it only
    // after show().
    ScriptingApi::Content::ScriptAudioWaveform& waveform (const char* name) { return *dynamic_cast<ScriptingApi::Content::ScriptAudioWaveform*> (script.getScriptingContent()->getComponentWithName (name)); }
    WaveformWrapper* wrapper (const char* name) { return dynamic_cast<WaveformWrapper*> (view->getWrapper (script.getScriptingContent()->indexOfComponent (juce::Identifier (name)))); }

    ScopedTemporaryFolder folder { "velmora-waveform" };
    // Declared after the folder because its initialiser uses it. The random name means that
    // nothing remembered by path can carry over from one test to another.
    juce::File ramp = folder.getChildFile (juce::Uuid().toString() + ".wav");
};
} // namespace

TEST_F (Waveforms, AScriptAudioFileDisplayFollowsAndSetsTheFile)
{
    compile ({});
    ScriptingObjects::ScriptAudioFile::Ptr file (new ScriptingObjects::ScriptAudioFile (&script));
    file->loadFile (ramp.getFullPathName());
    ASSERT_EQ (file->getNumSamples(), 4000);

    {
        // The display lives only in this inner scope while the file lives on, so the listener
        // count can be checked again after the display is destroyed.
        ScriptAudioFileBufferComponent display (file.get());
        display.setSize (400, 100);
        EXPECT_EQ (file->getNumListeners(), 1);
        ASSERT_NE (display.getCurrentBuffer(), nullptr);
        EXPECT_EQ (display.getCurrentBuffer()->getNumSamples(), 4000);
        EXPECT_EQ (display.getSampleArea (0)->getSampleRange(), juce::Range<int> (0, 4000));

        // Area 0 dragged to 1000 .. 3000: the file plays that range.
        display.getSampleArea (0)->setSampleRange ({ 1000, 3000 });
        // Only the display and the area's index are passed, so the new range must already be set
        // on the area when this is called.
        display.getUpdateHandler().areaRangeChanged (&display, 0);
        EXPECT_EQ (file->getBuffer()->rangeStart, 1000);
        EXPECT_EQ (file->getBuffer()->rangeEnd, 3000);
        EXPECT_EQ (display.getUpdateHandler().getLastRange(), juce::Range<int> (1000, 3000));

        // The cursor halfway: in the middle of area 0.
        display.getUpdateHandler().audioContentChanged();
        display.getUpdateHandler().playbackMoved (0.5);
        EXPECT_EQ (display.getPlaybackPosition(), 0.5);
        const auto* area = display.getSampleArea (0);
        // Drawn to scale, 1000 to 3000 of 4000 samples on 400 pixels starts at x 100 and is 200
        // wide, so its middle is 100 + 0.5 * 200 = 200. One pixel of tolerance absorbs rounding.
        EXPECT_NEAR (area->getX() + 0.5 * area->getWidth(), 200.0, 1.0);

        // An empty file clears the display.
        file->loadFile ({});
        // Calling the handler directly updates the display here and now, so the checks below need
        // no pumping of the message loop.
        display.getUpdateHandler().audioContentChanged();
        EXPECT_EQ (display.getCurrentBuffer(), nullptr);
        EXPECT_EQ (display.getFileName(), "");
    }

    EXPECT_EQ (file->getNumListeners(), 0) << "the handler left the file";
}

TEST_F (Waveforms, ThePositionTimerFollowsVisibleAndItemColour3)
{
    compile ("const var w = Content.addAudioWaveform(\"W\", 0, 0);\n");
    show();
    auto* w = wrapper ("W");
    ASSERT_NE (w, nullptr);
    EXPECT_NE (dynamic_cast<AudioSampleProcessorBufferComponent*> (w->getComponent()), nullptr) << "unconnected: the audio-sample display";
    // The steps below build on each other: hiding stops the timer, a non-zero colour starts it
    // although the waveform is still hidden, and setting the colour back to zero stops it again.
    EXPECT_TRUE (w->isTimerRunning());

    waveform ("W").changeProperty ("visible", false);
    deliver();
    EXPECT_FALSE (w->isTimerRunning());

    // As a number this is 4279312947, too large for an int. The cast also picks one juce::var
    // constructor, since var has none for unsigned int.
    waveform ("W").changeProperty ("itemColour3", (juce::int64) 0xff112233);
    deliver();
    EXPECT_TRUE (w->isTimerRunning()) << "a non-zero colour starts it while hidden";

    waveform ("W").changeProperty ("itemColour3", 0);
    deliver();
    EXPECT_FALSE (w->isTimerRunning());
}

TEST_F (Waveforms, ASelectionBecomesTheModulesRangeAtOnce)
{
    WaveformFileModule module (&mc);
    module.setLoadedFile (ramp.getFullPathName());
    ASSERT_EQ (module.getRange(), juce::Range<int> (0, 4000));

    compile ("const var w = Content.addAudioWaveform(\"W\", 0, 0);\n");
    // The component exists only after compile(), and it is connected before show(), so the wrapper
    // finds the module when the view is built.
    waveform ("W").connectToProcessor (&module, -1);
    show();

    auto* w = wrapper ("W");
    ASSERT_NE (w, nullptr);
    auto* display = dynamic_cast<AudioSampleProcessorBufferComponent*> (w->getComponent());
    ASSERT_NE (display, nullptr);
    EXPECT_EQ (display->getCurrentBuffer()->getNumSamples(), 4000);

    display->getSampleArea (0)->setSampleRange ({ 500, 1500 });
    // Nothing is pumped between this call and the next check: the module must have the new range
    // by the time the call returns.
    w->areaRangeChanged (display, 0);
    EXPECT_EQ (module.getRange(), juce::Range<int> (500, 1500));

    // Resetting the component unloads the module's file.
    waveform ("W").resetToDefaultValue();
    EXPECT_EQ (module.getFileReferenceString(), "");
}

TEST_F (Waveforms, AnUnconnectedWaveformIgnoresSampleIndexAndSelections)
{
    // The index is set in the script, so the wrapper already meets a sampleIndex without a sampler
    // while it is being created.
    compile ("const var w = Content.addAudioWaveform(\"W\", 0, 0);\nw.set(\"sampleIndex\", 3);\n");
    show();
    auto* w = wrapper ("W");
    ASSERT_NE (w, nullptr);
    EXPECT_EQ (w->getSamplerListener(), nullptr);

    auto* display = dynamic_cast<AudioDisplayComponent*> (w->getComponent());
    ASSERT_NE (display, nullptr);
    // These three calls have no expectations of their own. The test passes if they return normally
    // with no processor connected, for area 0, for index 7 and for a timer tick.
    w->areaRangeChanged (display, 0);
    w->areaRangeChanged (display, 7);
    w->timerCallback();
}

TEST_F (Waveforms, ASamplerWaveformPinsTheSoundAtSampleIndexAndOutlivesTheSampler)
{
    ScopedTemporaryFolder samples ("velmora-waveform-sounds");
    FrontendHandler::setSampleFolder (samples.getFolder());
    // Held by pointer so that the test can destroy the sampler halfway through while the view and
    // its wrapper stay alive.
    auto sampler = std::make_unique<ModulatorSampler> (&mc, "Sampler", 8);

    std::vector<juce::ValueTree> sounds;

    // The files are 1000, 2000, 3000 and 4000 samples long, so the length on display tells which
    // sound is shown.
    for (int i = 0; i < 4; ++i)
    {
        const auto wav = samples.getChildFile ("tone" + juce::String (i) + ".wav");
        ASSERT_TRUE (writeWaveformRamp (wav, 1000 * (i + 1)));
        sounds.push_back (makeFileSample (wav, { { "LoKey", i }, { "HiKey", i }, { "SampleEnd", 1000 * (i + 1) } }));
    }

    sampler->getSampleMap()->load (makeSampleMap ("Four", 0, sounds));
    ASSERT_EQ (sampler->getNumSounds(), 4);

    compile ("const var w = Content.addAudioWaveform(\"W\", 0, 0);\n");
    waveform ("W").connectToProcessor (sampler.get(), -1);
    show();

    auto* w = wrapper ("W");
    ASSERT_NE (w, nullptr);
    auto* display = dynamic_cast<SamplerSoundWaveform*> (w->getComponent());
    ASSERT_NE (display, nullptr) << "a sampler gets the sound display";
    ASSERT_NE (w->getSamplerListener(), nullptr);
    EXPECT_EQ (display->getTotalLength(), 0) << "nothing shown before a voice starts";

    waveform ("W").changeProperty ("sampleIndex", 3);
    deliver();
    EXPECT_EQ (display->getTotalLength(), 4000) << "sound 3 pinned";

    // A new map keeps the pinned index; an index without a sound empties the display.
    sampler->getSampleMap()->load (makeSampleMap ("Two", 0, { sounds[0], sounds[1] }));
    // The new map has sounds 0 and 1 only, so pinned index 3 finds none. The check follows load()
    // directly, which means that the display is updated during the load.
    EXPECT_EQ (display->getTotalLength(), 0);
    EXPECT_EQ (w->getSamplerListener()->getCurrentSound(), nullptr);

    // The sampler goes: the listener's notifications do nothing.
    sampler.reset();
    // The listener is still reached through the wrapper. Both notifications are called by hand
    // because the sampler that would cause them no longer exists.
    w->getSamplerListener()->changeListenerCallback (nullptr);
    w->getSamplerListener()->onSampleCountChanged();
    EXPECT_EQ (display->getTotalLength(), 0);
}

TEST_F (Waveforms, SampleIndexMinusOneFollowsTheLastStartedVoiceAndAPinHolds)
{
    ScopedTemporaryFolder samples ("velmora-waveform-voices");
    // This setting is static and shared by all samplers, so it is made before any map is loaded.
    // The folder is declared before the sampler and therefore outlives it.
    FrontendHandler::setSampleFolder (samples.getFolder());
    ModulatorSampler sampler (&mc, "Sampler", 8);
    std::vector<juce::ValueTree> sounds;

    // Sound i sits on key i and is 1000 * (i + 1) samples long: the shown length names it.
    for (int i = 0; i < 4; ++i)
    {
        const auto wav = samples.getChildFile ("tone" + juce::String (i) + ".wav");
        ASSERT_TRUE (writeWaveformRamp (wav, 1000 * (i + 1)));
        sounds.push_back (makeFileSample (wav, { { "Root", i }, { "LoKey", i }, { "HiKey", i }, { "LoVel", 0 }, { "HiVel", 127 }, { "RRGroup", 1 }, { "SampleEnd", 1000 * (i + 1) } }));
    }

    sampler.getSampleMap()->load (makeSampleMap ("Four", 0, sounds));
    ASSERT_EQ (sampler.getNumSounds(), 4);

    // Voices are added only if the constructor left none, so their number can't double. They and
    // the envelope are in place before prepareToPlay(), and the envelope is sized by the voice
    // amount.
    if (sampler.getNumVoices() == 0)
        for (int i = 0; i < 8; ++i)
            sampler.addVoice (new ModulatorSamplerVoice (&sampler));

    sampler.getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, "env", sampler.getVoiceAmount(), 0, 0), nullptr);
    sampler.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
    sampler.prepareToPlay (44100.0, 256);

    juce::AudioSampleBuffer out (2, 256);
    uint16_t nextId = 1;
    // Renders one block of 256 samples so that the note starts a voice, then announces the change.
    // The change message arrives through the message loop, so callers have to pump before they
    // look at the display. No note-off is sent: earlier voices may still be sounding when the next
    // one starts.
    const auto play = [&] (int key) {
        TovelEventBuffer events;
        events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, key, 100, nextId++, 0));
        out.clear();
        sampler.renderNextBlock (out, events);
        sampler.sendChangeMessage();
    };

    compile ("const var w = Content.addAudioWaveform(\"W\", 0, 0);\n");
    waveform ("W").connectToProcessor (&sampler, -1);
    show();
    auto* display = dynamic_cast<SamplerSoundWaveform*> (wrapper ("W")->getComponent());
    ASSERT_NE (display, nullptr);

    play (2);
    ASSERT_TRUE (pumpUntil ([&] { return display->getTotalLength() == 3000; })) << "the note's sound shown: " << display->getTotalLength();
    // Sound 1 is shorter than sound 2, whose voice has played just one block of its 3000 samples.
    // The display must go by the latest start, not by the longest or the first voice.
    play (1);
    ASSERT_TRUE (pumpUntil ([&] { return display->getTotalLength() == 2000; })) << "the next note's sound: " << display->getTotalLength();

    // Pinned to sound 3: notes no longer move it.
    waveform ("W").changeProperty ("sampleIndex", 3);
    deliver();
    EXPECT_EQ (display->getTotalLength(), 4000);
    play (0);
    // There is no change to wait for here, so the loop runs for a fixed time in which an unwanted
    // update could arrive. pumpUntil() would be satisfied at once.
    pumpFor (100);
    EXPECT_EQ (display->getTotalLength(), 4000) << "a pinned sound stays";

    // Following again, then pinned to 3 once more: sound 3 comes back.
    waveform ("W").changeProperty ("sampleIndex", -1);
    deliver();
    play (0);
    ASSERT_TRUE (pumpUntil ([&] { return display->getTotalLength() == 1000; })) << display->getTotalLength();
    // The index equals the earlier pin while the display shows the 1000 samples of sound 0.
    // Comparing with the last pinned index alone would miss this change.
    waveform ("W").changeProperty ("sampleIndex", 3);
    deliver();
    EXPECT_EQ (display->getTotalLength(), 4000) << "pinning the index pinned before shows its sound again";
}

TEST_F (Waveforms, AnotherProcessorIdShowsThatModulesFileAndTakesItsSelections)
{
    const auto shortRamp = folder.getChildFile (juce::Uuid().toString() + ".wav");
    ASSERT_TRUE (writeWaveformRamp (shortRamp, 2000));
    // The files are 4000 and 2000 samples long, so the buffer length shows which module the
    // display is reading.
    WaveformFileModule first (&mc), second (&mc);
    first.setLoadedFile (ramp.getFullPathName());
    second.setLoadedFile (shortRamp.getFullPathName());

    compile ("const var w = Content.addAudioWaveform(\"W\", 0, 0);\n");
    waveform ("W").connectToProcessor (&first, -1);
    show();
    auto* w = wrapper ("W");
    auto* display = dynamic_cast<AudioSampleProcessorBufferComponent*> (w->getComponent());
    ASSERT_NE (display, nullptr);
    ASSERT_EQ (display->getCurrentBuffer()->getNumSamples(), 4000);

    waveform ("W").connectToProcessor (&second, -1);
    // The display pointer fetched earlier is used again after this, so the wrapper has to move the
    // same component to the second module instead of building a new one.
    waveform ("W").changeProperty ("processorId", "player");
    deliver();
    ASSERT_NE (display->getCurrentBuffer(), nullptr);
    EXPECT_EQ (display->getCurrentBuffer()->getNumSamples(), 2000) << "the display shows the module now connected";

    display->getSampleArea (0)->setSampleRange ({ 100, 900 });
    w->areaRangeChanged (display, 0);
    EXPECT_EQ (second.getRange(), juce::Range<int> (100, 900));
    EXPECT_EQ (first.getRange(), juce::Range<int> (0, 4000)) << "the module left keeps its range";

    // Its file changes reach the display; the one left no longer does.
    first.setLoadedFile (shortRamp.getFullPathName());
    pumpFor (100);
    EXPECT_EQ (display->getCurrentBuffer()->getNumSamples(), 2000);
    second.setLoadedFile (ramp.getFullPathName());
    // The condition is evaluated repeatedly while messages are delivered, so it checks for a null
    // buffer before it asks for the length.
    ASSERT_TRUE (pumpUntil ([display] { return display->getCurrentBuffer() != nullptr && display->getCurrentBuffer()->getNumSamples() == 4000; }));
}
