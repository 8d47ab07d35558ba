/*
 * Loads the embedded piano as the plug-in's processor and checks it from the sample files to the
 * painted editor. The fixture gives each test a temporary home, lays out the samples and settings
 * there, starts a processor and can render notes to measure their level. The order matters:
 * install first, then damage the files if the test calls for it, then start, because the samples
 * are checked and loaded at the start. Tests that look at controls and parameters alone skip the
 * installation. The interface script ties the parts together, since it adds notes, builds the
 * controls and connects its knob to the sampler's gain.
 */
#include "DemoSamples.h"

#include "core/controller/OverlayMessageBroadcaster.h"
#include "core/controller/SampleManager.h"
#include "core/synths/ModulatorSynthChain.h"
#include "plugin/FrontendProcessor.h"
#include "plugin/PluginFactory.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "resources/SharedPoolBase.h"
#include "scripting/api/GraphicsObject.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/TemporaryHome.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/widgets/BorderPanel.h"
#include "ui/widgets/TvSlider.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace tovel;

namespace
{
/** The embedded instrument, the demo piano. */
const EmbeddedInstrumentData& demoData()
{
    // Read from the library at the first call and then shared by the tests of this process, so it
    // must not be changed.
    static const auto data = EmbeddedInstrumentData::fromLibrary();
    return data;
}

struct DemoInstrument : public ::testing::Test
{
    // Made anew for each test along with the fixture, so files a test deletes or damages are not
    // seen by the next one.
    velmora::test::ScopedTemporaryHome home;

    static juce::File sampleFolder() { return velmora::test::demoSampleFolder(); }
    static juce::File monolithFile() { return velmora::test::demoMonolithFile(); }

    /** What scripts/install-demo-samples.sh leaves behind: the monolith in the sample folder, the
        link to it, and settings that make the start-up check run. */
    static void install()
    {
        velmora::test::installDemoSamples();
        writeSettings (false);
    }

    // Replaces the whole settings file with this single attribute. ASSERT_TRUE returns from this
    // function alone, and the caller carries on after a failure.
    static void writeSettings (bool samplesFound)
    {
        juce::XmlElement settings ("GLOBAL_SETTINGS");
        settings.setAttribute ("SAMPLES_FOUND", samplesFound ? 1 : 0);
        ASSERT_TRUE (settings.writeTo (FrontendProcessor::getGeneralSettingsFile()));
    }

    static std::unique_ptr<FrontendProcessor> start()
    {
        // The cast gives null if the factory made something else or nothing. EXPECT_NE is used
        // because the ASSERT macros cannot leave a function that returns a value, so a caller must
        // be ready for a null pointer.
        std::unique_ptr<FrontendProcessor> fp (dynamic_cast<FrontendProcessor*> (createProcessorFromData (demoData())));
        EXPECT_NE (fp, nullptr);
        return fp;
    }

    struct Levels
    {
        float peak = 0.0f, peakAfterTail = 0.0f;
        bool finite = true;
    };

    /** Plays the notes together for half a second, releases them and renders two seconds more;
        the tail level is that of the last half second. */
    static Levels play (FrontendProcessor& fp, std::initializer_list<int> notes, int velocity = 100)
    {
        constexpr int blockSize = 512;
        constexpr double rate = 44100.0;
        // Times become whole blocks of 512 samples, rounded down: the release falls on block 43
        // (22050 / 512 = 43.07), rendering ends after 215 blocks, and the tail is measured from
        // block 172 to block 214.
        const int releaseBlock = (int) (0.5 * rate / blockSize);
        const int numBlocks = (int) (2.5 * rate / blockSize);
        const int tailStart = (int) (2.0 * rate / blockSize);

        // The loop renders as fast as it can and not at the pace of an audio device, so the
        // processor is told before it prepares.
        fp.setNonRealtime (true);
        fp.prepareToPlay (rate, blockSize);
        juce::AudioSampleBuffer out (2, blockSize);
        Levels levels;

        for (int block = 0; block < numBlocks; ++block)
        {
            juce::MidiBuffer midi;

            for (int n : notes)
            {
                if (block == 0)
                    midi.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) velocity), 0);
                else if (block == releaseBlock)
                    midi.addEvent (juce::MidiMessage::noteOff (1, n), 0);
            }

