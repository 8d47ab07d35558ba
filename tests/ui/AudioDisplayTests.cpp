// The audio displays rendered headlessly and driven by synthetic mouse events: sample areas
// dragged by their edges (snap, limits, listeners), the grid, the drop hint, the display of an
// audio-file module (references, drops, the file browser, unloading, loop markers, and the pooled
// buffer it keeps while an unload runs on another thread), and the sampler's sound display.

#include "resources/AudioSampleProcessor.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "sampler/ModulatorSampler.h"
#include "sampler/SampleMap.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"
#include "support/TemporaryHome.h"
#include "support/TestMainController.h"
#include "support/TestProcessors.h"
#include "support/sampler/MonolithWriter.h"
#include "support/sampler/SampleMapBuilder.h"
#include "ui/widgets/AudioSampleBufferComponent.h"
#include "ui/widgets/SamplerSoundWaveform.h"
#include "ui/widgets/SharedFontSet.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
using Area = AudioDisplayComponent::SampleArea;

// Builds the event by hand. Both points are in the component's own coordinates, and it counts as a
// drag as soon as they differ. The time of the press equals the time of the event, with a click
// count of 1.
juce::MouseEvent displayMouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downAt, juce::ModifierKeys mods = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier))
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), position, mods, juce::MouseInputSource::defaultPressure, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, downAt, now, 1, position != downAt };
}

/** Drags an edge of the area by dx pixels as the toolkit delivers it: the edge first, then the
    area as its mouse listener. */
void dragEdge (Area& area, bool left, int dx)
{
    auto& edge = left ? area.getLeftEdge() : area.getRightEdge();
    // The press is 2 px into the edge and the move is horizontal, so the distance dragged is
    // exactly dx.
    const juce::Point<float> down (2.0f, 10.0f), to (2.0f + (float) dx, 10.0f);

    // Each phase reaches both components before the next begins, and the area gets the event in
    // the edge's coordinates, not its own.
    edge.mouseDown (displayMouseAt (edge, down, down));
    area.mouseDown (displayMouseAt (edge, down, down));
    edge.mouseDrag (displayMouseAt (edge, to, down));
    area.mouseDrag (displayMouseAt (edge, to, down));
    edge.mouseUp (displayMouseAt (edge, to, down));
    area.mouseUp (displayMouseAt (edge, to, down));
}

// Records the calls in order, so tests can check their number as well as the display and the area
// index they carry.
struct AreaListener : public AudioDisplayComponent::Listener
{
    void areaRangeChanged (AudioDisplayComponent* d, int index) override { calls.push_back ({ d, index }); }
    std::vector<std::pair<AudioDisplayComponent*, int>> calls;
};

/** A buffer display without a model: it records what it is asked to load. */
struct RecordingDisplay : public TovelAudioSampleBufferComponent
{
    RecordingDisplay() : TovelAudioSampleBufferComponent (nullptr) {}
    void loadFileFromPath (const juce::String& path) override { loaded.add (path); }
    void unloadFile() override { ++numUnloads; }

    juce::StringArray loaded;
    int numUnloads = 0;
};

// setBuffer takes a pointer, so callers keep the result in a variable that lives as long as the
// display uses it. Zero samples are allowed and give the empty buffer of the drop-hint test.
juce::AudioSampleBuffer constantBuffer (int numChannels, int numSamples, float value = 0.5f)
{
    juce::AudioSampleBuffer b (numChannels, numSamples);

    for (int c = 0; c < numChannels; ++c)
        juce::FloatVectorOperations::fill (b.getWritePointer (c), value, numSamples);

    return b;
}

juce::Image paintDisplay (juce::Component& c)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    c.paintEntireComponent (g, false);
    return image;
}

/** A module with an audio file, its display and files to load. */
struct AudioFileModule : public TestProcessor,
                         public AudioSampleProcessor
{
    AudioFileModule (MainController* mc) : TestProcessor (mc, "player"), AudioSampleProcessor (this) {}
    juce::CriticalSection& getFileLock() const override { return fileLock; }
    mutable juce::CriticalSection fileLock;
};

