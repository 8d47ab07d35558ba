/*
 * Checks audio buffers, the MIDI file pool, filter nodes, script objects and UI helpers with
 * googletest cases, mostly at boundaries such as empty input, out-of-range indices, clamping and
 * truncation. Many tests walk a local table whose rows hold input and expected result, and stream
 * the row's text into the assertion so that a failure names its row. Tests of deferred work pump
 * the message loop until a condition holds, then check the state. Objects are built per test; the
 * process-wide device type is the one setting a test here changes, and that test puts it back.
 */
#include "CoreTestHelpers.h"
#include "ExternalTools.h"
#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"

#include "core/modulation/ModulatorChain.h"
#include "core/controller/ThreadWithQuasiModalProgressWindow.h"
#include "plexa/DspNetwork.h"
#include "tv_modules/nodes/FilterNodeBase.h"
#include "resources/PoolDataProvider.h"
#include "resources/SharedPoolBase.h"
#include "sampler/codec/HybridSampleBuffer.h"
#include "scripting/api/DynamicDebugableObjectWrapper.h"
#include "scripting/api/GraphicsObject.h"
#include "tools/DeviceTypeInfo.h"
#include "tools/SpinLockedCounter.h"
#include "tv_modules/effects/PhaseFX.h"
#include "ui/markdown/MarkdownDatabaseHolder.h"
#include "ui/widgets/AlertWindowLookAndFeel.h"
#include "ui/widgets/ScriptWatchTable.h"
#include "ui/widgets/TvSlider.h"

#include <thread>

using namespace velmora::test;
using namespace tovel;

//==============================================================================
// Gain ramps: 16-bit data ends exactly at the end gain, float data takes the toolkit's step.

TEST (GainRamp, Int16RampEndsAtTheEndGainAndFloatRampUsesTheToolkitStep)
{
    HybridSampleBuffer int16 (false, 1, 5);
    HybridSampleBuffer floats (true, 1, 5);

    // With every float sample at 1.0 the result equals the gain itself, while 1000 in the 16-bit
    // buffer shows the gain in thousandths.
    for (int i = 0; i < 5; ++i)
    {
        int16.getChannelBuffer (0).getWritePointer()[i] = 1000;
        floats.getFloatBuffer().setSample (0, i, 1.0f);
    }

    // The two calls take the same arguments but divide the range differently. The 16-bit step is 1
    // / (5 - 1) = 0.25, so the fifth sample gets the full end gain; the float step is 1 / 5 = 0.2,
    // so the last sample stops at 0.8 and the end gain would belong to the sample after the block.
    int16.applyGainRamp (0, 5, 0.0f, 1.0f);
    floats.applyGainRamp (0, 5, 0.0f, 1.0f);

    const int16_t expectedInt16[] = {0, 250, 500, 750, 1000};
    const float expectedFloat[] = {0.0f, 0.2f, 0.4f, 0.6f, 0.8f};

    for (int i = 0; i < 5; ++i)
    {
        EXPECT_EQ (int16.getChannelBuffer (0).getReadPointer()[i], expectedInt16[i]) << i;
        EXPECT_NEAR (floats.getFloatBuffer().getSample (0, i), expectedFloat[i], 1.0e-6f) << i;
    }
}