            // The buffer is reused, so it is cleared to keep the previous block out of the input
            // and the measurement.
            out.clear();
            fp.processBlock (out, midi);

            // Each sample is tested because the peak cannot reveal a NaN: comparisons with NaN are
            // false, so jmax would keep the older level and the error would go unnoticed. Once
            // false, the flag stays false.
            for (int c = 0; c < out.getNumChannels(); ++c)
                for (int i = 0; i < blockSize; ++i)
                    levels.finite = levels.finite && std::isfinite (out.getSample (c, i));

            const auto peak = out.getMagnitude (0, blockSize);
            levels.peak = juce::jmax (levels.peak, peak);

            if (block >= tailStart)
                levels.peakAfterTail = juce::jmax (levels.peakAfterTail, peak);
        }

        return levels;
    }
};
} // namespace

// The good case against which the tests with missing files stand: no complaint in the overlay, a
// running engine and one sample map in the pool.
TEST_F (DemoInstrument, TheSampleCheckFindsTheInstalledMonolith)
{
    install();
    auto fp = start();

    EXPECT_NE (fp->getOverlayState(), (int) OverlayMessageBroadcaster::SamplesNotFound) << fp->getOverlayMessage();
    EXPECT_NE (fp->getOverlayState(), (int) OverlayMessageBroadcaster::CustomErrorMessage) << fp->getOverlayMessage();
    EXPECT_FALSE (fp->isSuspended());
    EXPECT_TRUE (fp->getSampleManager().getProjectHandler().areSamplesLoadedCorrectly());

    auto* pool = fp->getSampleManager().getProjectHandler().getPoolCollection()->getSampleMapPool();
    ASSERT_EQ (pool->getNumEntries(), 1);
    EXPECT_EQ (pool->getReferenceAt (0).getReferenceText(), "{PROJECT_FOLDER}DemoPiano");
}

