/*
 * Follows MIDI from file to plug-in block: a MIDI file becomes a MidiSchedule with events at
 * absolute samples, and BlockEventCursor cuts that into blocks with delta frames. Inputs come from
 * makeMidiFile, with times in beats, or from tracks built by hand, with times in ticks.
 * expectEvents compares a schedule with a list worked out by hand, while collectThroughBlocks
 * plays it and restores the absolute positions. The last test covers the text form of a note.
 */
#include "HostError.h"
#include "MidiFileWriter.h"
#include "MidiSchedule.h"

#include "support/TemporaryHome.h"

#include <gtest/gtest.h>

namespace velmora::vsthost
{
namespace
{
constexpr double sampleRate = 48000.0; // one beat at 120 bpm is 24000 samples, one tick 25

// The note field is compared with the second MIDI byte, so for a controller event it holds the
// controller number.
struct ExpectedEvent
{
    std::int64_t samplePosition;
    std::uint8_t status;
    std::uint8_t note;
};

void expectEvents (const MidiSchedule& schedule, const std::vector<ExpectedEvent>& expected)
{
    // Stops the loop from reading past the end. A failed ASSERT leaves only this helper, not the
    // test that called it.
    ASSERT_EQ (schedule.events.size(), expected.size());

    for (size_t i = 0; i < expected.size(); ++i)
    {
        SCOPED_TRACE ("event " + std::to_string (i));
        EXPECT_EQ (schedule.events[i].samplePosition, expected[i].samplePosition);
        EXPECT_EQ (schedule.events[i].data[0], expected[i].status);
        EXPECT_EQ (schedule.events[i].data[1], expected[i].note);
    }
}

/** Plays the schedule block by block and rebuilds absolute positions from the delta frames. */
std::vector<TimedMidiEvent> collectThroughBlocks (const MidiSchedule& schedule, int blockSize)
{
    BlockEventCursor cursor (schedule.events);
    std::vector<BlockMidiEvent> block;
    std::vector<TimedMidiEvent> played;

    // The end is included because the last event can lie on endSample itself. With 108000 and
    // blocks of 500, that event opens a block of its own, which "<" would skip.
    for (std::int64_t start = 0; start <= schedule.endSample; start += blockSize)
    {
        cursor.collect (start, blockSize, block);

        for (const auto& event : block)
        {
            EXPECT_GE (event.deltaFrames, 0);
            EXPECT_LT (event.deltaFrames, blockSize);
            played.push_back ({ start + event.deltaFrames, event.data, event.size });
        }
    }

    return played;
}
} // namespace

TEST (MidiSchedule, PlacesEventsOnTheSampleOfTheirTick)
{
    // Read back from disk, so the writer and the reader are checked together.
    velmora::test::ScopedTemporaryFolder folder;
    const auto file = folder.getChildFile ("notes.mid");
    // Note 64 starts one tick before beat 1, at 24000 - 25 = 23975, and ends on the beat. This
    // catches rounding to the wrong tick or sample.
    writeMidiFile (file, makeMidiFile ({ { 60, 0.0, 1.0, 100 }, { 62, 0.5, 0.25, 90 }, { 64, 1.0 - 1.0 / 960, 1.0 / 960, 80 } }));

    const auto schedule = loadMidiSchedule (file, sampleRate);

    // Note 62 starts at 12000 and lasts a quarter beat, 6000 samples, so it ends at 18000.
    // Note-offs are expected as 0x80, not as note-ons with velocity 0.
    expectEvents (schedule, { { 0, 0x90, 60 }, { 12000, 0x90, 62 }, { 18000, 0x80, 62 }, { 23975, 0x90, 64 }, { 24000, 0x80, 60 }, { 24000, 0x80, 64 } });
    EXPECT_EQ (schedule.events[1].data[2], 90);
    EXPECT_EQ (schedule.endSample, 24000);
}

TEST (MidiSchedule, BlocksHandOutEachEventOnceAtItsDeltaFrame)
{
    // Note 60 ends where note 62 begins, at 12000, so two events share one sample and their order
    // must survive the split into blocks.
    const auto schedule = scheduleMidiFile (makeMidiFile ({ { 60, 0.0, 0.5, 100 }, { 62, 0.5, 0.5, 100 }, { 64, 1.0 - 1.0 / 960, 0.75, 100 } }), sampleRate);

    // 500 puts 12000 on a block boundary; 64 does not; 1 is the degenerate case.
    for (const int blockSize : { 1, 64, 500 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        const auto played = collectThroughBlocks (schedule, blockSize);

        ASSERT_EQ (played.size(), schedule.events.size());

        for (size_t i = 0; i < played.size(); ++i)
        {
            EXPECT_EQ (played[i].samplePosition, schedule.events[i].samplePosition);
            EXPECT_EQ (played[i].data, schedule.events[i].data);
        }
    }

    // Spot checks of the delta frame itself.
    BlockEventCursor cursor (schedule.events);
    std::vector<BlockMidiEvent> block;
    cursor.collect (11968, 64, block); // holds 12000: off 60, on 62
    ASSERT_EQ (block.size(), 2u);
    EXPECT_EQ (block[0].deltaFrames, 32);
    EXPECT_EQ (block[0].data[0], 0x80);
    EXPECT_EQ (block[1].data[0], 0x90);
    // Start and block size may both change between calls, as long as time moves forward: 23975 -
    // 23500 = 475.
    cursor.collect (23500, 500, block); // holds 23975
    ASSERT_EQ (block.size(), 1u);
    EXPECT_EQ (block[0].deltaFrames, 475);
}

TEST (MidiSchedule, FollowsTheTempoMap)
{
    // 120 bpm, 60 from beat 2, 240 from beat 3.
    const auto file = makeMidiFile ({ { 60, 1.0, 1.5, 100 }, { 62, 3.5, 0.5, 100 } }, { { 0.0, 120.0 }, { 2.0, 60.0 }, { 3.0, 240.0 } });
    const auto schedule = scheduleMidiFile (file, sampleRate);

    // Beat 2 is at sample 48000 and beat 3 at 96000. Note 60 ends half a beat into the 60 bpm
    // stretch: 48000 + 24000 = 72000. Beat 3.5 is half a beat at 240 bpm, 6000 samples, after
    // 96000, hence 102000.
    expectEvents (schedule, { { 24000, 0x90, 60 }, { 72000, 0x80, 60 }, { 102000, 0x90, 62 }, { 108000, 0x80, 62 } });

    // These lookups take seconds, not beats: 2.1 is just past the change to 240 bpm at 2 s.
    // Likewise 2.125 s is 3 beats plus 0.125 s at 4 beats a second, 3.5.
    EXPECT_DOUBLE_EQ (schedule.tempoMap.getTempoAt (0.5), 120.0);
    EXPECT_DOUBLE_EQ (schedule.tempoMap.getTempoAt (1.5), 60.0);
    EXPECT_DOUBLE_EQ (schedule.tempoMap.getTempoAt (2.1), 240.0);
    EXPECT_DOUBLE_EQ (schedule.tempoMap.secondsToBeats (1.5), 2.5);
    EXPECT_DOUBLE_EQ (schedule.tempoMap.secondsToBeats (2.125), 3.5);

    // Across block boundaries as well.
    for (const int blockSize : { 64, 500 })
        EXPECT_EQ (collectThroughBlocks (schedule, blockSize).size(), schedule.events.size());
}

TEST (MidiSchedule, DefaultTempoAppliesOnlyUntilTheFileSetsOne)
{
    const std::vector<MidiNote> oneNote { { 60, 1.0, 1.0, 100 } };

    // Beat 1 at 90 bpm is 2/3 s, or 32000 samples. Once the file sets 60 bpm at beat 0, the 90 has
    // no effect and the beat falls at 48000.
    EXPECT_EQ (scheduleMidiFile (makeMidiFile (oneNote), sampleRate, 90.0).events[0].samplePosition, 32000);
    EXPECT_EQ (scheduleMidiFile (makeMidiFile (oneNote, { { 0.0, 60.0 } }), sampleRate, 90.0).events[0].samplePosition, 48000);
}

TEST (MidiSchedule, MergesTracksWithNoteOffsFirstAtEqualTimes)
{
    // A repeated note split over two tracks, the new note-on in the earlier track.
    juce::MidiMessageSequence first, second;
    // Times here are ticks at 960 to the beat, so 480 is sample 12000 and 960 is 24000. JUCE
    // counts channels from 1, so the controller on channel 2 has status 0xb1.
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 100), 0.0);
    first.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 101), 960.0);
    second.addEvent (juce::MidiMessage::controllerEvent (2, 7, 64), 480.0);
    second.addEvent (juce::MidiMessage::noteOff (1, 60), 960.0);
    second.addEvent (juce::MidiMessage::textMetaEvent (1, "not played"), 1920.0);

    juce::MidiFile file;
    file.setTicksPerQuarterNote (960);
    file.addTrack (first);
    file.addTrack (second);

    const auto schedule = scheduleMidiFile (file, sampleRate);

    // In track order the new note-on would come first, and the old note's off would then cut it
    // short.
    expectEvents (schedule, { { 0, 0x90, 60 }, { 12000, 0xb1, 7 }, { 24000, 0x80, 60 }, { 24000, 0x90, 60 } });
    // The text event at tick 1920 is beat 2, sample 48000; it is not in the event list but still
    // extends the end.
    EXPECT_EQ (schedule.endSample, 48000) << "the end counts meta events too";
}

