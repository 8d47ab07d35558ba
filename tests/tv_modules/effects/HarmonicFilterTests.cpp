/*
 * Tests a bank of peak filters placed on the harmonics of a note, first alone and then inside a
 * polyphonic and a monophonic effect. The effect tests set attributes and slider packs, start a
 * note, which fixes the root, the Q and the number of active bands, and then render a block and
 * look at the bank or the audio. A small table of factories lets the later tests run the same
 * checks on both effects. Those cover extreme attribute values, allocations while rendering, and
 * controls moved by another thread during rendering.
 */
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/TestMainController.h"
#include "tv_modules/effects/HarmonicFilter.h"
#include "tv_modules/effects/HarmonicMonophonicFilter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <complex>
#include <limits>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
// The transpose travels on the event apart from the note number, so a test can add it to the
// effect's own transpose and push the sum out of range.
TovelEvent makeNoteOn (int note, int transpose = 0)
{
    TovelEvent e (TovelEvent::Type::NoteOn, 1, note, 100);
    e.setTransposeAmount (transpose);
    return e;
}

/** Sets every slider of a pack. */
void fillPack (SliderPackData& p, float value)
{
    // Reaches only the sliders the pack has now, so the number of bands has to be chosen before
    // the pack is filled.
    for (int i = 0; i < p.getNumSliders(); ++i)
        p.setValue (i, value, juce::dontSendNotification);
}

struct HarmonicFilterTest : public ::testing::Test
{
    TestMainController mc;
    HarmonicFilter poly { &mc, "harmonic", 4 };
    HarmonicMonophonicFilter mono { &mc, "mono" };
    juce::ScopedNoDenormals noDenormals;

    // Prepares both effects up front, so a test can start a note straight away.
    HarmonicFilterTest()
    {
        poly.prepareToPlay (44100.0, 512);
        mono.prepareToPlay (44100.0, 512);
    }

    static void set (Processor& p, int index, float value) { p.setAttribute (index, value, juce::dontSendNotification); }
};
} // namespace

//==============================================================================
TEST (HarmonicBandBank, BandsSitOnTheHarmonicsBelowFourTenthsOfTheRate)
{
    struct Case
    {
        double frequency;
        int numBands, expectedActive;
    };

    // The count is 0.4 * rate / root, rounded, then held between 1 and the number of bands. At
    // 44.1 kHz the limit is 17640 Hz, so a root of 2000 Hz gives 8.82 and nine bands. Because of
    // the rounding the ninth sits at 18 kHz, slightly above the limit but still below half the
    // rate.
    const Case cases[] = {
        { 220.0, 16, 16 }, // 80 harmonics fit
        { 2000.0, 16, 9 }, // 8.82 rounds to 9
        { 2000.0, 4, 4 },
        { 20000.0, 16, 1 }, // at least one
        { 0.0, 16, 1 },     // no root: one band, no division by zero
    };

    for (const auto& c : cases)
    {
        // A new bank for each case, so no count or root carries over from the one before.
        HarmonicBandBank bank;
        bank.setSampleRate (44100.0);
        bank.setNumBands (c.numBands);
        bank.setFrequency (c.frequency);
        EXPECT_EQ (bank.getNumActiveBands(), c.expectedActive) << c.frequency << " Hz";
    }
}

TEST (HarmonicBandBank, ARootAboveNyquistKeepsItsBandStable)
{
    // The highest note (12.5 kHz) at 22.05 or 8 kHz: the band that stays used to sit beyond half
    // the rate, where its coefficients turned the output into NaN within a few thousand samples.
    for (const double sampleRate : { 8000.0, 22050.0 })
    {
        HarmonicBandBank bank;
        bank.setSampleRate (sampleRate);
        bank.setNumBands (1);
        bank.setQ (12.0);
        // The band needs a gain for this to prove anything, as a band at 0 dB leaves the signal
        // alone. Together with the high Q, 24 dB makes an unstable filter show itself quickly.
        bank.setGain (0, 24.0f);
        bank.setFrequency (juce::MidiMessage::getMidiNoteInHertz (127));

        // 32768 samples, well beyond the few thousand an unstable band needs to blow up.
        auto b = makeWhiteNoise (2, 1 << 15);
        bank.process (b, 0, b.getNumSamples());
        EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << sampleRate;
        // 24 dB is a factor of about 16, so a stable band stays far below this bound. It catches
        // an output that is growing but has not yet overflowed.
        EXPECT_LT (b.getMagnitude (0, b.getNumSamples()), 1000.0f) << sampleRate;
    }
}