bool writeRamp (const juce::File& f, int numChannels, int numSamples, int loopStart = -1, int loopEnd = -1)
{
    f.getParentDirectory().createDirectory();
    // A FileOutputStream appends to an existing file, so without this a second ramp under the same
    // name would leave the old bytes in front.
    f.deleteFile();
    juce::AudioSampleBuffer b (numChannels, numSamples);

    // The ramp repeats every 1000 samples from -0.5 up to 0.499 and crosses 0 at 500, 1500 and so
    // on; the tests of held buffers rely on sample 1500 being 0.
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
            b.setSample (c, i, (float) (i % 1000) / 1000.0f - 0.5f);

    juce::StringPairArray metadata;

    // Without a loop start the file gets no loop data at all, which is the case where the markers
    // sit at the range's ends.
    if (loopStart >= 0)
    {
        metadata.set ("NumSampleLoops", "1");
        metadata.set ("Loop0Type", "0");
        metadata.set ("Loop0Start", juce::String (loopStart));
        metadata.set ("Loop0End", juce::String (loopEnd));
    }

    juce::WavAudioFormat wav;
    // The writer takes over the raw stream. The file is complete when the writer is destroyed on
    // return, so the caller may read it at once.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (new juce::FileOutputStream (f), 44100.0, (unsigned int) numChannels, 16, metadata, 0));
    return writer != nullptr && writer->writeFromAudioSampleBuffer (b, 0, numSamples);
}

// Gives a module and its display one file inside the audio-files folder and one outside it, since
// the two are referenced differently. The module is declared before the display and so outlives
// it.
struct ModuleDisplayFixture : public ::testing::Test
{
    TestMainController mc;
    ScopedTemporaryFolder folder { "velmora-audio-display" };
    juce::File outside = folder.getChildFile ("outside.wav");
    juce::File inside = FrontendHandler::getAudioFilesDirectory().getChildFile ("sub/inside.wav");
    AudioFileModule module { &mc };
    std::unique_ptr<AudioSampleProcessorBufferComponent> display;

    void SetUp() override
    {
        ASSERT_TRUE (writeRamp (outside, 2, 20000));
        ASSERT_TRUE (writeRamp (inside, 1, 5000));
        display = std::make_unique<AudioSampleProcessorBufferComponent> (&module);
        display->setSize (400, 100);
    }

    void TearDown() override
    {
        // The display goes while its module still exists. The inside file is deleted by hand
        // because it does not lie in the temporary folder.
        display = nullptr;
        inside.deleteFile();
    }

    /** Lets the module's change messages reach the display. */
    void deliver()
    {
        // First the messages pending at the module, then the message thread's. A load or unload
        // shows on the display after both have run, so tests call this before looking at it.
        module.dispatchPendingMessages();
        dispatchPendingMessages();
    }
};
} // namespace

TEST (AudioDisplay, WithoutMaterialAreasNeverMoveAndNoGridOrCursorIsDrawn)
{
    RecordingDisplay d;
    d.setSize (300, 80);
    AreaListener listener;
    d.addAreaListener (&listener);

    auto* area = d.getSampleArea (0);
    area->setBounds (50, 0, 100, 80);

    dragEdge (*area, false, -95);
    dragEdge (*area, true, 60);
    EXPECT_EQ (area->getBounds(), juce::Rectangle<int> (50, 0, 100, 80));
    EXPECT_TRUE (listener.calls.empty());

    const auto before = paintDisplay (d);
    d.setPlaybackPosition (0.5);
    const auto after = paintDisplay (d);

    // Row 3 is compared column by column with the picture taken before, so a cursor at any x would
    // show.
    for (int x = 0; x < 300; ++x)
        ASSERT_EQ (before.getPixelAt (x, 3), after.getPixelAt (x, 3)) << "no cursor at column " << x;

    // The listener is declared after the display and is destroyed first, so it has to be taken off
    // here.
    d.removeAreaListener (&listener);
}