// Pins the rounding and limits of the 16-bit ramp. The step comes from the requested count even
// when the buffer is shorter: 10 samples give 1 / 9, so the fifth value is 1000 * 4 / 9 = 444.
// Products are cut, not rounded (-999 * 0.5 = -499.5 becomes -499), and 30000 * 2 = 60000 is held
// at 32767. With a single sample there is no interval to divide by, and the start gain applies.
TEST (GainRamp, Int16Cases)
{
    const struct
    {
        // Goes into the failure message, since several rows share the same input values.
        const char* name;
        std::vector<int16_t> input;
        // The count passed to the ramp, separate from the input size so that rows can ask for
        // fewer, more, zero or negative samples.
        int numSamples;
        float start, end;
        std::vector<int16_t> expected;
    } cases[] = {
        {"one sample takes the start gain", {1000, 1000}, 1, 0.5f, 1.0f, {500, 1000}},
        {"a ramp longer than the buffer keeps its step", {1000, 1000, 1000, 1000, 1000}, 10, 0.0f, 1.0f, {0, 111, 222, 333, 444}},
        {"negative samples truncate toward zero", {-999, -999, -999}, 3, 0.5f, 0.5f, {-499, -499, -499}},
        {"a gain above 1 saturates instead of wrapping", {30000, -30000}, 2, 2.0f, 2.0f, {32767, -32768}},
        {"no samples, no change", {1000}, 0, 0.0f, 0.0f, {1000}},
        {"a negative count, no change", {1000}, -3, 0.0f, 0.0f, {1000}},
    };

    for (const auto& c : cases)
    {
        mulc::AudioBufferInt16 b ((int) c.input.size());

        for (size_t i = 0; i < c.input.size(); ++i)
            b.getWritePointer()[i] = c.input[i];

        b.applyGainRamp (c.numSamples, c.start, c.end);

        // Compares the whole buffer, not just the ramped part, so samples past the count must be
        // unchanged: in the first row the second 1000 stays.
        for (size_t i = 0; i < c.expected.size(); ++i)
            EXPECT_EQ (b.getReadPointer ((int) i)[0], c.expected[i]) << c.name << " at " << i;
    }

    // A default-constructed buffer holds no samples, so a request for four must neither write nor
    // resize it.
    mulc::AudioBufferInt16 empty;
    empty.applyGainRamp (4, 0.0f, 1.0f);
    EXPECT_EQ (empty.size(), 0);
}

TEST (GainRamp, ChannelsAndBounds)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    // Buffers are created and filled before the guard exists, so that only the ramp calls fall
    // into its count.
    HybridSampleBuffer mono (true, 1, 4);
    HybridSampleBuffer stereo16 (false, 2, 4);
    mono.getFloatBuffer().clear();

    for (int i = 0; i < 4; ++i)
    {
        mono.getFloatBuffer().setSample (0, i, 1.0f);
        stereo16.getChannelBuffer (0).getWritePointer()[i] = 100;
        stereo16.getChannelBuffer (1).getWritePointer()[i] = 100;
    }

    {
        // The inner scope limits the guard to the four ramp calls. A version that resized or
        // copied a buffer to deal with a bad channel or length would show up here as an
        // allocation.
        AllocationGuard guard;
        mono.applyGainRamp (1, 4, 0.0f, 0.0f);     // no second channel: nothing
        mono.applyGainRamp (0, 8, 0.0f, 1.0f);     // longer than the buffer: clipped, same step
        stereo16.applyGainRamp (1, 4, 0.0f, 0.0f); // second channel only
        stereo16.applyGainRamp (2, 4, 0.0f, 0.0f); // no such channel
        EXPECT_EQ (guard.getNumAllocations(), 0);
    }

    // The step follows the requested eight samples, 1 / 8 = 0.125, although just four exist. Had
    // the length been clipped before the step was computed, the values would be 0, 0.25, 0.5 and
    // 0.75.
    const float expectedMono[] = {0.0f, 0.125f, 0.25f, 0.375f};

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_NEAR (mono.getFloatBuffer().getSample (0, i), expectedMono[i], 1.0e-6f);
        EXPECT_EQ (stereo16.getChannelBuffer (0).getReadPointer()[i], 100);
        EXPECT_EQ (stereo16.getChannelBuffer (1).getReadPointer()[i], 0);
    }

    // Sizes are checked as well, because the overlong ramp must not grow the buffer.
    EXPECT_EQ (stereo16.getNumSamples(), 4);
    EXPECT_EQ (mono.getNumSamples(), 4);
}

//==============================================================================
TEST (PhaseEffectTexts, FrequencyTexts)
{
    // The rows sit around the two format changes: one decimal below 30 Hz, whole hertz from 30 Hz,
    // and kilohertz with one decimal from 1000 Hz. 29.94 therefore keeps its decimal as 29.9,
    // while 30.0 loses it.
    const struct
    {
        float frequency;
        const char* text;
    } cases[] = {
        {20.0f, "20.0 Hz"},
        {29.94f, "29.9 Hz"},
        {30.0f, "30 Hz"},
        {500.0f, "500 Hz"},
        {999.4f, "999 Hz"},
        {1000.0f, "1.0 kHz"},
        {1500.0f, "1.5 kHz"},
        {12345.0f, "12.3 kHz"},
    };

    for (const auto& c : cases)
        EXPECT_EQ (TvSlider::getFrequencyText (c.frequency), juce::String (c.text)) << c.frequency;
}