TEST (HarmonicBandBank, ABandPeaksByItsGainAtItsHarmonic)
{
    constexpr double sampleRate = 44100.0;
    constexpr int n = 16384;
    HarmonicBandBank bank;
    bank.setSampleRate (sampleRate);
    bank.setNumBands (2);
    bank.setQ (12.0); // the effect's default
    bank.setFrequency (500.0);
    // Band indices start at 0, so index 1 is the harmonic at 2 * 500 Hz. Band 0 keeps its initial
    // 0 dB.
    bank.setGain (1, 12.0f); // the second harmonic, 1 kHz

    juce::AudioSampleBuffer b (2, n);
    b.clear();
    // A single sample of 1 makes the output the impulse response, from which the gain at any
    // frequency can be computed.
    b.setSample (0, 0, 1.0f);
    bank.process (b, 0, n);

    // Evaluates the Fourier sum of the response at one frequency; a magnitude of 3.98 reads as 12
    // dB. It reads channel 1 although the impulse went into channel 0, so it also shows that the
    // bank writes its result to both channels. The 16384 samples, about 0.37 s, leave the ringing
    // time to die out before the sum is cut off.
    auto magnitudeDb = [&] (double f) {
        std::complex<double> sum;

        for (int i = 0; i < n; ++i)
            sum += (double) b.getSample (1, i) * std::polar (1.0, -2.0 * juce::MathConstants<double>::pi * f * (double) i / sampleRate);

        return 20.0 * std::log10 (std::abs (sum));
    };

    EXPECT_NEAR (magnitudeDb (1000.0), 12.0, 0.1);
    // The 1 kHz band still has a slight effect an octave below, hence the wider tolerance.
    EXPECT_NEAR (magnitudeDb (500.0), 0.0, 0.2) << "the 0 dB band leaves its harmonic alone";
    EXPECT_NEAR (magnitudeDb (5000.0), 0.0, 0.2);
}

//==============================================================================
TEST_F (HarmonicFilterTest, NumFilterBandsSelectsTheCountAndNotesLimitIt)
{
    struct Case
    {
        int note;
        int expectedActive;
    };

    // The attribute is a selector and not the count itself: 5 chooses 16 bands and 3 chooses 4,
    // which fits 2^(value - 1).
    set (poly, HarmonicFilter::NumFilterBands, 5.0f);
    EXPECT_EQ (poly.getAttribute (HarmonicFilter::NumFilterBands), 5.0f);
    EXPECT_EQ (poly.getSliderPackData (HarmonicFilter::LeftPack)->getNumSliders(), 16);

    // 17640 / 220 leaves room for 80 harmonics, so all 16 bands run; 17640 / 1975.5 is 8.93 and
    // rounds to 9.
    for (const auto& c : { Case { 57, 16 }, Case { 95, 9 } }) // 220 Hz, 1975.5 Hz
    {
        poly.startVoice (0, makeNoteOn (c.note));
        EXPECT_EQ (poly.getBank (0).getNumActiveBands(), c.expectedActive) << c.note;
    }

    set (poly, HarmonicFilter::NumFilterBands, 3.0f);
    EXPECT_EQ (poly.getSliderPackData (HarmonicFilter::MixPack)->getNumSliders(), 4);
    // The smaller count is checked on a voice started after the change, since the active bands are
    // worked out when a note starts.
    poly.startVoice (1, makeNoteOn (57));
    EXPECT_EQ (poly.getBank (1).getNumActiveBands(), 4);
}

