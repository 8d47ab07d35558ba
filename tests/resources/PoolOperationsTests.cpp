/*
 * Checks how pooled MIDI files are loaded, measured and written back, and how references and
 * bounded integers are parsed. A MIDI file goes from disk through the pool to a handle, then
 * through the codec to bytes and into a second file object, with the length compared at both ends.
 * Unusable bytes are fed to the codec as well, and the target must then stay empty.
 */
#include "resources/DictionaryProviders.h"
#include "resources/PoolDataProvider.h"
#include "resources/PoolHelpers.h"
#include "resources/SharedPoolBase.h"
#include "support/AudioFixtures.h"
#include "support/ExternalTools.h"
#include "support/LogCapture.h"
#include "support/TemporaryHome.h"
#include "support/TestProcessors.h"

using namespace velmora::test;
using namespace tovel;

//==============================================================================
namespace
{
/** The MIDI fixture as text for csvmidi: the last event of the second track lies at tick
    184399, so the length is 184399 * 4 / 480 = 1536 (integer division). */
using MidiPool = SharedPoolBase<SharedFileReference<juce::MidiFile>>;
} // namespace

TEST (MidiFilePool, LengthOfAFileWrittenByAnOutsideTool)
{
    VELMORA_REQUIRE_PROGRAM (csvmidi, "csvmidi", "midicsv");

    ScopedTemporaryFolder folder;
    // One note of 184399 ticks at 480 ticks a quarter, in a second track after the tempo track.
    const auto csv = getTestDataDirectory().getChildFile ("midi/one-long-note.csv");
    const auto mid = folder.getChildFile ("fixture.mid");

    juce::String output;
    ASSERT_EQ (runProgram ({ csvmidi, csv.getFullPathName(), mid.getFullPathName() }, output), 0) << output;
    ASSERT_TRUE (mid.existsAsFile());

    TestMainController mc;
    MidiPool pool (&mc, nullptr, FileHandlerBase::MidiFiles);
    // The handle has to live to the end of the test: the table row below counts it, and the codec
    // reads the file through it.
    auto handle = pool.loadFromReference (PoolHelpers::Reference (&mc, mid.getFullPathName(), FileHandlerBase::MidiFiles), LoadWeak);
    ASSERT_TRUE (handle.isValid());
    EXPECT_EQ (handle.getData()->getFile()->getNumTracks(), 2);
    EXPECT_EQ (handle.getData()->getFile()->getTimeFormat(), 480);

    EXPECT_EQ (PoolHelpers::getDataSize (*handle.getData()), 1536);

    // Row 0 is the entry just loaded, its length shown as a size: 1536 / 1024 = 1.5. Rows 1 and -1
    // lie outside the table and give an empty list.
    const auto texts = pool.getTableTexts (0);
    ASSERT_EQ (texts.size(), 3);
    EXPECT_EQ (texts[0], mid.getFullPathName());
    EXPECT_EQ (texts[1], "1.5 kB");
    EXPECT_EQ (texts[2], "1") << "one handle holds the entry";
    EXPECT_TRUE (pool.getTableTexts (1).isEmpty());
    EXPECT_TRUE (pool.getTableTexts (-1).isEmpty());

    // The codec writes the pooled file as a standard MIDI file that reads back the same.
    PoolBase::DataProvider::Compressor codec;
    juce::MemoryOutputStream out;
    ASSERT_TRUE (codec.writeMidi (out, *handle.getData(), mid));

    SharedFileReference<juce::MidiFile> copy;
    codec.readMidi (new juce::MemoryInputStream (out.getMemoryBlock(), true), copy);
    EXPECT_EQ (copy.getFile()->getNumTracks(), 2);
    EXPECT_EQ (PoolHelpers::getDataSize (copy), 1536);
}