TEST (PhaseEffectTexts, ModulationValueShowsTheFrequencyBetweenTheTwoAttributes)
{
    // Declared before the effect, which is given its address, so that it is destroyed after it.
    TestMainController mc;
    auto fx = std::make_unique<PhaseFX> (&mc, "Phaser");

    EXPECT_EQ (fx->getAttribute (PhaseFX::Frequency1), 400.0f);
    EXPECT_EQ (fx->getAttribute (PhaseFX::Frequency2), 1600.0f);
    EXPECT_EQ (fx->getNumChildProcessors(), 1);

    // The cast yields null if the child is of another type; the assertion then ends the test
    // before the pointer is used.
    auto* chain = dynamic_cast<ModulatorChain*> (fx->getChildProcessor (0));
    ASSERT_NE (chain, nullptr);
    EXPECT_EQ (chain->getId(), "Phase Modulation");

    // Plain auto takes the converter by value, which lets the test call it again once the effect,
    // and with it the chain, has gone.
    const auto converter = chain->getHandler()->getValueToTextConverter();
    ASSERT_TRUE (converter != nullptr);

    // The expected texts follow f1 + (f2 - f1) * value: 1000 to 2000 at 0.5 gives 1500, shown as
    // 1.5 kHz. The range may also run downwards, where value 0 still means the first attribute, so
    // 2000 to 1000 shows 2.0 kHz.
    const struct
    {
        float f1, f2, value;
        const char* text;
    } cases[] = {
        {0.0f, 1000.0f, 0.02f, "20.0 Hz"},
        {0.0f, 1000.0f, 0.5f, "500 Hz"},
        {1000.0f, 2000.0f, 0.5f, "1.5 kHz"},
        {2000.0f, 1000.0f, 0.0f, "2.0 kHz"},
        {400.0f, 1600.0f, 1.0f, "1.6 kHz"},
    };

    for (const auto& c : cases)
    {
        // The attributes change after the converter was fetched, so it passes only if it looks up
        // the current frequencies on each call instead of keeping those from its creation.
        fx->setAttribute (PhaseFX::Frequency1, c.f1, juce::dontSendNotification);
        fx->setAttribute (PhaseFX::Frequency2, c.f2, juce::dontSendNotification);
        EXPECT_EQ (converter (c.value), juce::String (c.text)) << c.f1 << " " << c.f2 << " " << c.value;
    }

    // A copy that outlives the effect shows percentages.
    fx.reset();
    EXPECT_EQ (converter (0.5f), "50%");
    EXPECT_EQ (converter (0.123f), "12%");
}

//==============================================================================
namespace
{
/** The MIDI fixture as text for csvmidi: the last event of the second track lies at tick
    184399, so the length is 184399 * 4 / 480 = 1536 (integer division). */
const char* midiFixtureCsv = "0, 0, Header, 1, 2, 480\n"
                             "1, 0, Start_track\n"
                             "1, 0, Tempo, 500000\n"
                             "1, 0, End_track\n"
                             "2, 0, Start_track\n"
                             "2, 0, Note_on_c, 0, 60, 100\n"
                             "2, 184399, Note_off_c, 0, 60, 0\n"
                             "2, 184399, End_track\n"
                             "0, 0, End_of_file\n";

using MidiPool = SharedPoolBase<SharedFileReference<juce::MidiFile>>;
} // namespace