TEST_F (HarmonicFilterTest, CrossfadeBlendsTheLeftAndRightPacks)
{
    // The casts give both effects one common type, as the list could not otherwise hold pointers
    // to two classes.
    for (Processor* p : { (Processor*) &poly, (Processor*) &mono })
    {
        auto* fx = dynamic_cast<BaseHarmonicFilter*> (p);
        set (*p, HarmonicFilter::NumFilterBands, 3.0f); // 4 bands
        fillPack (*fx->getSliderPackData (HarmonicFilter::LeftPack), 12.0f);
        fillPack (*fx->getSliderPackData (HarmonicFilter::RightPack), -6.0f);

        struct Case
        {
            float crossfade, expectedDb;
        };

        // The blend is linear in decibels: halfway between 12 and -6 lies 3 dB. Averaging the gain
        // factors 3.98 and 0.50 would give about 7 dB instead.
        for (const auto& c : { Case { 0.0f, 12.0f }, Case { 1.0f, -6.0f }, Case { 0.5f, 3.0f } })
        {
            set (*p, HarmonicFilter::Crossfade, c.crossfade);

            HarmonicBandBank* bank;

            if (p == &poly)
            {
                poly.startVoice (0, makeNoteOn (57));
                bank = &poly.getBank (0);
            }
            else
            {
                mono.startMonophonicVoice (makeNoteOn (57));
                bank = &mono.getBank();
            }

            auto b = makeNoise (2, 256);
            // The gains are checked after a rendered block, with the crossfade set and the note
            // started before it.
            renderBlock (*dynamic_cast<EffectProcessor*> (p), b);
            EXPECT_TRUE (allSamplesFiniteAndNormal (b));

            for (int i = 0; i < 4; ++i)
            {
                EXPECT_FLOAT_EQ (bank->getBand (i).gainDb, c.expectedDb) << p->getId() << " crossfade " << c.crossfade << " band " << i;
                // The effect itself fills the mix pack; the test writes only to the left and right
                // ones.
                EXPECT_FLOAT_EQ (fx->getSliderPackData (HarmonicFilter::MixPack)->getValue (i), c.expectedDb) << "the mix pack shows the blend";
            }

            // Compared byte for byte: filtering each channel on its own would let differences
            // between the two inputs through.
            EXPECT_EQ (0, std::memcmp (b.getReadPointer (0), b.getReadPointer (1), sizeof (float) * 256)) << "one channel filtered, the other a copy";
        }
    }
}

TEST_F (HarmonicFilterTest, TransposeWrapsAsASignedByteAndQWaitsForTheNextNote)
{
    struct Case
    {
        float semitones;
        int eventTranspose;
        int expectedSemitones;
    };

    // The attribute and the event's transpose are added and then kept as a signed byte. 120 + 10 =
    // 130 becomes 130 - 256 = -126, so note 69 ends up at about 0.3 Hz and not far above the
    // audible range.
    const Case cases[] = {
        { 0.0f, 0, 0 },
        { 12.0f, 0, 12 },
        { 120.0f, 10, -126 }, // 130 wraps
        { -5.0f, 3, -2 },
    };

    for (const auto& c : cases)
    {
        set (mono, HarmonicFilter::SemiToneTranspose, c.semitones);
        mono.startMonophonicVoice (makeNoteOn (69, c.eventTranspose));
        EXPECT_NEAR (mono.getBank().getBaseFrequency(), 440.0 * std::pow (2.0, c.expectedSemitones / 12.0), 1.0e-6) << c.semitones;
    }

    set (mono, HarmonicFilter::QFactor, 3.0f);
    // The bank still has the default of 12 that the notes above were started with.
    EXPECT_EQ (mono.getBank().getQ(), 12.0) << "a Q change is heard only from the next note";
    mono.startMonophonicVoice (makeNoteOn (60));
    EXPECT_EQ (mono.getBank().getQ(), 3.0);
}

