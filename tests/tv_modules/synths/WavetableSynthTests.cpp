// The wavetable synthesiser: pitch from the bank, mixing along the stack, bank choice by number,
// and hostile bank files that must leave the playing bank alone.

#include "GeneratorHarness.h"
#include "WavetableBankWriter.h"
#include "core/controller/MainController.h"
#include "core/threading/LockHelpers.h"
#include "resources/FrontendHandler.h"
#include "support/GuardedRender.h"
#include "support/LogCapture.h"
#include "support/TemporaryHome.h"
#include "support/TestModulators.h"
#include "tv_modules/synths/WavetableSynth.h"

#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
constexpr int wtAmount = 64;
constexpr int wtSize = 2048;

/** Rising zero crossings per second of the left channel, after the first skip samples. */
double measureFrequency (const juce::AudioSampleBuffer& b, double sampleRate, int skip)
{
    const float* x = b.getReadPointer (0);
    // count holds whole periods, not crossings, because the first crossing just opens the span.
    // Crossings at 100, 268 and 437 give count 2 over 337 samples, and 2 x 44100 / 337 = 261.7 Hz.
    int first = -1, last = -1, count = 0;

    for (int i = skip + 1; i < b.getNumSamples(); ++i)
    {
        // Zero belongs to the positive side. A wave that passes through exactly 0, such as -0.1,
        // 0, 0.1, is therefore counted once, at the 0.
        if (x[i - 1] < 0.0f && x[i] >= 0.0f)
        {
            if (first < 0)
                first = i;
            else
                ++count;

            last = i;
        }
    }

    // With no crossing or a single one the span is empty. Returning 0.0 avoids dividing by it, and
    // a silent output then fails a pitch check near 261 Hz.
    return count > 0 ? (double) count * sampleRate / (double) (last - first) : 0.0;
}

// Each test gets its own temporary home, so bank numbers depend on the files that test writes.
// home is declared first and therefore outlives the harness, whose audio-file folder lies inside
// it.
struct WavetableFixture : public ::testing::Test
{
    ScopedTemporaryHome home;
    std::unique_ptr<GeneratorHarness<WavetableSynth>> h;
    juce::File folder;

    void SetUp() override { makeHarness (44100.0); }

    // Replaces the whole harness, and with it the controller and the synth. Sound pointers taken
    // from the old one are dead afterwards. The home is not renewed, so bank files written earlier
    // stay on disk.
    void makeHarness (double rate)
    {
        h = std::make_unique<GeneratorHarness<WavetableSynth>> (rate, 512, 4);
        folder = h->mc.getFrontendHandler()->getFolderOfType (FileHandlerBase::AudioFiles);
        ASSERT_TRUE (folder.isAChildOf (home.getHome())) << "bank files stay in the test's own folder";
    }

    WavetableSynth& synth() { return *h->generator; }

    /** Writes one bank file into the audio-file folder. */
    void writeBank (const juce::String& name, const juce::Array<juce::ValueTree>& sounds) { ASSERT_TRUE (writeWavetableBank (folder.getChildFile (name), sounds)); }

    // Writes the file and loads it as bank 1. That number holds as long as no other file in the
    // folder sorts before sines.twt.
    void loadSineBank (int note = 60)
    {
        writeBank ("sines.twt", { makeWavetableSound (wtAmount, wtSize, note, risingSines (wtAmount, wtSize)) });
        ASSERT_TRUE (synth().loadBank (1).wasOk());
    }

    // Adds a modulator rather than replacing one, so call it once per harness, and before the note
    // that should use the value.
    void setTableIndex (float x) { synth().getTableIndexChain()->getHandler()->add (new TestVoiceStartModulator (&h->mc, "index", 4, Modulation::GainMode, x), nullptr); }

    // Null for an empty synth as well as for a sound of another type. The pointer is borrowed from
    // the playing bank, so fetch it again after a bank change.
    WavetableSound* firstSound() { return synth().getNumSounds() > 0 ? dynamic_cast<WavetableSound*> (synth().getSound (0).get()) : nullptr; }
};
} // namespace