TEST (MidiFilePool, LengthOfAFileWrittenByAnOutsideTool)
{
    // Also supplies the csvmidi variable that is passed as the program to run further down.
    VELMORA_REQUIRE_PROGRAM (csvmidi, "csvmidi", "midicsv");

    ScopedTemporaryFolder folder;
    const auto csv = folder.getChildFile ("fixture.csv");
    const auto mid = folder.getChildFile ("fixture.mid");
    ASSERT_TRUE (csv.replaceWithText (midiFixtureCsv));

    juce::String output;
    // The exit code must be 0 before the result is used; the captured output is printed on failure
    // because it holds the tool's own explanation.
    ASSERT_EQ (runProgram ({csvmidi, csv.getFullPathName(), mid.getFullPathName()}, output), 0) << output;
    ASSERT_TRUE (mid.existsAsFile());

    TestMainController mc;
    MidiPool pool (&mc, nullptr, FileHandlerBase::MidiFiles);
    // The handle stays in scope while the table is read, as the third column counts it.
    auto handle = pool.loadFromReference (PoolHelpers::Reference (&mc, mid.getFullPathName(), FileHandlerBase::MidiFiles), LoadWeak);
    ASSERT_TRUE (handle.isValid());
    EXPECT_EQ (handle.getData()->getFile()->getNumTracks(), 2);
    EXPECT_EQ (handle.getData()->getFile()->getTimeFormat(), 480);

    // The fixture's ticks are 184399 * 4 = 737596, and dividing by 480 gives 1536.66, cut to 1536.
    // The table shows the same number divided by 1024, hence 1.5 kB.
    EXPECT_EQ (PoolHelpers::getDataSize (*handle.getData()), 1536);

    const auto texts = pool.getTableTexts (0);
    ASSERT_EQ (texts.size(), 3);
    EXPECT_EQ (texts[0], mid.getFullPathName());
    EXPECT_EQ (texts[1], "1.5 kB");
    EXPECT_EQ (texts[2], "1") << "one handle holds the entry";
    // There is one entry, so row 1 is the first index past the end. It and a negative row both
    // give an empty list.
    EXPECT_TRUE (pool.getTableTexts (1).isEmpty());
    EXPECT_TRUE (pool.getTableTexts (-1).isEmpty());

    // The codec writes the pooled file as a standard MIDI file that reads back the same.
    PoolBase::DataProvider::Compressor codec;
    juce::MemoryOutputStream out;
    ASSERT_TRUE (codec.writeMidi (out, *handle.getData(), mid));

    // A separate object receives the decoded data, so the comparison cannot succeed by looking at
    // the pooled file again.
    SharedFileReference<juce::MidiFile> copy;
    codec.readMidi (new juce::MemoryInputStream (out.getMemoryBlock(), true), copy);
    EXPECT_EQ (copy.getFile()->getNumTracks(), 2);
    EXPECT_EQ (PoolHelpers::getDataSize (copy), 1536);
}

TEST (MidiFilePool, LengthRules)
{
    // Builds a one-track file whose last event lies at the given tick. The time format is left to
    // the caller, since the length depends on both.
    auto makeFile = [] (int lastTick)
    {
        SharedFileReference<juce::MidiFile> f;
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), (double) lastTick);
        f.getFile()->addTrack (track);
        return f;
    };

    auto smpte = makeFile (960);
    // An SMPTE format is stored as a negative number in the MIDI header, which makes it useless as
    // a divisor for quarter notes. With 96 in its place the length is 960 * 4 / 96 = 40.
    smpte.getFile()->setSmpteTimeFormat (25, 40);
    EXPECT_EQ (PoolHelpers::getDataSize (smpte), 960 * 4 / 96) << "a non-positive time format counts as 96 ticks";

    auto ticks = makeFile (999);
    ticks.getFile()->setTicksPerQuarterNote (960);
    // 999 * 4 = 3996, and 3996 / 960 = 4.16, cut to 4.
    EXPECT_EQ (PoolHelpers::getDataSize (ticks), 4) << "integer division";

    SharedFileReference<juce::MidiFile> empty;
    EXPECT_EQ (PoolHelpers::getDataSize (empty), 0);

    // Not a MIDI file: the entry stays empty.
    SharedFileReference<juce::MidiFile> garbage;
    PoolBase::DataProvider::Compressor codec;
    // The count of 12 covers the text without its terminating zero. It starts with the tag of a
    // real MIDI header, so a reader that looks at the first four bytes alone would accept it.
    codec.readMidi (new juce::MemoryInputStream ("MThd garbage", 12, true), garbage);
    EXPECT_EQ (garbage.getFile()->getNumTracks(), 0);
}