TEST_F (HarmonicFilterTest, StateKeepsItsOwnSpellingOfTheTranspose)
{
    set (poly, HarmonicFilter::NumFilterBands, 2.0f);
    set (poly, HarmonicFilter::QFactor, 6.0f);
    set (poly, HarmonicFilter::SemiToneTranspose, -7.0f);
    set (poly, HarmonicFilter::Crossfade, 0.25f);
    fillPack (*poly.getSliderPackData (HarmonicFilter::LeftPack), 3.0f);

    // The parameter id and the key in the state differ in one capital letter. Making them agree
    // would either rename the parameter or lose the transpose of existing states.
    EXPECT_EQ (poly.getParameterId (HarmonicFilter::SemiToneTranspose).toString(), "SemiToneTranspose");

    const auto tree = poly.exportAsValueTree();
    EXPECT_EQ ((double) tree["SemitoneTranspose"], -7.0);
    EXPECT_FALSE (tree.hasProperty ("SemiToneTranspose"));
    EXPECT_EQ ((double) tree["NumFilterBands"], 2.0);
    EXPECT_EQ ((double) tree["CrossfadeValue"], 0.25);

    HarmonicFilter restored (&mc, "restored", 4);
    // Filled with a value that appears nowhere in the tree, so it can only be found later if the
    // restore left it alone.
    fillPack (*restored.getSliderPackData (HarmonicFilter::RightPack), 9.0f);
    // Copied because removing a property through a second handle would change the shared tree
    // itself.
    auto withoutRight = tree.createCopy();
    withoutRight.removeProperty ("RightSliderPackData", nullptr);
    restored.restoreFromValueTree (withoutRight);

    for (int index = 0; index < HarmonicFilter::numAttributes; ++index)
        EXPECT_EQ (restored.getAttribute (index), poly.getAttribute (index)) << index;

    EXPECT_EQ (restored.getSliderPackData (HarmonicFilter::LeftPack)->getValue (1), 3.0f);
    // Unlike a missing value in some other effects' states, a missing pack is not reset. The 9
    // also survives the change of the band count that comes with the restore.
    EXPECT_EQ (restored.getSliderPackData (HarmonicFilter::RightPack)->getValue (0), 9.0f) << "a missing pack keeps its values";
}

TEST_F (HarmonicFilterTest, ABandIndexOutsideTheRangeLeavesOneBandAndNoSliders)
{
    set (mono, HarmonicFilter::NumFilterBands, 3.0f);
    fillPack (*mono.getSliderPackData (HarmonicFilter::LeftPack), 6.0f);
    // With the crossfade at 0 the left pack alone counts, so the first render puts 6 dB into the
    // bands.
    set (mono, HarmonicFilter::Crossfade, 0.0f);
    mono.startMonophonicVoice (makeNoteOn (60));
    auto b = makeNoise (2, 512);
    renderBlock (mono, b);

    // 7 is outside the selector's range and empties all the packs, so from here on there is no
    // slider to take a gain from.
    set (mono, HarmonicFilter::NumFilterBands, 7.0f);

    for (int i = 0; i < HarmonicFilter::numPacks; ++i)
        EXPECT_EQ (mono.getSliderPackData (i)->getNumSliders(), 0);

    mono.startMonophonicVoice (makeNoteOn (60));
    b = makeNoise (2, 512);
    renderBlock (mono, b);

    EXPECT_EQ (mono.getBank().getNumActiveBands(), 1);
    // The 6 dB comes from the first render, so that render has to happen before the packs are
    // emptied.
    EXPECT_EQ (mono.getBank().getBand (0).gainDb, 6.0f) << "the band keeps its last gain";
    EXPECT_TRUE (allSamplesFiniteAndNormal (b));
    // The packs are numbered from 0 to 2, and any code asking for another index has to expect
    // null.
    EXPECT_EQ (mono.getSliderPackData (3), nullptr);
}