TEST_F (WavetableFixture, TheBanksNoteSoundsAtItsPitchAndNoOtherNoteSounds)
{
    loadSineBank (60);
    auto* s = firstSound();
    ASSERT_NE (s, nullptr);
    // 2048 x 261.6256 / 44100 = 12.1499, the step through the table per output sample.
    EXPECT_NEAR (s->getPitchRatio(), 12.15, 0.005);
    EXPECT_EQ (s->getTableSize(), wtSize);
    EXPECT_EQ (s->getNumTables(), wtAmount);

    const auto out = h->play (60, 44100);
    EXPECT_NEAR (measureFrequency (out, 44100.0, 64), 261.63, 0.1);
    EXPECT_NEAR (out.getMagnitude (0, 0, 44100), 1.0f, 0.01f) << "the top table at its own level";
    EXPECT_EQ (maxDifference (out, 0, out, 1), 0.0f) << "both channels alike";

    h->noteOn (61, 99);
    h->render (1024);
    // The one voice counted is note 60, still held from play(); a sound that answered to 61 as
    // well would make it two.
    EXPECT_EQ (synth().getNumActiveVoices(), 1) << "note 61 has no sound of its own";
}

TEST_F (WavetableFixture, ASampleRateChangeKeepsThePitch)
{
    loadSineBank (60);
    // The new synth is empty, but the bank file is still in the folder and needs no second write.
    // At 48 kHz the step falls to about 11.16, which keeps the pitch at 261.63 Hz.
    makeHarness (48000.0);
    ASSERT_TRUE (synth().loadBank (1).wasOk());
    const auto out = h->play (60, 48000);
    EXPECT_NEAR (measureFrequency (out, 48000.0, 64), 261.63, 0.1);

    // Preparing an existing generator again recomputes its ratios as well.
    synth().prepareToPlay (96000.0, 512);
    EXPECT_NEAR (firstSound()->getPitchRatio(), 2048.0 * 261.6256 / 96000.0, 1e-3);
}

TEST_F (WavetableFixture, TableIndexMixesNeighbouringTablesAndTheCurveScalesTheStack)
{
    // Table k is a constant (k + 1): after normalisation only the peaks tell tables apart, so the
    // output is the level formula itself.
    struct Case
    {
        float index, expected;
    };

    // The index runs over the 63 steps between 64 tables, p = index x 63, and table k weighs (k +
    // 1) / 64 against the loudest peak. For 0.5 that gives p = 31.5 and a level of 32.5 / 64 =
    // 0.5078.
    const Case cases[] = {
        { 0.5f, (0.5f * 32.0f + 0.5f * 33.0f) / 64.0f }, // p = 31.5: tables 31 and 32 evenly
        { 0.0f, 1.0f / 64.0f },
        { 1.0f, 1.0f },
        { 2.0f, 1.0f }, // clamped to the top of the stack
    };

    for (const auto& c : cases)
    {
        // A fresh harness per case leaves one index modulator in the chain; otherwise the values
        // of earlier cases would act on later ones.
        SetUp();
        writeBank ("levels.twt", { makeWavetableSound (wtAmount, wtSize, 60, [] (int k, int) { return (float) (k + 1); }) });
        ASSERT_TRUE (synth().loadBank (1).wasOk());
        setTableIndex (c.index);
        const auto out = h->play (60, 256);
        EXPECT_NEAR (out.getSample (0, 100), c.expected, 1e-5f) << c.index;
    }

    // A curve value of 0 at the last step silences the top of the stack.
    synth().getSliderPackData (0)->setValue (127, 0.0f, juce::dontSendNotification);
    // The synth still carries the last case's index of 2, clamped to the top, so this note reads
    // step 127, the end of the curve.
    const auto silenced = h->play (60, 256);
    EXPECT_EQ (silenced.getMagnitude (0, 64, 128), 0.0f);
}

TEST_F (WavetableFixture, BankNumbersCountTheFilesInPathOrder)
{
    // Written in the order c, a, b so that creation order cannot pass for path order. The notes
    // tell the banks apart: a is bank 1 with note 50, b is 2 with 60, c is 3 with 70.
    writeBank ("c.twt", { makeWavetableSound (4, 64, 70, risingSines (4, 64)) });
    writeBank ("a.twt", { makeWavetableSound (4, 64, 50, risingSines (4, 64)) });
    writeBank ("b.twt", { makeWavetableSound (4, 64, 60, risingSines (4, 64)) });

    synth().setAttribute (WavetableSynth::LoadedBankIndex, 2.0f, juce::sendNotification);
    ASSERT_NE (firstSound(), nullptr);
    EXPECT_EQ (firstSound()->getNoteNumber(), 60) << "b.twt";
    EXPECT_EQ (synth().getAttribute (WavetableSynth::LoadedBankIndex), 2.0f);

    // The state carries the bank number and the curve, and loads the bank again.
    synth().getSliderPackData (0)->setValue (5, 0.25f, juce::dontSendNotification);
    const auto state = synth().exportAsValueTree();
    WavetableSynth restored (&h->mc, "restored", 2);
    restored.restoreFromValueTree (state);
    ASSERT_EQ (restored.getNumSounds(), 1);
    EXPECT_EQ (dynamic_cast<WavetableSound*> (restored.getSound (0).get())->getNoteNumber(), 60);
    EXPECT_FLOAT_EQ (restored.getSliderPackData (0)->getValue (5), 0.25f);

    synth().setAttribute (WavetableSynth::LoadedBankIndex, 0.0f, juce::sendNotification);
    EXPECT_EQ (synth().getNumSounds(), 0) << "bank 0 is no bank";
}