TEST (PoolReferences, ValidityAndIntegerParsing)
{
    ScopedTemporaryFolder folder;
    const auto existing = folder.getChildFile ("a.wav");
    ASSERT_TRUE (existing.replaceWithText ("x"));

    TestMainController mc;

    // An absolute path counts as valid only if it names an existing file, so a missing file and a
    // folder both fail. The project wildcard is accepted although the test creates no loop.wav.
    const struct
    {
        juce::String text;
        bool valid;
    } references[] = {
        {existing.getFullPathName(), true},
        {folder.getChildFile ("missing.wav").getFullPathName(), false},
        {folder.getFolder().getFullPathName(), false},
        {"", false},
        {"{PROJECT_FOLDER}loop.wav", true},
    };

    for (const auto& r : references)
        EXPECT_EQ (PoolHelpers::Reference (&mc, r.text, FileHandlerBase::AudioFiles).isValid(), r.valid) << r.text;

    // Text is read up to the first character that is no digit, and the result is then limited to
    // the range. Text without a number counts as 0 before limiting, so an empty string with the
    // range 5 to 10 gives 5. Numbers too large for an int end at the nearer bound instead of
    // wrapping to some value inside the range.
    const struct
    {
        const char* text;
        int minValue, maxValue, expected;
    } numbers[] = {
        {"12", 0, 100, 12},
        {"abc", 0, 100, 0},
        {"  42xyz", 0, 100, 42},
        {"-5", 0, 10, 0},
        {"250", 0, 100, 100},
        {"99999999999", 0, 100, 100},
        {"-99999999999", -10, 10, -10},
        {"", 5, 10, 5},
    };

    for (const auto& n : numbers)
        EXPECT_EQ (PoolHelpers::parseIntInRange (n.text, n.minValue, n.maxValue), n.expected) << n.text;
}

//==============================================================================
TEST (DisplayCounter, ResetAndTick)
{
    SpinLockedCounter counter;
    counter.reset (5);

    // With a limit of 5 the first four ticks report false; the fifth reaches the limit, reports
    // true and sets the position back to 0.
    for (int i = 0; i < 4; ++i)
        EXPECT_FALSE (counter.tick());

    EXPECT_TRUE (counter.tick());
    EXPECT_EQ (counter.getPosition(), 0);

    // Two ticks move the position away from 0, otherwise the check after the reset would pass even
    // if reset left the position alone.
    counter.tick();
    counter.tick();
    counter.reset (10);
    EXPECT_EQ (counter.getPosition(), 0);
    EXPECT_EQ (counter.getLimit(), 10);

    // Ticks and resets from two threads keep the position within the limit.
    std::thread other ([&counter]
                       {
        for (int i = 0; i < 10000; ++i)
            counter.reset (4096); });

    for (int i = 0; i < 10000; ++i)
        counter.tick();

    // The thread holds a reference to the local counter, so it must end before the counter is
    // destroyed. Joining first also means both getters below read a settled state.
    other.join();
    EXPECT_LE (counter.getPosition(), counter.getLimit());
}

TEST (DocumentationProgress, TextReachesTheLogTargetThenTheListener)
{
    // Both recorders write to one shared list under different prefixes, which makes the order
    // between target and listener visible.
    struct Recorder : public DatabaseCrawler::Logger
    {
        Recorder (juce::StringArray& log, juce::String name) : log (log), name (std::move (name)) {}
        void logMessage (const juce::String& m) override { log.add (name + ":" + m); }
        juce::StringArray& log;
        juce::String name;
    };

    juce::StringArray log;
    Recorder target (log, "log");
    auto listener = std::make_unique<Recorder> (log, "progress");

    MarkdownDatabaseHolder holder;
    // With neither target nor listener set, a message must be dropped without an error.
    holder.logMessage ("nobody");
    EXPECT_TRUE (log.isEmpty());

    holder.setLogger (&target);
    holder.setProgressListener (listener.get());
    holder.logMessage ("Scanning");
    EXPECT_EQ (log, juce::StringArray ({"log:Scanning", "progress:Scanning"}));

    // The holder is not told about the deletion, so it must notice by itself that the listener is
    // gone. The third entry is the log target's "Done"; a fourth would mean the listener was still
    // called.
    listener.reset();
    holder.logMessage ("Done");
    EXPECT_EQ (log.size(), 3) << "a deleted listener hears nothing";
}

TEST (ScriptWatchTable, RebuildsOnTheMessageThreadOncePerBurst)
{
    ScriptWatchTable table;

    std::thread other ([&table]
                       {
        for (int i = 0; i < 5; ++i)
            table.triggerRebuild(); });
    // Joining before any pumping leaves all five requests waiting together, so they can merge into
    // one rebuild.
    other.join();

    EXPECT_TRUE (pumpUntil ([&]
                            { return table.getNumRebuilds() > 0; }));
    // Waiting for the first rebuild alone would miss later ones; the extra pumping gives surplus
    // rebuilds time to run before the exact count is checked.
    pumpFor (100);
    EXPECT_EQ (table.getNumRebuilds(), 1);
}