TEST (AudioDisplay, DraggedEdgesSnapToTenPixelsAndReportOnlyWidthChanges)
{
    const auto buffer = constantBuffer (1, 4000);

    struct Case
    {
        const char* name;
        bool left;
        int dx;
        juce::Rectangle<int> bounds;
        bool reported;
    };

    // Area 0 spans the whole 400 pixels of 4000 samples.
    const Case cases[] = {
        { "right edge nearly to the left edge: 10 px from the left", false, -395, { 0, 0, 10, 100 }, true },
        { "left edge nearly to the right edge: 10 px up to the right", true, 395, { 390, 0, 10, 100 }, true },
        { "left edge to x 100", true, 100, { 100, 0, 300, 100 }, true },
        { "right edge beyond the display: no width change", false, 50, { 0, 0, 400, 100 }, false },
        { "left edge before the display: no width change", true, -50, { 0, 0, 400, 100 }, false },
    };

    for (const auto& c : cases)
    {
        RecordingDisplay d;
        d.setSize (400, 100);
        d.setBuffer (&buffer, "ramp.wav");
        AreaListener listener;
        d.addAreaListener (&listener);

        auto* area = d.getSampleArea (0);
        ASSERT_EQ (area->getBounds(), juce::Rectangle<int> (0, 0, 400, 100)) << c.name;

        // Dragged by 395 px, an edge would land at x 5 or 395, but the area stays at least 10 px
        // wide, so it stops at 10 or 390. In the last two cases the edge already lies at the
        // display's border: the bounds stay and no listener is called.
        dragEdge (*area, c.left, c.dx);
        EXPECT_EQ (area->getBounds(), c.bounds) << c.name;
        ASSERT_EQ (listener.calls.size(), c.reported ? 1u : 0u) << c.name;

        if (c.reported)
        {
            EXPECT_EQ (listener.calls[0].first, &d);
            EXPECT_EQ (listener.calls[0].second, 0);

            const auto r = area->getSampleRange();

            // Just the side that was dragged is compared, and through the area's own mapping: the
            // right edge at x 10 must give sample 100.
            if (c.left)
            {
                EXPECT_EQ (r.getStart(), area->xToSample (c.bounds.getX())) << c.name;
            }
            else
            {
                EXPECT_EQ (r.getEnd(), area->xToSample (c.bounds.getRight())) << c.name;
            }
        }

        d.removeAreaListener (&listener);
    }

    // Pixel and sample mapping at the ends, and a one-sample buffer at x 0.
    RecordingDisplay d;
    d.setSize (400, 100);
    d.setBuffer (&buffer, "ramp.wav");
    EXPECT_EQ (d.getSampleArea (0)->sampleToX (3999), 400);
    EXPECT_EQ (d.getSampleArea (0)->xToSample (100), 1000);

    const auto one = constantBuffer (1, 1);
    d.setBuffer (&one, "one.wav");
    EXPECT_EQ (d.getSampleArea (0)->sampleToX (0), 0);
    // A single sample gives no distance to scale by, so its start and its end both lie at x 0.
    EXPECT_EQ (d.getSampleArea (0)->sampleToX (1), 0);
}

TEST (AudioDisplay, AGridLineForEverySampleFromTenPixelsPerSample)
{
    struct Case
    {
        int numSamples;
        bool lines;
    };

    // On 100 px, 10 samples get 10 px each and are the last to have lines; 11 samples get 9.09 px
    // and have none.
    for (const auto& c : { Case { 10, true }, Case { 5, true }, Case { 11, false }, Case { 40, false } })
    {
        const auto buffer = constantBuffer (1, c.numSamples);
        RecordingDisplay d;
        d.setSize (100, 40);
        d.setBuffer (&buffer, {});

        const auto image = paintDisplay (d);
        auto* area = d.getSampleArea (0);

        // Between the first two lines (if there are any).
        const auto plain = image.getPixelAt ((area->sampleToX (1) + area->sampleToX (2)) / 2, 3).getBrightness();

        // Skips the first and the last sample, whose lines would fall at the border.
        for (int i = 1; i < c.numSamples - 1; ++i)
        {
            const int x = area->sampleToX (i);
            EXPECT_EQ (image.getPixelAt (x, 3).getBrightness() > plain + 0.005f, c.lines) << c.numSamples << " samples, line " << i;
        }

        if (! c.lines)
        {
            // Testing the expected columns is not enough here: without a grid no column at all may
            // stand out.
            for (int x = 1; x < 99; ++x)
                ASSERT_NEAR (image.getPixelAt (x, 3).getBrightness(), plain, 0.002f) << c.numSamples << " samples, column " << x;
        }
    }
}