TEST_F (WavetableFixture, HqModeRendersTheSame)
{
    loadSineBank (60);
    const auto off = h->play (60, 4096);

    // Starts over so that both renders begin with a fresh synth; a second play() on the first one
    // would overlap the note still held.
    SetUp();
    loadSineBank (60);
    synth().setAttribute (WavetableSynth::HqMode, 1.0f, juce::dontSendNotification);
    // Confirms that the mode is on, since the comparison below would also pass if the switch were
    // ignored.
    EXPECT_EQ (synth().getAttribute (WavetableSynth::HqMode), 1.0f);
    const auto on = h->play (60, 4096);

    EXPECT_EQ (maxDifference (off, 0, on, 0), 0.0f);
}

TEST_F (WavetableFixture, BrokenBanksAreRefusedAndThePlayingBankStays)
{
    loadSineBank (60); // bank 1: "sines.twt"

    struct Case
    {
        const char* name;
        std::function<void (const juce::File&)> write;
    };

    auto bankOf = [] (juce::ValueTree sound) { return [sound] (const juce::File& f) { writeWavetableBank (f, { sound }); }; };
    // Overwrites amount after the sound was built, leaving data for 4 tables of 64 samples. The
    // broken sounds use note 61, so one that slipped through would show against the playing note
    // 60.
    auto withAmount = [] (int amount) {
        auto s = makeWavetableSound (4, 64, 61, risingSines (4, 64));
        s.setProperty ("amount", amount, nullptr);
        return s;
    };
    auto sound = makeWavetableSound (4, 64, 61, risingSines (4, 64));
    juce::MemoryOutputStream full;
    juce::ValueTree bank ("wavetables");
    bank.appendChild (sound.createCopy(), nullptr);
    bank.writeToStream (full);

    // The short-data case has 64 tables of one sample, 64 where at least 128 are needed. The
    // not-a-number case spoils one sample in the third table, so a check of the first table alone
    // would miss it.
    const Case cases[] = {
        { "amount 0", bankOf (withAmount (0)) },
        { "amount 65", bankOf (withAmount (65)) },
        { "data shorter than amount x 2", [] (const juce::File& f) { writeWavetableBank (f, { makeWavetableSound (64, 1, 61, [] (int, int) { return 1.0f; }) }); } },
        { "no data", [] (const juce::File& f) {
             juce::ValueTree s ("wavetable");
             s.setProperty ("noteNumber", 61, nullptr);
             writeWavetableBank (f, { s });
         } },
        { "all tables silent", bankOf (makeWavetableSound (4, 64, 61, [] (int, int) { return 0.0f; })) },
        { "a sample that is not a number", bankOf (makeWavetableSound (4, 64, 61, [] (int k, int j) { return k == 2 && j == 7 ? std::numeric_limits<float>::quiet_NaN() : 0.5f; })) },
        { "truncated stream", [&] (const juce::File& f) { f.replaceWithData (full.getData(), full.getDataSize() / 2); } },
        { "not a value tree", [] (const juce::File& f) { f.replaceWithText ("RIFF....WAVEfmt this is no bank"); } },
        { "empty file", [] (const juce::File& f) { f.replaceWithText (""); } },
        { "no sounds", [] (const juce::File& f) { writeWavetableBank (f, {}); } },
    };

    for (const auto& c : cases)
    {
        // The name sorts after sines.twt, so the good bank keeps number 1 and this file is number
        // 2.
        const auto file = folder.getChildFile ("zz-broken.twt"); // bank 2
        file.deleteFile();
        c.write (file);

        ScopedLogCapture log;
        const auto r = synth().loadBank (2);
        EXPECT_TRUE (r.failed()) << c.name;
        EXPECT_FALSE (log.lines.isEmpty()) << c.name << ": reported";
        // Stops here if the sounds are gone, because the next line dereferences firstSound().
        ASSERT_EQ (synth().getNumSounds(), 1) << c.name << ": the playing bank stays";
        EXPECT_EQ (firstSound()->getNoteNumber(), 60) << c.name;
        EXPECT_EQ (synth().getAttribute (WavetableSynth::LoadedBankIndex), 1.0f) << c.name << ": and so does its number";
    }

    ScopedLogCapture log;
    EXPECT_TRUE (synth().loadBank (7).failed()) << "no seventh file";
    EXPECT_EQ (synth().getNumSounds(), 1);
    EXPECT_EQ ((double) synth().exportAsValueTree().getProperty ("LoadedBankIndex"), 1.0) << "the stored number is the playing bank's";

    // A bank with one bad and one good sound loads the good one and names the bad one.
    writeBank ("zz-broken.twt", { withAmount (65), makeWavetableSound (4, 64, 62, risingSines (4, 64)) });
    EXPECT_TRUE (synth().loadBank (2).wasOk());
    ASSERT_EQ (synth().getNumSounds(), 1);
    EXPECT_EQ (firstSound()->getNoteNumber(), 62);
    EXPECT_TRUE (log.lines.joinIntoString ("\n").contains ("skipped")) << log.lines.joinIntoString ("\n");
}