//==============================================================================
namespace
{
struct HarmonicKind
{
    // Also written as the Type of the bare tree below, so it has to be the effect's real type name
    // and not just a label for messages.
    const char* name;
    std::function<std::unique_ptr<EffectProcessor> (MainController*)> create;
};

const HarmonicKind harmonicKinds[] = {
    { "HarmonicFilter", [] (MainController* mc) { return std::make_unique<HarmonicFilter> (mc, "harmonic", 4); } },
    { "HarmonicFilterMono", [] (MainController* mc) { return std::make_unique<HarmonicMonophonicFilter> (mc, "mono"); } },
};

/** A note on the effect's voice 0 (or its single voice). */
void startNote (EffectProcessor& fx, int note)
{
    // The two kinds start notes through different base classes, so the type is found out at run
    // time. An effect of neither kind would get no note and no warning.
    if (auto* voice = dynamic_cast<VoiceEffectProcessor*> (&fx))
        voice->startVoice (0, makeNoteOn (note));
    else if (auto* mono = dynamic_cast<MonophonicEffectProcessor*> (&fx))
        mono->startMonophonicVoice (makeNoteOn (note));
}

/** Full, non-zero gains on both packs so every band filters. */
void drawGains (EffectProcessor& fx)
{
    auto* packs = dynamic_cast<BaseHarmonicFilter*> (&fx);
    // Comes first because it resizes the packs to 16 sliders, and filling reaches only the sliders
    // that exist.
    fx.setAttribute (HarmonicFilter::NumFilterBands, 5.0f, juce::dontSendNotification);
    fillPack (*packs->getSliderPackData (HarmonicFilter::LeftPack), 24.0f);
    fillPack (*packs->getSliderPackData (HarmonicFilter::RightPack), -24.0f);
}
} // namespace

TEST (HarmonicFilters, HostileAttributeValuesNeverReachTheAudio)
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;

    // Besides NaN and the infinities the list has a subnormal number, and finite values far too
    // large to be converted to a small integer or used as an exponent.
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e-40f, 1.0e9f, -1.0e9f };

    for (const auto& kind : harmonicKinds)
    {
        for (const float value : hostile)
        {
            // Built anew for each value, so damage done by one cannot hide or cause a failure with
            // the next.
            auto fx = kind.create (&mc);
            fx->prepareToPlay (44100.0, 512);
            drawGains (*fx);

            // Goes one index past either end, so attributes that do not exist are written as well.
            // The band count is left out to keep all 16 bands running while the other values are
            // tried.
            for (int index = -1; index < fx->getNumAttributes() + 1; ++index)
                if (index != HarmonicFilter::NumFilterBands)
                    fx->setAttribute (index, value, juce::dontSendNotification);

            // Started after the attributes are set, because the Q and the transpose only reach the
            // bank with a note.
            startNote (*fx, 60);
            auto b = makeNoise (2, 512 * 8);
            renderInBlocks (*fx, b, 512);
            EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << kind.name << " " << value;

            // The band count is tried last, since a bad one empties the packs and would weaken the
            // check above. The buffer still holds the first output, which goes through the filter
            // once more.
            fx->setAttribute (HarmonicFilter::NumFilterBands, value, juce::dontSendNotification);
            startNote (*fx, 60);
            renderInBlocks (*fx, b, 512);
            EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << kind.name << " bands " << value;
        }

        auto fx = kind.create (&mc);
        juce::ValueTree bare ("Processor");
        bare.setProperty ("Type", kind.name, nullptr);
        fx->restoreFromValueTree (bare);
        // Prepared after the restore and at another rate than above, so the bank has to work with
        // values that came only from fallbacks.
        fx->prepareToPlay (48000.0, 256);
        startNote (*fx, 60);

        auto b = makeNoise (2, 256 * 4);
        renderInBlocks (*fx, b, 256);
        EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << kind.name << " restored from a bare tree";
    }
}

class HarmonicFilterRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (HarmonicFilterRender, RenderingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
    const auto setup = GetParam();

    for (const auto& kind : harmonicKinds)
    {
        auto fx = kind.create (&mc);
        // Has to stay ahead of the guard: it resizes the slider packs, which is not part of
        // rendering.
        drawGains (*fx);
        fx->prepareToPlay (setup.sampleRate, setup.blockSize);
        auto b = makeNoise (2, setup.blockSize);

        {
            // Counts from here to the end of the inner block. The effect and the buffer are
            // created before it, so only note starts, attribute changes, rendering and message
            // handling are measured.
            AllocationGuard guard;

            for (int block = 0; block < 8; ++block)
            {
                // Starts notes 48 and 52, at blocks 0 and 4, so a note start has to do without
                // allocations too, also while an earlier note is sounding.
                if (block % 4 == 0)
                    startNote (*fx, 48 + block);

                // Changes from another thread arrive between blocks.
                fx->setAttribute (HarmonicFilter::Crossfade, 0.125f * (float) block, juce::dontSendNotification);
                renderBlock (*fx, b);
                // Inside the guard on purpose: handling the messages that a crossfade change may
                // leave behind must not allocate either.
                dispatchPendingMessages();
            }

            EXPECT_EQ (guard.getNumAllocations(), 0) << kind.name;
            EXPECT_EQ (guard.getNumLockWaits(), 0) << kind.name;
        }

        // The same buffer has gone through the filter eight times by now, so a fault in any block
        // would still show here.
        EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << kind.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Setups, HarmonicFilterRender, ::testing::ValuesIn (renderSetups()), RenderSetupName());

TEST (HarmonicFilters, AttributesAndPacksSetWhileRenderingStayConsistent)
{
    // The message thread moves every control and redraws the packs while the audio thread renders.
    TestMainController mc;
    // Applies to this thread alone, which is the one that renders; the control thread keeps its
    // own floating-point mode.
    juce::ScopedNoDenormals noDenormals;
    HarmonicFilter poly (&mc, "poly", 4);
    HarmonicMonophonicFilter mono (&mc, "mono");
    poly.prepareToPlay (44100.0, 256);
    mono.prepareToPlay (44100.0, 256);
    std::atomic<bool> running { true };

    std::thread controls ([&] {
        for (int i = 0; running.load(); ++i)
        {
            for (Processor* p : { (Processor*) &poly, (Processor*) &mono })
            {
                // Cycles through the valid selectors 1 to 5, so the packs keep changing size while
                // the other thread may be reading them.
                p->setAttribute (HarmonicFilter::NumFilterBands, (float) (1 + i % 5), juce::dontSendNotification);
                p->setAttribute (HarmonicFilter::QFactor, (float) (1 + i % 20), juce::dontSendNotification);
                p->setAttribute (HarmonicFilter::Crossfade, (float) (i % 11) / 10.0f, juce::dontSendNotification);
                p->setAttribute (HarmonicFilter::SemiToneTranspose, (float) (i % 25 - 12), juce::dontSendNotification);
                // Runs after the resize in the same pass, so it fills the new number of sliders,
                // with values from -24 to 24 dB.
                fillPack (*dynamic_cast<BaseHarmonicFilter*> (p)->getSliderPackData (HarmonicFilter::LeftPack), (float) (i % 49 - 24));
            }

            std::this_thread::yield();
        }
    });

    bool finite = true;

    for (int block = 0; block < 400; ++block)
    {
        if (block % 16 == 0)
        {
            // Every sixteenth block starts a note between 40 and 72, which makes the voices pick
            // up whatever band count, Q and transpose the other thread has just set.
            poly.startVoice (block % 4, makeNoteOn (40 + block % 40));
            mono.startMonophonicVoice (makeNoteOn (40 + block % 40));
        }

        auto b = makeNoise (2, 256, block);
        renderBlock (poly, b);
        // Filters what the polyphonic effect has already processed, so the one check below covers
        // both.
        renderBlock (mono, b);
        // Gathers the result instead of asserting in the loop. An assertion that left the test
        // early would destroy a thread that has not been joined, which ends the whole program.
        finite = finite && allSamplesFiniteAndNormal (b);
    }

    running = false;
    // The thread uses both effects by reference, so it has to finish before they are destroyed at
    // the end of the test.
    controls.join();
    EXPECT_TRUE (finite);
}