TEST_F (DemoInstrument, MissingSamplesAreNamedAndTheEngineWaits)
{
    // Each case pairs a way to break the installation with the text the message must contain. A
    // removed folder is reported by the path of the monolith in it, just like a removed file.
    // Without the link no path is known, so the message reads "The sample Sample Root folder does
    // not exist was not found."
    const struct
    {
        const char* what;
        std::function<void()> breakIt;
        juce::String missing; // what the message names
    } cases[] = {
        { "sample folder removed", [] { sampleFolder().deleteRecursively(); }, monolithFile().getFullPathName() },
        { "monolith removed", [] { monolithFile().deleteFile(); }, monolithFile().getFullPathName() },
        { "no link to the sample folder", [] { FrontendHandler::getSampleLinkFile().deleteFile(); }, "Sample Root folder does not exist" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Installs again in each round, which repairs what the previous case removed. The damage
        // has to come after this and before start(), where the check runs.
        install();
        c.breakIt();

        {
            // The inner scope destroys the processor before the settings file is read, so whatever
            // it writes while closing is part of the check.
            auto fp = start();
            ASSERT_NE (fp, nullptr);
            EXPECT_EQ (fp->getOverlayState(), (int) OverlayMessageBroadcaster::SamplesNotFound);
            EXPECT_EQ (fp->getOverlayMessage(), "The sample " + c.missing + " was not found.");
            EXPECT_TRUE (fp->isSuspended()) << "the host renders silence while samples are missing";
            EXPECT_FALSE (fp->getSampleManager().getProjectHandler().areSamplesLoadedCorrectly());
        }

        // The next start checks again instead of trusting the last one.
        auto settings = juce::parseXML (FrontendProcessor::getGeneralSettingsFile());
        ASSERT_NE (settings, nullptr);
        // The default of true makes a missing attribute fail the check as well, so the flag must
        // really be stored as false.
        EXPECT_FALSE (settings->getBoolAttribute ("SAMPLES_FOUND", true));
    }
}

TEST_F (DemoInstrument, ABrokenMonolithLoadsAndRendersNoGarbage)
{
    // The file exists in each case, so the damage lies in its content: half of the data, the first
    // 64 bytes, nothing at all, or random bytes of the full size.
    const struct
    {
        const char* what;
        std::function<void()> breakIt;
    } cases[] = {
        { "truncated to half", [] { ASSERT_TRUE (monolithFile().replaceWithData (velmora::test::demoMonolith().getData(), velmora::test::demoMonolith().getSize() / 2)); } },
        { "truncated to its header", [] { ASSERT_TRUE (monolithFile().replaceWithData (velmora::test::demoMonolith().getData(), 64)); } },
        { "empty", [] { ASSERT_TRUE (monolithFile().replaceWithText ({})); } },
        { "garbage", [] {
             juce::MemoryBlock garbage (velmora::test::demoMonolith().getSize());
             // The fixed seed gives the same bytes in each run, so a failure can be repeated.
             juce::Random (11).fillBitsRandomly (garbage.getData(), garbage.getSize());
             ASSERT_TRUE (monolithFile().replaceWithData (garbage.getData(), garbage.getSize()));
         } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        install();
        c.breakIt();

        auto fp = start();
        ASSERT_NE (fp, nullptr);
        // Other overlay states are allowed here, such as the message about missing samples; the
        // test is about loading and rendering without failure.
        EXPECT_NE (fp->getOverlayState(), (int) OverlayMessageBroadcaster::CustomErrorMessage) << fp->getOverlayMessage();

        // Every zone of the keyboard, low and high velocity.
        for (int velocity : { 30, 120 })
        {
            // Eight notes sound at once, so the limit of 4.0 leaves room for their sum above the
            // full scale of 1.0.
            const auto levels = play (*fp, { 24, 36, 47, 60, 71, 84, 96, 108 }, velocity);
            EXPECT_TRUE (levels.finite);
            EXPECT_LE (levels.peak, 4.0f) << "decoded garbage would be loud";
        }
    }
}

TEST_F (DemoInstrument, ThePianoSoundsAcrossTheKeyboardAndFallsSilentAfterItsRelease)
{
    install();
    auto fp = start();
    ASSERT_FALSE (fp->isSuspended()) << fp->getOverlayMessage();

    // The notes run from the lowest key of a piano, 21, to the highest, 108, with four neighbours
    // from 60 to 63 in the middle.
    for (int note : { 21, 24, 48, 60, 61, 62, 63, 84, 96, 108 })
    {
        SCOPED_TRACE (note);

        for (int velocity : { 20, 80, 127 })
        {
            // One processor renders 30 passes, 10 notes at 3 velocities. Even velocity 20 must
            // exceed 0.005, and the last half second must stay below 0.0001, which is -80 dB. The
            // fifth added by the script is part of both levels.
            const auto levels = play (*fp, { note }, velocity);
            EXPECT_TRUE (levels.finite);
            EXPECT_GT (levels.peak, 0.005f) << "velocity " << velocity;
            EXPECT_LT (levels.peakAfterTail, 1.0e-4f) << "velocity " << velocity;
        }
    }
}

TEST_F (DemoInstrument, AnEmptyMonolithIsReportedWhenTheMapLoads)
{
    install();
    ASSERT_TRUE (monolithFile().replaceWithText ({}));

    // The start-up check only sees that the file is there; loading the map finds it unusable
    // ("File is corrupt", message 11) and the samples it could not add then leave message 10.
    auto fp = start();
    // Either state is accepted because it depends on which of the two messages was set last. The
    // text is compared just for the one that names the corrupt file.
    const int state = fp->getOverlayState();
    EXPECT_TRUE (state == (int) OverlayMessageBroadcaster::SamplesNotFound || state == (int) OverlayMessageBroadcaster::CustomInformation)
        << state << ": " << fp->getOverlayMessage();

    if (state == (int) OverlayMessageBroadcaster::CustomInformation)
    {
        EXPECT_EQ (fp->getOverlayMessage(), "Error at loading sample " + monolithFile().getFullPathName() + ": File is corrupt");
    }

    const auto levels = play (*fp, { 60 });
    EXPECT_TRUE (levels.finite);
    // Exactly zero can be asked for, since without samples no voice has anything to add to the
    // cleared buffer.
    EXPECT_EQ (levels.peak, 0.0f) << "nothing to play";
}

TEST_F (DemoInstrument, TheInterfaceScriptAddsASoftFifthToEveryNote)
{
    install();
    auto fp = start();
    ASSERT_FALSE (fp->isSuspended()) << fp->getOverlayMessage();

    // The children of a synth chain begin with its internal chains, at the indices 0 to
    // numInternalChains - 1, so this index is the first sound generator after them.
    auto* sampler = dynamic_cast<ModulatorSynth*> (fp->getMainSynthChain()->getChildProcessor (ModulatorSynth::numInternalChains));
    ASSERT_NE (sampler, nullptr);

    constexpr int blockSize = 512;
    fp->setNonRealtime (true);
    fp->prepareToPlay (44100.0, blockSize);
    juce::AudioSampleBuffer out (2, blockSize);

    // Renders one block with the message at its first sample. A SysEx message stands for "no
    // event" and is left out, so the callers pass an empty one to let time go by.
    auto render = [&] (const juce::MidiMessage& m) {
        juce::MidiBuffer midi;

        if (! m.isSysEx())
            midi.addEvent (m, 0);

        out.clear();
        fp->processBlock (out, midi);
    };

    // Released voices may still be fading out, so they are skipped. Sorting makes the result
    // independent of the order of the voices, and a note held by two voices would appear twice and
    // fail the comparison.
    auto soundingNotes = [&] {
        juce::Array<int> notes;

        for (auto* v : sampler->getActiveVoices())
            if (! v->isReleased())
                notes.addUsingDefaultSort (v->getCurrentlyPlayingNote());

        return notes;
    };

    render (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90));

    // Four more blocks, 2048 samples or about 46 ms, let the added note start before the voices
    // are examined.
    for (int i = 0; i < 4; ++i)
        render (juce::MidiMessage (0xf0, 0xf7));

    auto* script = dynamic_cast<JavascriptMidiProcessor*> (fp->getMainSynthChain()->getMidiProcessorChain()->getChildProcessor (0));
    ASSERT_NE (script, nullptr);
    EXPECT_TRUE (script->getLastErrorMessage().wasOk()) << script->getLastErrorMessage().getErrorMessage();
    EXPECT_TRUE (script->isFront());
    // The played 60 and the note 7 semitones above it.
    EXPECT_EQ (soundingNotes(), juce::Array<int> ({ 60, 67 }));
    EXPECT_GT (out.getMagnitude (0, blockSize), 0.001f);

    // The fifth ends with its note.
    render (juce::MidiMessage::noteOff (1, 60));
    render (juce::MidiMessage (0xf0, 0xf7));
    // One empty block after the note-off is enough, because a voice counts as ended once it is
    // released, even if it can still be heard.
    EXPECT_TRUE (soundingNotes().isEmpty());
}

TEST_F (DemoInstrument, TheInterfaceScriptBuildsItsControlsAndItsKnobDrivesTheSamplersGain)
{
    // The samples are not installed here: the controls and their connection to the gain do not
    // depend on them.
    auto fp = start();
    auto* script = dynamic_cast<JavascriptMidiProcessor*> (fp->getMainSynthChain()->getMidiProcessorChain()->getChildProcessor (0));
    ASSERT_NE (script, nullptr);
    ASSERT_TRUE (script->getLastErrorMessage().wasOk()) << script->getLastErrorMessage().getErrorMessage();
    EXPECT_TRUE (script->isFront()) << "the script made the front interface";

    auto* content = script->getScriptingContent();
    juce::StringArray types;

    // Collects the type names in index order, so the comparison below checks the order of the
    // controls as well as their kinds.
    for (int i = 0; i < content->getNumComponents(); ++i)
        types.add (content->getComponentByIndex (i)->getObjectName().toString());

    EXPECT_EQ (types.joinIntoString (" "), "ScriptSlider ScriptButton ScriptComboBox ScriptLabel ScriptPanel");

    auto* volume = dynamic_cast<ScriptingApi::Content::ScriptSlider*> (content->getComponentWithName ("Volume"));
    ASSERT_NE (volume, nullptr);
    EXPECT_EQ ((double) volume->getPropertyValue ("min"), 0.0);
    EXPECT_EQ ((double) volume->getPropertyValue ("max"), 1.0);
    EXPECT_FLOAT_EQ ((float) volume->getValue(), 0.7f);
    // The value has already been rounded to float. A double 0.7 would fail here, since 0.7f is
    // about 0.69999999 and converting it back does not give 0.7.
    EXPECT_EQ ((double) volume->getValue(), (double) (float) volume->getValue()) << "a saved state gives it back unchanged";

    auto* sampler = fp->getMainSynthChain()->getChildProcessor (ModulatorSynth::numInternalChains);
    ASSERT_NE (sampler, nullptr);
    // The connection is checked in three steps: the target processor, the parameter on it, and the
    // value that has arrived there.
    EXPECT_EQ (volume->getConnectedProcessor(), sampler);
    EXPECT_EQ (volume->getConnectedParameterIndex(), (int) ModulatorSynth::Gain);
    EXPECT_FLOAT_EQ (sampler->getAttribute (ModulatorSynth::Gain), 0.7f) << "the knob's value is the sampler's own";

    // The knob moved as the interface moves it: through the script module's attribute.
    script->setAttribute (content->indexOfComponent (volume), 0.35f, juce::sendNotification);
    // The component's index in the content serves as the attribute index of the script module. The
    // new value must reach the sampler as well as the control itself, or the two would drift
    // apart.
    EXPECT_FLOAT_EQ (sampler->getAttribute (ModulatorSynth::Gain), 0.35f);
    EXPECT_FLOAT_EQ ((float) volume->getValue(), 0.35f);
}

namespace
{
// Searches depth first, beginning with the component itself, and returns the first match or null.
// The pointer is not owned and is valid as long as the component tree exists.
template <class T>
T* findChildOfType (juce::Component& c)
{
    if (auto* t = dynamic_cast<T*> (&c))
        return t;

    for (auto* child : c.getChildren())
        if (auto* t = findChildOfType<T> (*child))
            return t;

    return nullptr;
}
} // namespace

TEST_F (DemoInstrument, TheEditorPaintsTheInterfaceScriptsKnob)
{
    install(); // no overlay asking for the samples over the interface
    auto fp = start();
    std::unique_ptr<juce::AudioProcessorEditor> editor (fp->createEditor());
    ASSERT_NE (editor, nullptr);

    auto* view = findChildOfType<ScriptContentComponent> (*editor);
    ASSERT_NE (view, nullptr);
    // The widget is looked up by the name the script gave its control; the cast then checks that
    // it is a slider.
    auto* knob = dynamic_cast<TvSlider*> (view->getWidgetFor ("Volume"));
    ASSERT_NE (knob, nullptr);
    EXPECT_TRUE (knob->isVisible());
    EXPECT_FLOAT_EQ ((float) knob->getValue(), 0.7f);

    // At scale 1 a pixel of the image is a point of the editor, so positions in the editor can be
    // used to read the image.
    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);
    // The bounds of the knob are relative to its parent and must be converted to the editor's
    // coordinates. The intersection keeps the loop inside the image, because pixels read outside
    // it come back transparent and would count as drawn.
    const auto area = editor->getLocalArea (knob->getParentComponent(), knob->getBounds()).getIntersection (image.getBounds());
    ASSERT_FALSE (area.isEmpty());

    // The knob's own pixels differ from the panel's plain background around it.
    const auto background = image.getPixelAt (area.getX(), area.getY());
    // Counts the pixels that differ from the top left one, which works because the knob leaves its
    // corner unpainted.
    int drawn = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            drawn += image.getPixelAt (x, y) != background ? 1 : 0;

    // At least 5 % of the area must be drawn: a knob of 100 by 50 pixels would need more than 250.
    EXPECT_GT (drawn, area.getWidth() * area.getHeight() / 20);
}