TEST_F (WavetableFixture, TheDisplayedTableOutlivesABankChange)
{
    loadSineBank (60);
    h->noteOn (60, 100);
    h->render (512);

    const float* table = nullptr;
    int size = 0;
    float normalise = 0.0f;
    synth().getWaveformTableValues (0, &table, size, normalise);
    ASSERT_NE (table, nullptr);
    ASSERT_EQ (size, wtSize);

    std::vector<float> shown (table, table + size);

    // The playing bank goes (its 512 kB of tables are freed) while the display holds the table.
    ASSERT_TRUE (synth().loadBank (0).wasOk());
    ASSERT_EQ (synth().getNumSounds(), 0);

    // Reads through the pointer fetched before the bank went, without asking again. Storage freed
    // with the bank would show up here as changed values or as a memory-checker report.
    for (int i = 0; i < size; ++i)
        ASSERT_EQ (table[i], shown[(size_t) i]) << i;

    // Without a playing voice there is nothing to show.
    synth().getWaveformTableValues (0, &table, size, normalise);
    // Both variables still held the old table and size, so the call has to reset them and not just
    // return early.
    EXPECT_EQ (table, nullptr);
    EXPECT_EQ (size, 0);
}

TEST_F (WavetableFixture, ASilentTableKeepsItsZeroPeak)
{
    writeBank ("gap.twt", { makeWavetableSound (3, 64, 60, [] (int k, int j) { return k == 1 ? 0.0f : (float) std::sin (juce::MathConstants<double>::twoPi * j / 64); }) });
    ASSERT_TRUE (synth().loadBank (1).wasOk());
    // Table 1 has no peak to divide by, so its peak has to stay 0 and not become a non-number or a
    // level of 1.
    EXPECT_EQ (firstSound()->getTablePeak (1), 0.0f);
    setTableIndex (0.5f); // p = 1: the silent table alone
    const auto out = h->play (60, 1024);
    EXPECT_EQ (out.getMagnitude (0, 0, 1024), 0.0f);
}