TEST (MidiFilePool, LengthRules)
{
    // The note-off is the last event, so lastTick alone sets the length. Callers choose the time
    // format afterwards, which leaves the event ticks as they are.
    auto makeFile = [] (int lastTick) {
        SharedFileReference<juce::MidiFile> f;
        juce::MidiMessageSequence track;
        track.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
        track.addEvent (juce::MidiMessage::noteOff (1, 60), (double) lastTick);
        f.getFile()->addTrack (track);
        return f;
    };

    auto smpte = makeFile (960);
    // An SMPTE format is stored as a negative number, which cannot serve as a divisor; with 96 in
    // its place the length is 40.
    smpte.getFile()->setSmpteTimeFormat (25, 40);
    EXPECT_EQ (PoolHelpers::getDataSize (smpte), 960 * 4 / 96) << "a non-positive time format counts as 96 ticks";

    auto ticks = makeFile (999);
    ticks.getFile()->setTicksPerQuarterNote (960);
    EXPECT_EQ (PoolHelpers::getDataSize (ticks), 4) << "integer division";

    SharedFileReference<juce::MidiFile> empty;
    EXPECT_EQ (PoolHelpers::getDataSize (empty), 0);

    // Not a MIDI file: the entry stays empty.
    SharedFileReference<juce::MidiFile> garbage;
    PoolBase::DataProvider::Compressor codec;
    // The 12 bytes start with the right header tag but carry no valid header after it, so matching
    // the tag alone must not count as success.
    codec.readMidi (new juce::MemoryInputStream ("MThd garbage", 12, true), garbage);
    EXPECT_EQ (garbage.getFile()->getNumTracks(), 0);
}

TEST (PoolReferences, ValidityAndIntegerParsing)
{
    ScopedTemporaryFolder folder;
    const auto existing = folder.getChildFile ("a.wav");
    ASSERT_TRUE (existing.replaceWithText ("x"));

    TestMainController mc;

    // A path is valid only if it names an existing file, so the folder itself fails. The project
    // wildcard is valid with no such file on disk.
    const struct
    {
        juce::String text;
        bool valid;
    } references[] = {
        { existing.getFullPathName(), true },
        { folder.getChildFile ("missing.wav").getFullPathName(), false },
        { folder.getFolder().getFullPathName(), false },
        { "", false },
        { "{PROJECT_FOLDER}loop.wav", true },
    };

    for (const auto& r : references)
        EXPECT_EQ (PoolHelpers::Reference (&mc, r.text, FileHandlerBase::AudioFiles).isValid(), r.valid) << r.text;

    // Text without a leading number reads as 0 and is then clamped, so "" in 5 to 10 gives 5.
    // Trailing letters are dropped. The eleven-digit values do not fit in 32 bits and must end at
    // the limit on their own side, not wrap.
    const struct
    {
        const char* text;
        int minValue, maxValue, expected;
    } numbers[] = {
        { "12", 0, 100, 12 },
        { "abc", 0, 100, 0 },
        { "  42xyz", 0, 100, 42 },
        { "-5", 0, 10, 0 },
        { "250", 0, 100, 100 },
        { "99999999999", 0, 100, 100 },
        { "-99999999999", -10, 10, -10 },
        { "", 5, 10, 5 },
    };

    for (const auto& n : numbers)
        EXPECT_EQ (PoolHelpers::parseIntInRange (n.text, n.minValue, n.maxValue), n.expected) << n.text;
}

TEST (PoolCodec, ASampleMapItemOfAnotherDictionaryIsRefusedWithTheReason)
{
    // Pool files made before the sample-map dictionary changed hold such frames.
    juce::ValueTree map ("samplemap");
    map.setProperty ("ID", "Legato", nullptr);
    juce::MemoryBlock frame;
    ASSERT_TRUE (UserPresetCompressor().compress (map, frame).wasOk());

    // Has to exist before readTree runs, or the refusal message would not be captured.
    ScopedLogCapture log;
    PoolBase::DataProvider::Compressor codec;
    juce::ValueTree back;
    codec.readTree (new juce::MemoryInputStream (frame, true), back);

    EXPECT_FALSE (back.isValid());
    EXPECT_TRUE (log.lines.contains ("Pool sample map item refused: Dictionary mismatch")) << log.lines.joinIntoString ("\n");

    // Its own frames still read.
    ASSERT_TRUE (SampleMapCompressor().compress (map, frame).wasOk());
    // Codec and target are the ones from the refused read, so a refusal must not block a later
    // good frame.
    codec.readTree (new juce::MemoryInputStream (frame, true), back);
    EXPECT_TRUE (back.isEquivalentTo (map));
}