TEST_F (DemoInstrument, TheEditorPaintsAllFourControls)
{
    install();
    auto fp = start();
    std::unique_ptr<juce::AudioProcessorEditor> editor (fp->createEditor());
    ASSERT_NE (editor, nullptr);
    auto* view = findChildOfType<ScriptContentComponent> (*editor);
    ASSERT_NE (view, nullptr);

    const auto image = editor->createComponentSnapshot (editor->getLocalBounds(), true, 1.0f);

    // These are four of the script's five controls. The fifth, the panel named "Badge", has its
    // own test at the end.
    for (const char* name : { "Volume", "Mute", "Voicing", "Title" })
    {
        auto* widget = view->getWidgetFor (name);
        ASSERT_NE (widget, nullptr) << name;
        EXPECT_TRUE (widget->isVisible()) << name;

        const auto area = editor->getLocalArea (widget->getParentComponent(), widget->getBounds()).getIntersection (image.getBounds());
        ASSERT_FALSE (area.isEmpty()) << name;

        // Something of the widget's own differs from the panel's plain background.
        const auto background = image.getPixelAt (area.getX(), area.getY());
        int drawn = 0;

        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                drawn += image.getPixelAt (x, y) != background ? 1 : 0;

        // The share is 2 % here against 5 % for the knob alone, as the same limit has to fit a
        // label, whose text covers little of its area.
        EXPECT_GT (drawn, area.getWidth() * area.getHeight() / 50) << name;
    }
}