TEST_F (WavetableFixture, RendersWithoutAllocatingAndStaysFiniteUnderHostileValues)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    juce::ScopedNoDenormals noDenormals;
    writeBank ("sines.twt", { makeWavetableSound (wtAmount, 256, 48, risingSines (wtAmount, 256)), makeWavetableSound (wtAmount, 256, 60, risingSines (wtAmount, 256)) });

    for (const auto& setup : renderSetupsWithUnevenBlock())
    {
        TestMainController mc;
        WavetableSynth wt (&mc, "wt", 8);
        wt.getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, "env", 8, 0, 32), nullptr);
        wt.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        ASSERT_TRUE (wt.loadBank (1).wasOk());
        wt.prepareToPlay (setup.sampleRate, setup.blockSize);

        const auto result = renderGuarded (mc, wt, setup, 40, [&] (int block, TovelEventBuffer& events) {
            // Notes start in blocks 0, 10, 20 and 30 and stop five blocks later. The fourth
            // argument pairs them: in block 10 note 48 gets 58, and in block 15 the off computes
            // 15 - 5 + 48 = 58 again.
            if (block % 10 == 0)
                for (int n : { 48, 60 })
                    events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, n, 100, (uint16_t) (block + n), 0));

            if (block % 10 == 5)
                for (int n : { 48, 60 })
                    events.insertSorted (makeEvent (TovelEvent::Type::NoteOff, n, 0, (uint16_t) (block - 5 + n), 0));
        });

        EXPECT_EQ (result.numAllocations, 0) << setup.sampleRate << " " << setup.blockSize;

        EXPECT_EQ (result.numLockWaits, 0) << setup.sampleRate << " " << setup.blockSize;
        EXPECT_TRUE (result.finite);
        EXPECT_GT (result.peak, 0.0f);
    }

    // 1.0e-40 lies below the smallest normal float. Each value goes in as table index, as HQ
    // switch and as bank number.
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e-40f, 1.0e9f, -1.0e9f };

    for (const float value : hostile)
    {
        TestMainController mc;
        WavetableSynth wt (&mc, "wt", 8);
        wt.getGainChain()->getHandler()->add (new LinearTestEnvelope (&mc, "env", 8, 0, 32), nullptr);
        wt.setAttribute (ModulatorSynth::Gain, 1.0f, juce::dontSendNotification);
        ASSERT_TRUE (wt.loadBank (1).wasOk());
        wt.getTableIndexChain()->getHandler()->add (new TestVoiceStartModulator (&mc, "index", 8, Modulation::GainMode, value), nullptr);
        wt.setAttribute (WavetableSynth::HqMode, value, juce::dontSendNotification);
        wt.prepareToPlay (44100.0, 256);

        const auto result = renderGuarded (mc, wt, { 44100.0, 256 }, 8, [&] (int block, TovelEventBuffer& events) {
            if (block == 0)
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, 60, 100, 1, 0));
        });
        EXPECT_TRUE (result.finite) << value;

        ScopedLogCapture log;
        wt.setAttribute (WavetableSynth::LoadedBankIndex, value, juce::dontSendNotification);
        EXPECT_FALSE (std::isnan (wt.getAttribute (WavetableSynth::LoadedBankIndex)));
    }

    // A bare tree from an old preset: no bank, nothing plays, nothing breaks.
    TestMainController mc;
    WavetableSynth wt (&mc, "wt", 2);
    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "WavetableSynth", nullptr);
    bare.setProperty ("ID", "bare", nullptr);
    wt.restoreFromValueTree (bare);
    EXPECT_EQ (wt.getNumSounds(), 0);
    EXPECT_EQ (wt.getAttribute (WavetableSynth::HqMode), 0.0f);
    EXPECT_FLOAT_EQ (wt.getSliderPackData (0)->getValue (127), 1.0f);
}

TEST_F (WavetableFixture, BanksSwappedWhileChordsPlayStayFinite)
{
    // The message thread switches banks while the audio thread renders under the audio lock, as
    // the engine block does (run under ThreadSanitizer too).
    juce::ScopedNoDenormals noDenormals;
    // The banks differ in sounds, table count and table length, so a voice that mixed old and new
    // bank data would step outside a table. Note 64 exists in bank 1 alone.
    writeBank ("a.twt", { makeWavetableSound (8, 256, 60, risingSines (8, 256)), makeWavetableSound (8, 256, 64, risingSines (8, 256)) });
    writeBank ("b.twt", { makeWavetableSound (16, 128, 60, risingSines (16, 128)) });
    ASSERT_TRUE (synth().loadBank (1).wasOk());

    std::atomic<bool> running { true };
    std::thread loader ([&] {
        for (int i = 0; running.load(); ++i)
            synth().setAttribute (WavetableSynth::LoadedBankIndex, (float) (i % 3), juce::dontSendNotification); // 0: no bank
    });

    juce::AudioSampleBuffer out (2, 256);
    bool finite = true;

    for (int block = 0; block < 300; ++block)
    {
        TovelEventBuffer events;

        if (block % 8 == 0)
            for (int n : { 60, 64 })
                events.insertSorted (makeEvent (TovelEvent::Type::NoteOn, n, 100, (uint16_t) (block + n), 0));

        out.clear();

        {
            LockHelpers::EngineMutex::ScopedLockType sl (h->mc.getLock());
            synth().renderNextBlock (out, events);
        }

        // Collected in a flag and tested after the join: an ASSERT in the loop would return with
        // the thread still joinable, and std::thread then ends the program.
        finite = finite && static_cast<bool> (allSamplesFiniteAndNormal (out));
        h->mc.addToUptime (256.0 / 44100.0);
    }

    running = false;
    loader.join();
    EXPECT_TRUE (finite);
}