TEST (ScriptDebugger, WrappedObjectListsMethodsAndConstantsInPropertyOrder)
{
    // A dynamic object keeps methods and values in the same ordered property set. Adding them
    // alternately shows that the wrapper separates the two kinds and keeps the order within each.
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("first", 1);
    o->setMethod ("doIt", [] (const juce::var::NativeFunctionArgs&)
                  { return juce::var(); });
    o->setProperty ("second", "text");
    o->setMethod ("other", [] (const juce::var::NativeFunctionArgs&)
                  { return juce::var(); });

    DynamicDebugableObjectWrapper w (o, "MyClass", "instance");

    juce::Array<juce::Identifier> functions, constants;
    w.getAllFunctionNames (functions);
    w.getAllConstants (constants);

    EXPECT_EQ (functions, juce::Array<juce::Identifier> ({"doIt", "other"}));
    EXPECT_EQ (constants, juce::Array<juce::Identifier> ({"first", "second"}));
}

TEST (ScriptGraphics, AddNoiseOffsetsRedGreenAndBlueAlikeAndKeepsAlpha)
{
    juce::Image image (juce::Image::ARGB, 16, 16, true);
    image.clear (image.getBounds(), juce::Colour (0x80808080));

    // An image is a handle to shared pixels, so plain assignment would let the noise change both
    // and the comparison would prove nothing.
    auto copy = image.createCopy();
    ScriptingObjects::GraphicsObject::addNoise (copy, 0.0f);

    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ (copy.getPixelAt (x, y).getARGB(), image.getPixelAt (x, y).getARGB());

    ScriptingObjects::GraphicsObject::addNoise (image, 1.0f);

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::set<int> offsets;

    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            // Reads the stored premultiplied pixel, because getPixelAt converts back to plain
            // colour and could hide or add small differences between channels. The cast is valid
            // because the image was created as ARGB.
            auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            EXPECT_EQ (p->getAlpha(), 0x80);
            EXPECT_EQ (p->getRed(), p->getGreen());
            EXPECT_EQ (p->getGreen(), p->getBlue());
            offsets.insert ((int) p->getRed() - 0x80);
        }
    }

    EXPECT_GT (offsets.size(), 10u) << "the noise varies from pixel to pixel";
    EXPECT_GE (*offsets.begin(), -128);
    EXPECT_LE (*offsets.rbegin(), 128);

    // Bright pixels clamp at 255 instead of wrapping around.
    juce::Image white (juce::Image::RGB, 8, 8, true);
    white.clear (white.getBounds(), juce::Colours::white);
    ScriptingObjects::GraphicsObject::addNoise (white, 1.0f);

    // The largest downward offset is 128, so white can fall to 255 - 128 = 127. An upward offset
    // that wrapped would land near 0 and fail.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_GE (white.getPixelAt (x, y).getRed(), 127);
}

TEST (AlertWindowLook, TitleFontFollowsTheDeviceType)
{
    // The device type is global, so the old value is kept and restored for later tests. The height
    // checks use EXPECT, which continues after a mismatch and so still reaches the restore.
    const int previous = DeviceTypeInfo::getCurrentDeviceType();
    // Created before the type is changed, so the font must be chosen at each call, not once in the
    // constructor.
    AlertWindowLookAndFeel laf;

    DeviceTypeInfo::setCurrentDeviceType (0);
    EXPECT_EQ (laf.getAlertWindowTitleFont().getHeight(), 17.0f);

    DeviceTypeInfo::setCurrentDeviceType (1);
    EXPECT_EQ (laf.getAlertWindowTitleFont().getHeight(), 24.0f);

    DeviceTypeInfo::setCurrentDeviceType (previous);
}

//==============================================================================
template <class SubType>
struct FilterModeTest : public ::testing::Test
{
};

using FilterSubTypesUnderTest = ::testing::Types<PhaseAllpassSubType, RingmodFilterSubType, SimpleOnePoleSubType, StateVariableFilterSubType>;
// Registers the type list, and must precede the typed test below, which then runs once for each
// filter type.
TYPED_TEST_SUITE (FilterModeTest, FilterSubTypesUnderTest);