TEST (MidiSchedule, RejectsMissingAndCorruptFiles)
{
    velmora::test::ScopedTemporaryFolder folder;
    folder.getChildFile ("garbage.mid").replaceWithText ("this is not MIDI");
    folder.getChildFile ("empty.mid").create();
    juce::MemoryBlock truncated;
    {
        // The inner scope destroys the stream before the block is used, because JUCE trims the
        // block to the bytes written only when the stream is flushed or destroyed.
        juce::MemoryOutputStream out (truncated, false);
        makeMidiFile ({ { 60, 0.0, 1.0, 100 } }).writeTo (out, 1);
    }
    // Losing 6 bytes leaves the header intact but makes the track shorter than its stated length.
    folder.getChildFile ("truncated.mid").replaceWithData (truncated.getData(), truncated.getSize() - 6);

    const struct
    {
        const char* name;
        const char* message;
    } cases[] = {
        { "missing.mid", "MIDI file not found" },
        { "garbage.mid", "not a valid standard MIDI file" },
        { "empty.mid", "not a valid standard MIDI file" },
        { "truncated.mid", "not a valid standard MIDI file" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        try
        {
            loadMidiSchedule (folder.getChildFile (c.name), sampleRate);
            ADD_FAILURE() << "loaded";
        }
        catch (const HostError& e)
        {
            // Only HostError is caught, so an exception of another type also fails the test.
            EXPECT_NE (std::string (e.what()).find (c.message), std::string::npos) << e.what();
        }
    }
}

TEST (MidiNote, ParsesOnlyWellFormedNotes)
{
    const auto note = parseMidiNote ("64:1.5:0.25:90");
    ASSERT_TRUE (note.has_value());
    EXPECT_EQ (note->note, 64);
    EXPECT_DOUBLE_EQ (note->startBeat, 1.5);
    EXPECT_DOUBLE_EQ (note->lengthBeats, 0.25);
    EXPECT_EQ (note->velocity, 90);

    // The limits themselves are valid: notes 0 and 127, velocities 1 and 127.
    for (const auto* good : { "0:0:1:1", "127:0:0.001:127" })
        EXPECT_TRUE (parseMidiNote (good).has_value()) << good;

    // The rows cover a wrong field count, an empty field, text, fractions, values out of range,
    // trailing characters and nan. Velocity 0 is refused, as MIDI reads such a note-on as a
    // note-off.
    for (const auto* bad : { "", "60", "60:0:1", "60:0:1:100:1", "60::1:100", "x:0:1:100", "60.5:0:1:100", "128:0:1:100",
                             "-1:0:1:100", "60:-1:1:100", "60:0:0:100", "60:0:1:0", "60:0:1:128", "60:0:1:100x", "60:nan:1:100" })
        EXPECT_FALSE (parseMidiNote (bad).has_value()) << bad;
}

} // namespace velmora::vsthost