TEST_F (DemoInstrument, TheKnobIsTheHostParameterAndItsAutomationDrivesTheSamplersGain)
{
    auto fp = start();
    // The script has five controls, but just the volume knob is offered to the host.
    ASSERT_EQ (fp->getParameters().size(), 1);
    auto* parameter = fp->getParameters()[0];
    EXPECT_EQ (parameter->getName (100), "Volume");
    EXPECT_FLOAT_EQ (parameter->getValue(), 0.7f);

    // setValue() is the call a host makes for automation and takes a value from 0 to 1. The knob
    // has the same range, so 0.25 reaches the gain unchanged.
    parameter->setValue (0.25f);
    auto* sampler = fp->getMainSynthChain()->getChildProcessor (ModulatorSynth::numInternalChains);
    ASSERT_NE (sampler, nullptr);
    EXPECT_FLOAT_EQ (sampler->getAttribute (ModulatorSynth::Gain), 0.25f);
}

TEST_F (DemoInstrument, TheInterfaceScriptPaintsABadgeWithTheInstrumentsName)
{
    auto fp = start();
    auto* script = dynamic_cast<JavascriptMidiProcessor*> (fp->getMainSynthChain()->getMidiProcessorChain()->getChildProcessor (0));
    ASSERT_NE (script, nullptr);
    auto* badge = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (script->getScriptingContent()->getComponentWithName ("Badge"));
    ASSERT_NE (badge, nullptr);
    // The paint routine is set by the script; without one there would be nothing to record and the
    // wait below would run to its end.
    ASSERT_TRUE (badge->getPaintRoutine().isObject());

    // The repaint is not finished when this returns, so the message loop has to run. It gets up to
    // 200 turns of 10 ms, about two seconds, and stops at the first completed repaint.
    badge->internalRepaint();

    for (int i = 0; i < 200 && badge->getNumRepaints() == 0; ++i)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    ASSERT_GT (badge->getNumRepaints(), 0);

    // Replayed as the interface's widget replays it.
    BorderPanel panel (&badge->getGraphics().getDrawHandler());
    // Makes the panel replay the recorded drawing in place of its own background and border.
    panel.setUsingCustomPaintRoutine (true);
    panel.setSize (90, 40);
    const auto image = panel.createComponentSnapshot (panel.getLocalBounds(), true, 1.0f);

    // The point lies inside the filled shape near its top edge, while the corner at 0, 0 falls
    // outside the rounding. Together they tell a rounded rectangle from a plain one.
    EXPECT_EQ (image.getPixelAt (10, 4).getARGB(), 0xff3a6ea5u) << "the rounded rectangle";
    EXPECT_NE (image.getPixelAt (0, 0).getARGB(), 0xff3a6ea5u) << "its corner is rounded off";

    int textPixels = 0;

    // The fill has a red part of 0x3a, or 58, far below the limit of 0xc0, or 192, so the pixels
    // counted here belong to the bright lettering.
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 90; ++x)
            textPixels += image.getPixelAt (x, y).getRed() > 0xc0 ? 1 : 0;

    EXPECT_GT (textPixels, 40) << "the name is drawn";
}