TYPED_TEST (FilterModeTest, ModeParameterTruncatesAndMarksTheFilterDirtyOnChange)
{
    plexa::filters::FilterNodeBase<MultiChannelFilter<TypeParam>, 1> node;
    auto& filter = node.getFilter();

    EXPECT_EQ (node.getParameterNames(), juce::StringArray ({"Frequency", "Q", "Gain", "Smoothing", "Mode"}));

    // The mode arrives as a double and is cut to an integer, so 2.9 selects 2, not 3.
    node.setParameter (decltype (node)::Mode, 2.9);
    EXPECT_EQ (filter.getMode(), 2);
    EXPECT_TRUE (filter.isDirty());

    // The branch is dropped at compile time for types without their own mode, so those need no
    // mode member for the test to build.
    if constexpr (TypeParam::hasOwnMode)
    {
        EXPECT_EQ (filter.getSubType().mode, 2);
    }

    filter.clearDirtyFlag();
    // 2.2 also cuts to 2. Comparing after the cut is what keeps the filter from being marked again
    // for an unchanged mode.
    node.setMode (2.2);
    EXPECT_FALSE (filter.isDirty()) << "the same mode changes nothing";

    // Truncation goes toward zero, so -1.7 becomes -1; rounding down would give -2.
    node.setMode (-1.7);
    EXPECT_EQ (filter.getMode(), -1);
    EXPECT_TRUE (filter.isDirty());

    filter.clearDirtyFlag();
    node.setParameter (decltype (node)::Frequency, 5.0);
    EXPECT_FALSE (filter.isDirty());
}

TEST (NodeNetwork, ParameterIdsOfTheRootNode)
{
    using namespace tovel::GraphPropertyIds;

    // Builds the nesting that the network reads: a network holds the root node, the node holds a
    // parameter list, and each entry carries its name in the ID property. The last entry is
    // unnamed on purpose.
    juce::ValueTree network (Network);
    juce::ValueTree root (Node);
    juce::ValueTree parameters (Parameters);

    for (const auto* id : {"Gain", "Freq", ""})
    {
        juce::ValueTree p (Parameter);
        p.setProperty (ID, id, nullptr);
        parameters.addChild (p, -1, nullptr);
    }

    root.addChild (parameters, -1, nullptr);
    network.addChild (root, -1, nullptr);

    plexa::DspNetwork n (network);
    auto& handler = n.getParameterHandler();

    EXPECT_EQ (handler.getNumParameters(), 3);
    EXPECT_EQ (handler.getParameterId (0), juce::Identifier ("Gain"));
    EXPECT_EQ (handler.getParameterId (1), juce::Identifier ("Freq"));
    EXPECT_TRUE (handler.getParameterId (2).isNull()) << "an empty id";
    // An unnamed parameter and an index outside 0 to 2 both give a null identifier, so callers
    // cannot tell them apart without the parameter count.
    EXPECT_TRUE (handler.getParameterId (3).isNull());
    EXPECT_TRUE (handler.getParameterId (-1).isNull());

    handler.setParameter (1, 0.25f);
    // Writes outside the range are ignored, and reads there give 0. The value 0.25 is exact in
    // binary, so it can be compared without a tolerance.
    handler.setParameter (7, 1.0f);
    handler.setParameter (-1, 1.0f);
    EXPECT_EQ (handler.getParameter (1), 0.25f);
    EXPECT_EQ (handler.getParameter (3), 0.0f);
    EXPECT_EQ (handler.getParameter (-1), 0.0f);

    EXPECT_EQ (n.getRootNode()->getParameter (-1), nullptr);
    EXPECT_EQ (n.getRootNode()->getParameter (0)->getId(), "Gain");
}

//==============================================================================
namespace
{
// A task that works until told to stop, which keeps it running for as long as the test needs. It
// installs no click handler on its button, so a click has to be handled outside this struct.
struct WaitingTask : public ThreadWithQuasiModalProgressWindow
{
    explicit WaitingTask (const juce::String& name) : ThreadWithQuasiModalProgressWindow (name)
    {
        auto window = std::make_unique<juce::Component>();
        window->setSize (200, 100);
        // Adding a child does not pass ownership: label and button remain members of the task,
        // while the window itself is handed over below.
        window->addAndMakeVisible (label);
        window->addAndMakeVisible (cancel);
        setAlertWindow (std::move (window));
    }