TEST (AudioDisplay, TheDropHintShowsOnlyWithoutSamplesAndWhenItFits)
{
    // Measured with the hint's own font, so the width limits below hold whatever that font's
    // metrics are.
    const int textWidth = SharedFontSet::copyBoldFont().getStringWidth (AudioSampleBufferComponentBase::dropHintText);
    const auto samples = constantBuffer (1, 1000);
    const auto none = constantBuffer (1, 0);

    struct Case
    {
        const char* name;
        int width;
        const juce::AudioSampleBuffer* buffer;
        bool shown;
    };

    // The hint needs more than 30 px beyond its text, so the last two widths lie on either side of
    // the limit. A buffer of zero samples counts as no material.
    const Case cases[] = {
        { "no buffer", textWidth + 100, nullptr, true },
        { "a buffer without samples", textWidth + 100, &none, true },
        { "a buffer with samples", textWidth + 100, &samples, false },
        { "one pixel more than text + 30", textWidth + 31, nullptr, true },
        { "exactly text + 30", textWidth + 30, nullptr, false },
    };

    for (const auto& c : cases)
    {
        RecordingDisplay d;
        d.setSize (c.width, 60);
        d.setBuffer (c.buffer, c.buffer != nullptr ? "file.wav" : "");

        // Inside the hint's box, left of its text.
        const int x = (c.width - textWidth - 20) / 2 + 3;
        // The box is 20 px wider than the text and centred, so 3 px in from its left side lies
        // before the first letter. At text + 100 the box starts at 40 and x is 43. Brightness
        // under 0.25 there means the dark box was painted.
        const auto brightness = paintDisplay (d).getPixelAt (x, 30).getBrightness();
        EXPECT_EQ (brightness < 0.25f, c.shown) << c.name << " (" << brightness << ")";
    }
}