    // The thread must end here, while the derived object is still complete, because run() belongs
    // to it. The limit is 1000 ms; the loop looks at the exit flag at least about every 10 ms.
    ~WaitingTask() override { stopThread (1000); }

    void run() override
    {
        while (!threadShouldExit())
            wait (10);
    }

    juce::Label label;
    juce::TextButton cancel{"Cancel"};
};

struct TestHolder : public ThreadWithQuasiModalProgressWindow::Holder
{
};

struct CancelListener : public ThreadWithQuasiModalProgressWindow::Holder::Listener
{
    void backgroundTasksCancelled() override { ++calls; }
    int calls = 0;
};
} // namespace

TEST (ProgressOverlay, DialogLayoutAndVisibility)
{
    ThreadWithQuasiModalProgressWindow::Overlay overlay;
    overlay.setSize (600, 400);
    EXPECT_FALSE (overlay.isVisible());

    juce::Component dialog;
    dialog.setSize (200, 100);
    // The dialog is centred: (600 - 200) / 2 = 200 and (400 - 100) / 2 = 150. The bar takes its x
    // and width and starts 20 pixels below its lower edge, 150 + 100 + 20 = 270.
    overlay.setDialog (&dialog);

    EXPECT_TRUE (overlay.isVisible());
    ASSERT_EQ (overlay.getNumChildComponents(), 2);
    EXPECT_EQ (overlay.getChildComponent (0), &dialog);
    EXPECT_EQ (overlay.getChildComponent (1), &overlay.getProgressBar());
    EXPECT_TRUE (overlay.getProgressBar().isVisible());
    EXPECT_EQ (dialog.getBounds(), juce::Rectangle<int> (200, 150, 200, 100));
    EXPECT_EQ (overlay.getProgressBar().getBounds(), juce::Rectangle<int> (200, 270, 200, 24));

    // Detaching takes out both children and hides the overlay, so the local dialog is no longer
    // linked to it when it is destroyed.
    overlay.setDialog (nullptr);
    EXPECT_FALSE (overlay.isVisible());
    EXPECT_EQ (overlay.getNumChildComponents(), 0);
    EXPECT_EQ (overlay.getDialog(), nullptr);
}

TEST (ProgressOverlay, HolderShowsTheFirstTaskAndCancelsThroughItsButton)
{
    TestHolder holder;
    holder.showNextWindow(); // nothing queued, no overlay: nothing happens

    // The raw pointer is kept to inspect the task and click its button. It is not used after the
    // cancel, which empties the queue.
    auto* first = new WaitingTask ("first");
    holder.addThreadToQueue (first);
    holder.addThreadToQueue (new WaitingTask ("second"));

    holder.showNextWindow(); // no overlay yet
    ThreadWithQuasiModalProgressWindow::Overlay overlay;
    overlay.setSize (600, 400);
    holder.setOverlay (&overlay);

    // The asynchronous start runs the first task and shows its window a moment later.
    EXPECT_TRUE (pumpUntil ([&]
                            { return overlay.getDialog() != nullptr; }));
    EXPECT_TRUE (first->isThreadRunning());
    EXPECT_EQ (overlay.getDialog(), first->getAlertWindow());
    EXPECT_EQ (overlay.getTotalTasks(), 2);
    // The shown values fit (shown - 1) / total: the first of two tasks gives 0, the second 0.5.
    // Progress thus counts the tasks before the current one.
    EXPECT_EQ (overlay.getProgress(), 0.0);
    EXPECT_EQ (overlay.getShownTasks(), 1);

    holder.showNextWindow();
    EXPECT_EQ (overlay.getProgress(), 0.5);
    EXPECT_EQ (overlay.getShownTasks(), 2);

    CancelListener listener;
    holder.addListener (&listener);
    // A triggered click is delivered through the message loop, so its effect has to be pumped for.
    // One click clears both queued tasks, yet the listener hears of it once.
    first->cancel.triggerClick();
    EXPECT_TRUE (pumpUntil ([&]
                            { return holder.getNumQueuedTasks() == 0; }));

    EXPECT_EQ (listener.calls, 1);
    EXPECT_FALSE (overlay.isVisible());
    // The counters return to zero too, so a later batch would not start from the progress of the
    // cancelled one.
    EXPECT_EQ (overlay.getTotalTasks(), 0);
    EXPECT_EQ (overlay.getShownTasks(), 0);
    EXPECT_EQ (overlay.getProgress(), 0.0);
}