TEST_F (ModuleDisplayFixture, FilesLoadByAudioFilesReferenceOrFullPath)
{
    struct Case
    {
        const char* name;
        juce::File file;
        juce::String reference;
    };

    const Case cases[] = {
        { "inside the audio-files folder", inside, "{AUDIO_FILES}sub/inside.wav" },
        { "anywhere else", outside, outside.getFullPathName() },
    };

    for (const auto& c : cases)
    {
        display->loadFileFromPath (c.file.getFullPathName());
        EXPECT_EQ (module.getFileReferenceString(), c.reference) << c.name;
        // Unloads between the routes, so that the drop and the browser cannot pass on a reference
        // left by the route before.
        module.setLoadedFile ({});

        display->filesDropped ({ c.file.getFullPathName() }, 5, 5);
        EXPECT_EQ (module.getFileReferenceString(), c.reference) << c.name << ", dropped";
        module.setLoadedFile ({});

        // Answers the file browser with the case's file. It is scoped to one round, so its request
        // count starts at 0 each time.
        ScriptedUserInteraction user;
        user.thenChoose (c.file);
        display->mouseDown (displayMouseAt (*display, { 5.0f, 5.0f }, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
        EXPECT_EQ (module.getFileReferenceString(), c.reference) << c.name << ", browsed";
        ASSERT_EQ (user.requests.size(), 1u);
        EXPECT_EQ (user.requests[0].title, "Load File");
        module.setLoadedFile ({});
    }

    // A dismissed browser and a plain click load nothing.
    ScriptedUserInteraction user;
    // An empty file stands for a dismissed browser. The count of 1 below shows that the right
    // click asked and the left click did not.
    user.thenChoose ({});
    display->mouseDown (displayMouseAt (*display, { 5.0f, 5.0f }, { 5.0f, 5.0f }, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier)));
    display->mouseDown (displayMouseAt (*display, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_TRUE (module.getFileReferenceString().isEmpty());
    EXPECT_EQ (user.requests.size(), 1u);
}

TEST_F (ModuleDisplayFixture, OnlyOneReadableFileIsTakenFromADrag)
{
    const auto mulc = folder.getChildFile ("take.mulc");
    const auto unknown = folder.getChildFile ("notes.xyz");
    // One letter is no audio. The .mulc file is still accepted below, so a drag is judged by
    // existence and extension, not by content.
    ASSERT_TRUE (mulc.replaceWithText ("x"));
    ASSERT_TRUE (unknown.replaceWithText ("x"));

    struct Case
    {
        const char* name;
        juce::StringArray files;
        bool accepted;
    };

    const Case cases[] = {
        { "one WAV file", { outside.getFullPathName() }, true },
        { "one .mulc file", { mulc.getFullPathName() }, true },
        { "two files", { outside.getFullPathName(), inside.getFullPathName() }, false },
        { "an unknown extension", { unknown.getFullPathName() }, false },
        { "a missing file", { folder.getChildFile ("gone.wav").getFullPathName() }, false },
        { "nothing", {}, false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (display->isInterestedInFileDrag (c.files), c.accepted) << c.name;
}

TEST_F (ModuleDisplayFixture, ADoubleClickUnloads)
{
    module.setLoadedFile (outside.getFullPathName());
    deliver();
    ASSERT_NE (display->getCurrentBuffer(), nullptr);
    EXPECT_EQ (display->getCurrentBuffer()->getNumSamples(), 20000);
    EXPECT_EQ (display->getFileName(), outside.getFullPathName());

    display->mouseDoubleClick (displayMouseAt (*display, { 5.0f, 5.0f }, { 5.0f, 5.0f }));
    EXPECT_TRUE (module.getFileReferenceString().isEmpty());
    deliver();
    EXPECT_EQ (display->getCurrentBuffer(), nullptr);
    EXPECT_TRUE (display->getFileName().isEmpty());
}

TEST_F (ModuleDisplayFixture, LoopMarkersFollowTheLoopOrTheRangeEnds)
{
    const auto looped = folder.getChildFile ("looped.wav");
    ASSERT_TRUE (writeRamp (looped, 1, 8000, 2000, 5999));

    auto* area = display->getSampleArea (0);

    // Without a loop range the markers sit at the range's ends.
    module.setLoadedFile (outside.getFullPathName());
    deliver();
    ASSERT_TRUE (module.getLoopRange().isEmpty());
    EXPECT_EQ (display->getLoopStartX(), 0);
    EXPECT_EQ (display->getLoopEndX(), 400);
    EXPECT_FALSE (display->isLoopShown());
    EXPECT_EQ (area->getSampleRange(), juce::Range<int> (0, 20000));

    module.setLoadedFile (looped.getFullPathName());
    deliver();
    ASSERT_TRUE (module.isLoopEnabled());
    EXPECT_EQ (display->getLoopStartX(), area->sampleToX (2000));
    // The file names 5999 as the last sample of the loop, so the loop ends one past it, at 6000.
    // With 8000 samples on 400 px the markers lie near x 100 and 300.
    EXPECT_EQ (display->getLoopEndX(), area->sampleToX (6000));
    EXPECT_TRUE (display->isLoopShown());
}

TEST_F (ModuleDisplayFixture, ADroppedPoolReferenceLoadsAndClearsTheHighlight)
{
    const PoolHelpers::Reference ref (&mc, outside.getFullPathName(), FileHandlerBase::AudioFiles);
    const juce::DragAndDropTarget::SourceDetails details (ref.toDragDescription(), nullptr, { 5, 5 });
    const juce::DragAndDropTarget::SourceDetails image (PoolHelpers::Reference (&mc, outside.getFullPathName(), FileHandlerBase::Images).toDragDescription(), nullptr, { 5, 5 });

    EXPECT_FALSE (display->isInterestedInDragSource (image));
    // Called although the display has just refused the item, so it has to check the type itself
    // before it shows the highlight.
    display->itemDragEnter (image);
    EXPECT_FALSE (display->isDragHoverShown());

    ASSERT_TRUE (display->isInterestedInDragSource (details));
    display->itemDragEnter (details);
    EXPECT_TRUE (display->isDragHoverShown());

    // A drop sends no itemDragExit, so itemDropped has to clear the highlight itself.
    display->itemDropped (details);
    EXPECT_FALSE (display->isDragHoverShown()) << "the drop ends the drag";
    EXPECT_EQ (module.getFileReferenceString(), outside.getFullPathName());

    display->itemDragEnter (details);
    display->itemDragExit (details);
    EXPECT_FALSE (display->isDragHoverShown());
}

TEST_F (ModuleDisplayFixture, TheShownBufferOutlivesAnUnloadOnAnotherThread)
{
    const PoolHelpers::Reference ref (&mc, outside.getFullPathName(), FileHandlerBase::AudioFiles);
    auto* pool = PoolCollection::getProjectPoolCollection (&mc)->getAudioSampleBufferPool();
    // The pool lists an entry for as long as something holds its buffer, which makes the lookup a
    // test of who still does.
    auto entryAlive = [&] { return pool->indexOf (ref) >= 0; };

    display->setSize (1000, 100);
    module.setLoadedFile (outside.getFullPathName());
    deliver();
    ASSERT_NE (display->getCurrentBuffer(), nullptr);

    // A pass runs over the buffer while the loading thread unloads the module.
    auto& thumbnail = display->getThumbnail();
    // Runs the pending update by hand, so the thumbnail has its channels before the test takes a
    // copy.
    thumbnail.handleAsyncUpdate();
    // The var shares the channel buffer and counts as a holder of its own, next to the module and
    // the display.
    juce::var copied = thumbnail.getLeftBuffer();
    std::thread loader ([this] { module.setLoadedFile ({}); });
    // Joined at once, because the test is about the order of events: the module has let go, but
    // the display has not heard of it yet.
    loader.join();

    EXPECT_TRUE (entryAlive()) << "the display holds the pooled buffer it shows";

    deliver();
    EXPECT_EQ (display->getCurrentBuffer(), nullptr);

    auto* channel = juce::VariantBuffer::getBuffer (copied);
    ASSERT_NE (channel, nullptr);
    ASSERT_EQ (channel->size, 20000);
    EXPECT_TRUE (entryAlive()) << "a pass's copy of a channel keeps the buffer";
    EXPECT_NEAR (channel->buffer.getSample (0, 1500), 0.0f, 0.001f);

    copied = juce::var();
    // Waits, since the entry may leave the pool some time after copied has let go, when messages
    // run.
    EXPECT_TRUE (pumpUntil ([&] { return ! entryAlive(); })) << "the last holder lets it go";
}

TEST_F (ModuleDisplayFixture, TheShownSamplesOutliveTheFileReadAgainOnAnotherThread)
{
    const PoolHelpers::Reference ref (&mc, outside.getFullPathName(), FileHandlerBase::AudioFiles);
    auto* pool = PoolCollection::getProjectPoolCollection (&mc)->getAudioSampleBufferPool();

    module.setLoadedFile (outside.getFullPathName());
    deliver();
    ASSERT_NE (display->getCurrentBuffer(), nullptr);

    // A pass holds the shown channel while the loading thread reads the file again, shorter.
    auto& thumbnail = display->getThumbnail();
    thumbnail.handleAsyncUpdate();
    juce::var copied = thumbnail.getLeftBuffer();
    // Replaces the file on disk while the 20000 samples are still shown and held. The pool then
    // has to read the 3000 into new storage and not into the old.
    ASSERT_TRUE (writeRamp (outside, 2, 3000));
    std::thread loader ([&] { pool->loadFromReference (ref, ReloadWeak); });
    loader.join();

    auto* channel = juce::VariantBuffer::getBuffer (copied);
    ASSERT_NE (channel, nullptr);
    ASSERT_EQ (channel->size, 20000);
    float sum = 0.0f;

    // Touches each sample, so that a block freed or shortened by the reload shows up under a
    // memory checker.
    for (int i = 0; i < channel->size; ++i)
        sum += channel->buffer.getSample (0, i);

    EXPECT_NEAR (channel->buffer.getSample (0, 1500), 0.0f, 0.001f);
    EXPECT_TRUE (std::isfinite (sum));

    deliver();
    ASSERT_NE (display->getCurrentBuffer(), nullptr);
    EXPECT_EQ (display->getCurrentBuffer()->getNumSamples(), 3000) << "the display follows the file read again";
}

TEST (SamplerSoundDisplay, AreasFollowTheSoundAndMonolithsGetABadge)
{
    ScopedTemporaryFolder samples ("velmora-sound-display");
    FrontendHandler::setSampleFolder (samples.getFolder());
    TestMainController mc;
    ModulatorSampler sampler (&mc, "Sampler", 8);

    const auto wav = samples.getChildFile ("tone.wav");
    ASSERT_TRUE (writeRamp (wav, 2, 10000));

    // Returns the first sound of the map now loaded, with a new iterator each time, as load()
    // replaces the sounds.
    auto soundOf = [&sampler] {
        ModulatorSampler::SoundIterator it (&sampler);
        return it.getNextSound();
    };

    SamplerSoundWaveform display;
    display.setSize (500, 80);

    for (const bool loopEnabled : { true, false })
    {
        // The areas are derived from these values: the start modulation runs from 1000 for 500
        // samples, to 1500, and the crossfade is the 400 samples that end at the loop start, 2600
        // to 3000.
        sampler.getSampleMap()->load (makeSampleMap ("Files", 0, { makeFileSample (wav, { { "SampleStart", 1000 }, { "SampleEnd", 8000 }, { "SampleStartMod", 500 }, { "LoopEnabled", loopEnabled }, { "LoopStart", 3000 }, { "LoopEnd", 6000 }, { "LoopXFade", 400 } }) }));
        auto sound = soundOf();
        ASSERT_NE (sound, nullptr);

        display.setSoundToDisplay (sound.get());
        EXPECT_EQ (display.getTotalLength(), 10000);
        EXPECT_EQ (display.getSampleArea (0)->getSampleRange(), juce::Range<int> (1000, 8000));
        EXPECT_EQ (display.getSampleArea (1)->getSampleRange(), juce::Range<int> (1000, 1500));
        EXPECT_EQ (display.getSampleArea (2)->getSampleRange(), juce::Range<int> (3000, 6000));
        EXPECT_EQ (display.getSampleArea (3)->getSampleRange(), juce::Range<int> (2600, 3000));
        // Switching the loop off hides its area but keeps its range, so the ranges above hold in
        // both rounds.
        EXPECT_EQ (display.getSampleArea (2)->isVisible(), loopEnabled);
        EXPECT_EQ (display.getSampleArea (0)->getX(), display.getSampleArea (0)->sampleToX (1000));
    }

    // Counts nearly white pixels in the top left 80 x 20, where the badge sits. The darkest of the
    // three colour parts must exceed 200, which leaves out tinted pixels however bright they are.
    auto badgePixels = [&display] {
        const auto image = paintDisplay (display);
        int bright = 0;

        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 80; ++x)
            {
                const auto p = image.getPixelAt (x, y);
                bright += juce::jmin (p.getRed(), p.getGreen(), p.getBlue()) > 200 ? 1 : 0;
            }

        return bright;
    };

    EXPECT_EQ (badgePixels(), 0) << "a single-file sound has no badge";

    const auto map = writeMonolithMap (samples.getFolder(), "Mono", { { constantBuffer (2, 6000, 0.3f) } });
    sampler.getSampleMap()->load (map);
    auto sound = soundOf();
    ASSERT_NE (sound, nullptr);
    display.setSoundToDisplay (sound.get());
    EXPECT_GT (badgePixels(), 0) << "\"Monolith\" is written in colour 3";

    display.setIsOnInterface (true);
    EXPECT_EQ (badgePixels(), 0) << "not on a scripted interface";

    // sound is declared after the display and is released first, so the display lets go of it
    // here.
    display.setSoundToDisplay (nullptr);
}

TEST (AudioDisplay, AreasSpanEverySampleAtAnyLengthAndWidth)
{
    // Lengths whose duration at 44.1 kHz does not give back the same count when multiplied by
    // the rate (15 and 23 samples come back as 14.99... and 22.99...).
    for (const int n : { 1, 2, 15, 23, 4000 })
    {
        for (const int width : { 0, 1, 2, 400 })
        {
            const auto buffer = constantBuffer (1, n);
            RecordingDisplay d;
            d.setSize (width, 60);
            d.setBuffer (&buffer, "b.wav");
            auto* area = d.getSampleArea (0);

            EXPECT_EQ (d.getTotalLength(), n) << n << " samples, width " << width;

            // At width 0 there is no right end to map, so this check is left out; the length and
            // the limits after dragging must still hold.
            if (width > 0)
            {
                EXPECT_EQ (area->xToSample (width), n) << n << " samples, width " << width << ": the right end is the last sample's end";
            }

            // Dragging an edge far past either end keeps the area inside the display and its
            // range inside the buffer.
            for (const bool left : { true, false })
            {
                for (const int dx : { -1000, 1000 })
                {
                    // The four drags follow each other on the same area, so later ones start from
                    // an area already squeezed against one side.
                    dragEdge (*area, left, dx);
                    const auto b = area->getBounds();
                    EXPECT_GE (b.getX(), 0) << n << " samples, width " << width;
                    EXPECT_LE (b.getRight(), width) << n << " samples, width " << width;
                    EXPECT_GE (area->getSampleRange().getStart(), 0) << n << " samples, width " << width;
                    EXPECT_LE (area->getSampleRange().getEnd(), n) << n << " samples, width " << width;
                }
            }

            paintDisplay (d);
        }
    }
}

TEST_F (ModuleDisplayFixture, UnreadableOrOddlyNamedDropsShowNothingOrTheirSamples)
{
    juce::MemoryBlock garbage (4096);
    juce::Random rng (11);

    for (size_t i = 0; i < garbage.getSize(); ++i)
        garbage[i] = (char) rng.nextInt (256);

    const auto fakeWav = folder.getChildFile ("noise.wav");
    const auto fakeMulc = folder.getChildFile ("noise.mulc");
    const auto headerOnly = folder.getChildFile ("cut.wav");
    ASSERT_TRUE (fakeWav.replaceWithData (garbage.getData(), garbage.getSize()));
    ASSERT_TRUE (fakeMulc.replaceWithData (garbage.getData(), garbage.getSize()));
    {
        juce::MemoryBlock whole;
        ASSERT_TRUE (outside.loadFileAsData (whole));
        // Keeps the first 60 bytes of a valid WAV, which must then show 0 samples.
        ASSERT_TRUE (headerOnly.replaceWithData (whole.getData(), 60));
    }

    const auto unicode = FrontendHandler::getAudioFilesDirectory().getChildFile (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9 \xe2\x99\xab/\xe5\xa3\xb0.wav"));
    const auto longName = folder.getChildFile (juce::String::repeatedString ("a", 200) + ".wav");
    ASSERT_TRUE (writeRamp (unicode, 1, 300));
    ASSERT_TRUE (writeRamp (longName, 1, 300));

    struct Case
    {
        const char* name;
        juce::File file;
        int samples; // -1: whatever the decoders make of it
    };

    const Case cases[] = {
        { "random bytes as .wav", fakeWav, -1 },
        { "random bytes as .mulc", fakeMulc, -1 },
        { "a WAV cut inside its header", headerOnly, 0 },
        { "a unicode path inside the audio-files folder", unicode, 300 },
        { "a 200-character name", longName, 300 },
    };

    for (const auto& c : cases)
    {
        display->filesDropped ({ c.file.getFullPathName() }, 5, 5);
        deliver();

        auto* b = display->getCurrentBuffer();
        const int shown = b != nullptr ? b->getNumSamples() : 0;

        // Random bytes may or may not decode to something, so for -1 no count is expected and the
        // rest of the round just has to complete.
        if (c.samples >= 0)
        {
            EXPECT_EQ (shown, c.samples) << c.name;
        }

        paintDisplay (*display);
        display->getThumbnail().handleAsyncUpdate();
        // Lets the thumbnail finish before the file is unloaded for the next case. Without samples
        // there is nothing to wait for.
        ASSERT_TRUE (pumpUntil ([&] { return shown == 0 || ! display->getThumbnail().isLoading(); })) << c.name;
        module.setLoadedFile ({});
        deliver();
    }

    // TearDown removes inside.wav alone, so this folder goes here.
    unicode.getParentDirectory().deleteRecursively();
}

TEST (SamplerSoundDisplay, ExtremeSampleValuesAndRatesStayInsideTheDisplay)
{
    ScopedTemporaryFolder samples ("velmora-sound-display-extremes");
    FrontendHandler::setSampleFolder (samples.getFolder());
    TestMainController mc;
    ModulatorSampler sampler (&mc, "Sampler", 8);
    SamplerSoundWaveform display;
    display.setSize (500, 80);

    // The int limits, widened to 64 bits. The third value used below, 1 << 40, fits no int at all:
    // its low 32 bits are 0, so a plain narrowing would turn it into 0.
    const juce::int64 big = std::numeric_limits<int>::max(), small = std::numeric_limits<int>::min();

    for (const double rate : { 8000.0, 192000.0 })
    {
        const auto wav = samples.getChildFile ("tone" + juce::String ((int) rate) + ".wav");

        {
            juce::AudioSampleBuffer b (1, 1234);
            // A new buffer's samples are not initialised, so it is cleared before it is written.
            b.clear();
            juce::WavAudioFormat format;
            // The writer closes the file at the end of this block, before the sampler loads it.
            std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), rate, 1, 16, {}, 0));
            ASSERT_NE (writer, nullptr);
            writer->writeFromAudioSampleBuffer (b, 0, b.getNumSamples());
        }

        for (const juce::int64 v : { big, small, (juce::int64) 1 << 40 })
        {
            // Start, end, modulation and loop all get the same value, so the ranges are empty as
            // well as far outside the 1234 samples.
            sampler.getSampleMap()->load (makeSampleMap ("Files", 0, { makeFileSample (wav, { { "SampleStart", v }, { "SampleEnd", v }, { "SampleStartMod", v }, { "LoopEnabled", true }, { "LoopStart", v }, { "LoopEnd", v }, { "LoopXFade", v } }) }));
            ModulatorSampler::SoundIterator it (&sampler);
            auto sound = it.getNextSound();
            ASSERT_NE (sound, nullptr);

            display.setSoundToDisplay (sound.get());
            EXPECT_EQ (display.getTotalLength(), 1234) << rate;

            for (int i = 0; i < 4; ++i)
            {
                // Pulls both edges outwards by twice the display's width, on areas whose ranges
                // may have collapsed.
                dragEdge (*display.getSampleArea (i), true, -1000);
                dragEdge (*display.getSampleArea (i), false, 1000);
            }

            paintDisplay (display);
            // The sound ends with this round and the display does not, so the display lets go
            // first.
            display.setSoundToDisplay (nullptr);
        }
    }
}
