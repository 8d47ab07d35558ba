/*
 * Checks two waveshaping effects, one for the whole signal and one that shapes each voice. Where
 * exact samples matter, the tests switch off the stages around the shaper and compare the output
 * with a formula; the per-voice tests feed a steady value into a started voice and read the last
 * block. Both effects then go through the same runs with extreme attribute values, bare state
 * trees and counted allocations, by way of their common base class and a cast where a note has to
 * be started. One test changes the oversampling while a second thread renders.
 */
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"
#include "support/TestMainController.h"
#include "tv_modules/effects/PolyshapeFX.h"
#include "tv_modules/effects/ShapeFX.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
const TovelEvent shaperNoteOn (TovelEvent::Type::NoteOn, 1, 60, 100);

struct ShapeFXTest : public ::testing::Test
{
    // Declared before the effect that gets its address, so the controller is still there when the
    // effect is destroyed.
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
    std::unique_ptr<ShapeFX> fx = std::make_unique<ShapeFX> (&mc, "shape");

    void set (int index, float value) { fx->setAttribute (index, value, juce::dontSendNotification); }

    /** The wet path with nothing around the shaper: no filters, no limiter, no compensation. */
    void bareWetPath()
    {
        // For tests that predict single samples. Filters would change phase and level, the limiter
        // adds a sample of delay and autogain scales the result. Both callers do this before
        // prepareToPlay(), so the settings are in place for the first block.
        set (ShapeFX::BypassFilters, 1.0f);
        set (ShapeFX::LimitInput, 0.0f);
        set (ShapeFX::Autogain, 0.0f);
    }
};

struct PolyshapeTest : public ::testing::Test
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
    std::unique_ptr<PolyshapeFX> fx = std::make_unique<PolyshapeFX> (&mc, "polyshape", 4);

    void set (int index, float value) { fx->setAttribute (index, value, juce::dontSendNotification); }

    /** Voice 0 of a steady input, block after block. */
    juce::AudioSampleBuffer renderVoice (float value, int numBlocks, int blockSize = 256)
    {
        juce::AudioSampleBuffer b (2, blockSize);

        for (int block = 0; block < numBlocks; ++block)
        {
            // Rendering works in place, so the input is written anew for each block; otherwise the
            // output of one block would be shaped again in the next. The state of the voice
            // carries on from block to block, and only the last block is returned. The caller has
            // to start voice 0 first.
            for (int ch = 0; ch < 2; ++ch)
                juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, blockSize);

            fx->preVoiceRendering (0, blockSize);
            fx->renderVoice (0, b, 0, blockSize);
        }

        return b;
    }
};
} // namespace

//==============================================================================
TEST_F (ShapeFXTest, ModeAndOversamplingStayInsideTheirTables)
{
    struct ModeCase
    {
        float value;
        int mode;
    };

    // The cases share one effect and run in order. Negative values go to mode 0, and values from
    // 34 up go to 1. A fraction is cut off, so 33.9 gives 33, and the NaN after it changes
    // nothing, which is why it expects 33 as well.
    for (const auto& c : { ModeCase { 3.0f, 3 }, ModeCase { 34.0f, 1 }, ModeCase { 35.0f, 1 }, ModeCase { -1.0f, 0 }, ModeCase { 36.0f, 1 }, ModeCase { 1000.0f, 1 }, ModeCase { 33.9f, 33 }, ModeCase { std::numeric_limits<float>::quiet_NaN(), 33 } })
    {
        set (ShapeFX::Mode, c.value);
        EXPECT_EQ (fx->getAttribute (ShapeFX::Mode), (float) c.mode) << c.value;
    }

    fx->prepareToPlay (44100.0, 512);

    struct FactorCase
    {
        float value;
        int factor, order;
    };

    // Factors without an oversampler order are refused and keep the previous one.
    for (const auto& c : { FactorCase { 2.0f, 2, 1 }, FactorCase { 3.0f, 2, 1 }, FactorCase { 32.0f, 2, 1 }, FactorCase { -4.0f, 2, 1 }, FactorCase { 16.0f, 16, 4 }, FactorCase { 0.0f, 0, 0 }, FactorCase { 1.0f, 1, 0 }, FactorCase { 4.0f, 4, 2 } })
    {
        // The order is the base-2 logarithm of the factor: 2, 4 and 16 give 1, 2 and 4. The
        // refused 3, 32 and -4 follow the accepted 2, so they must still read 2 with order 1.
        // Factor 0 reads back as 0 but has order 0, the same as factor 1.
        set (ShapeFX::Oversampling, c.value);
        EXPECT_EQ (fx->getAttribute (ShapeFX::Oversampling), (float) c.factor) << c.value;
        EXPECT_EQ (fx->getOversamplingOrder(), c.order) << c.value;
    }

    EXPECT_EQ (fx->getShaperName (3), "Tanh");
    EXPECT_EQ (fx->getShaperName (20), "unused");
    EXPECT_EQ (fx->getShaperName (32), "Curve");
}

TEST_F (ShapeFXTest, LinearAutogainIsTheInverseGain)
{
    set (ShapeFX::Mode, (float) ShapeFX::Linear);

    // Relies on autogain being on in a new effect. A gain of 6 dB is a factor of about 1.995, so
    // the compensation must be about 0.501 and the product of the two is 1.
    for (const float db : { -24.0f, -6.0f, 0.0f, 6.0f, 18.0f })
    {
        set (ShapeFX::Gain, db);
        EXPECT_NEAR (fx->getAutogainFactor(), 1.0f / juce::Decibels::decibelsToGain (db), 1.0e-5f) << db;
    }

    set (ShapeFX::Autogain, 0.0f);
    EXPECT_EQ (fx->getAutogainFactor(), 1.0f);

    set (ShapeFX::Autogain, 1.0f);
    // decibelsToGain() returns 0 at -100 dB with its default floor, and the inverse of that would
    // be infinite. The factor has to be 0 here instead.
    set (ShapeFX::Gain, -100.0f);
    EXPECT_EQ (fx->getAutogainFactor(), 0.0f) << "a silent shaper mutes the wet signal";
}

TEST_F (ShapeFXTest, ReduceQuantisesAsItsFormulaSays)
{
    bareWetPath();
    set (ShapeFX::Reduce, 8.0f);
    fx->prepareToPlay (44100.0, 512);

    const auto input = makeWhiteNoise (2, 512 * 4, 3, 0.9f);
    auto b = input;
    renderInBlocks (*fx, b, 512);

    // The reduce ramp rests at the autogain factor, 1 with autogain off.
    const float a = 256.0f, q = 1.0f / 256.0f, c = 1.0f;

    // A Reduce of 8 gives 2^8 = 256 steps per unit. An input of 0.1 becomes 25.6, is raised to 26
    // and lands at 26/256 - 1/512, about 0.0996. Taking off half a step centres the error, which
    // stays within 1/512, but an input of 0 comes out as -1/512.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < b.getNumSamples(); ++i)
            ASSERT_NEAR (b.getSample (ch, i), (std::ceil (c * input.getSample (ch, i) * a) * q - 0.5f * q) / c, 1.0e-6f) << ch << " " << i;

    // Reduce 0 leaves the linear wet path alone.
    set (ShapeFX::Reduce, 0.0f);
    // The first render overwrote b, so the raw input is put back. The effect is not prepared
    // again, so the new Reduce value has to take hold while it runs.
    b = input;
    renderInBlocks (*fx, b, 512);
    EXPECT_TRUE (buffersNear (input, b, 1.0e-6f));
}

TEST_F (ShapeFXTest, InputLimiterDelaysTheWetPathByOneSample)
{
    bareWetPath();
    set (ShapeFX::LimitInput, 1.0f);
    fx->prepareToPlay (44100.0, 256);

    // Below the limiter's -0.5 dB the impulse passes unchanged, one look-ahead sample late.
    juce::AudioSampleBuffer b (2, 256);
    // A new buffer holds undefined samples, so it is cleared before the impulses go in. Their
    // opposite signs would reveal swapped channels.
    b.clear();
    b.setSample (0, 10, 0.5f);
    b.setSample (1, 10, -0.5f);
    renderBlock (*fx, b);

    // The dry signal would show up at sample 10. An exact 0 there, with the peak at 11, shows both
    // the delay and that the output is fully wet.
    EXPECT_EQ (b.getSample (0, 10), 0.0f);
    EXPECT_NEAR (b.getSample (0, 11), 0.5f, 1.0e-6f);
    EXPECT_NEAR (b.getSample (1, 11), -0.5f, 1.0e-6f);
}

TEST_F (ShapeFXTest, MixZeroIsTheDryInputDelayedByTheOversamplingLatency)
{
    set (ShapeFX::Mix, 0.0f);
    // Tanh bends the samples, so any wet signal that leaked into the output would break the exact
    // comparison below. A linear curve could hide it.
    set (ShapeFX::Mode, (float) ShapeFX::Tanh);

    for (const int factor : { 1, 2, 4, 0 })
    {
        set (ShapeFX::Oversampling, (float) factor);
        // Prepared again after each change of the factor, before the latency is read. Only factors
        // above 1 may report a latency.
        fx->prepareToPlay (44100.0, 256);

        const int latency = fx->getLatencySamples();
        EXPECT_EQ (latency > 0, factor > 1) << factor;

        // The delay line crossfades to its new time over 1024 samples first.
        auto warmUp = makeWhiteNoise (2, 2048, 1);
        renderInBlocks (*fx, warmUp, 256);

        // Another seed keeps this noise apart from the warm-up, whose end fills the first samples
        // of the output. The comparison therefore starts at the latency, and from there sample i
        // must equal input sample i - latency exactly, as a delay by whole samples allows.
        const auto input = makeWhiteNoise (2, 2048, 2);
        auto b = input;
        renderInBlocks (*fx, b, 256);

        for (int ch = 0; ch < 2; ++ch)
            for (int i = latency; i < b.getNumSamples(); ++i)
                ASSERT_EQ (b.getSample (ch, i), input.getSample (ch, i - latency)) << "factor " << factor << " sample " << i;
    }
}

TEST_F (ShapeFXTest, DisplayDrawsTheCurveOverTheGainRamp)
{
    set (ShapeFX::Gain, 0.0f);
    set (ShapeFX::Mode, (float) ShapeFX::Tanh);

    // The mode change posts a refresh on the pooled road; the message loop delivers it.
    auto* mm = juce::MessageManager::getInstance();

    // The first point of the finished curve is tanh(-1), about -0.762, so a 0 there means that the
    // refresh has not arrived. The wait stops after 50 turns of 10 ms, so a refresh that does not
    // come fails the comparison below instead of hanging the test.
    for (int i = 0; i < 50 && fx->getDisplayValues()[0] == 0.0f; ++i)
        mm->runDispatchLoopUntil (10);

    const float* values = nullptr;
    int num = 0;
    float normalise = 0.0f;
    fx->getWaveformTableValues (0, &values, num, normalise);

    ASSERT_EQ (num, 512);
    EXPECT_NEAR (normalise, fx->getAutogainFactor(), 1.0e-6f);

    // Point i stands for the input i * 2 / 512 - 1: point 0 is -1, point 256 is 0 and point 511 is
    // about 0.996, so +1 itself is not drawn. The curve comes unscaled, with the autogain factor
    // handed over beside it.
    for (int i = 0; i < 512; ++i)
        ASSERT_FLOAT_EQ (values[i], std::tanh ((float) i * 2.0f / 512.0f - 1.0f)) << i;
}

TEST_F (ShapeFXTest, CurveTableShapesBySymmetricLookup)
{
    auto& table = *fx->getTable (0);
    EXPECT_EQ (fx->getTable (5), &table) << "every index is the one table";

    auto& shaper = fx->getShaper (ShapeFX::Curve);

    // Inputs beyond the table are limited, so -3 gives -1, and negative inputs mirror the positive
    // ones. The tolerance of 0.002 leaves room for the resolution of a lookup table.
    for (const float x : { 0.0f, 0.25f, -0.5f, 0.999f, 1.0f, -3.0f })
        EXPECT_NEAR (shaper.shapeValue (x), juce::jlimit (-1.0f, 1.0f, x), 2.0e-3f) << "the default graph is the identity over -1..1: " << x;
}

TEST_F (ShapeFXTest, StateRoundTripAndBareTree)
{
    set (ShapeFX::Drive, 7.0f);
    set (ShapeFX::Mode, (float) ShapeFX::Atan);
    set (ShapeFX::BypassFilters, 1.0f);
    set (ShapeFX::Mix, 0.25f);
    const auto tree = fx->exportAsValueTree();

    ShapeFX copy (&mc, "copy");
    copy.restoreFromValueTree (tree);

    for (int i = 0; i < ShapeFX::numAttributes; ++i)
        EXPECT_EQ (copy.getAttribute (i), fx->getAttribute (i)) << fx->getParameterId (i).toString();

    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "ShapeFX", nullptr);
    bare.setProperty ("ID", "bare", nullptr);
    // The copy already holds the restored values, Atan and a mix of 0.25 among them, so the zeros
    // below show that missing properties overwrite old values. LowPass reads 20, because its 0 is
    // raised to the lowest frequency allowed.
    copy.restoreFromValueTree (bare);

    EXPECT_EQ (copy.getAttribute (ShapeFX::Mode), 0.0f);
    EXPECT_EQ (copy.getAttribute (ShapeFX::LowPass), 20.0f);
    EXPECT_EQ (copy.getAttribute (ShapeFX::Mix), 0.0f);
    EXPECT_EQ (copy.getAttribute (ShapeFX::Gain), 0.0f);
    EXPECT_EQ (copy.getAttribute (ShapeFX::Oversampling), 0.0f);
    EXPECT_EQ (copy.getAttribute (ShapeFX::BypassFilters), 0.0f);
}

//==============================================================================
TEST_F (PolyshapeTest, DefaultDriveDoublesBeforeAndCompensatesAfter)
{
    // The default value reported for Drive and the value a new effect starts with are two
    // different numbers. The renders below use the starting value.
    EXPECT_EQ (fx->getDefaultValue (PolyshapeFX::Drive), 1.0f);
    EXPECT_EQ (fx->getAttribute (PolyshapeFX::Drive), 0.0f) << "a new effect starts at 0 dB";

    // Small enough for the listed curves to be almost straight: tanh(0.002) differs from 0.002 by
    // about 3e-9. One expectation, 2 * 0.001 / 1.03162, about 0.00194, can therefore serve the
    // whole list of modes.
    const float x = 1.0e-3f;

    for (const int mode : { 0, 1, 2, 5, 20, 32 })
    {
        set (PolyshapeFX::Mode, (float) mode);
        fx->prepareToPlay (44100.0, 256);
        fx->startVoice (0, shaperNoteOn);
        // Reads from the second block, so whatever settles within the first 256 samples is over by
        // then.
        const auto b = renderVoice (x, 2);
        EXPECT_NEAR (b.getSample (0, 100), 2.0f * x / 1.03162f, 2.0e-3f * x) << "mode " << mode;
    }

    // Sin and TanCos get the plain drive factor (1 at the default) instead.
    set (PolyshapeFX::Mode, (float) ShapeFX::Sin);
    // The voice is started again for the new mode. The expected value is sin(0.001) / 1.03162,
    // about 0.00097, half of what the modes above give. This time the other channel is read.
    fx->startVoice (0, shaperNoteOn);
    EXPECT_NEAR (renderVoice (x, 2).getSample (1, 100), std::sin (x) / 1.03162f, 1.0e-3f * x);
}

TEST_F (PolyshapeTest, DcFilterRunsWithBiasOrTheAsymmetricalCurve)
{
    struct Case
    {
        int mode;
        float bias;
        bool filtered;
    };

    fx->prepareToPlay (44100.0, 256);

    // A bias or an asymmetrical curve adds a constant offset, which the filter has to remove.
    // Linear and Atan are symmetrical about 0 and go without it when the bias is 0. The last row
    // also shows that the filter goes off again after a biased case.
    for (const auto& c : { Case { ShapeFX::AsymetricalCurve, 0.0f, true }, Case { ShapeFX::Linear, 0.0f, false }, Case { ShapeFX::Linear, 0.1f, true }, Case { ShapeFX::Atan, 0.0f, false } })
    {
        set (PolyshapeFX::Mode, (float) c.mode);
        set (PolyshapeFX::Bias, c.bias);
        fx->startVoice (0, shaperNoteOn);

        // A steady input: the 20 Hz high pass takes it away within a second.
        const float last = renderVoice (0.2f, 200).getSample (0, 255);
        // 200 blocks of 256 samples are 51200 samples, about 1.16 s at 44100 Hz. The flag and the
        // level have to agree: with the filter the steady input sinks below 0.001, without it the
        // level stays. A flag that was set without any filtering would be caught here.
        EXPECT_EQ (fx->didRunDcFilter (0), c.filtered) << c.mode << " " << c.bias;
        EXPECT_EQ (std::abs (last) < 1.0e-3f, c.filtered) << c.mode << " " << c.bias << ": " << last;
    }
}

TEST_F (PolyshapeTest, BiasIsNotKeptAndMissingPropertiesReadZero)
{
    set (PolyshapeFX::Bias, 0.3f);
    set (PolyshapeFX::Drive, 6.0f);
    set (PolyshapeFX::Mode, 10.0f);
    set (PolyshapeFX::Oversampling, 1.0f);
    const auto tree = fx->exportAsValueTree();
    EXPECT_FALSE (tree.hasProperty ("Bias"));

    PolyshapeFX copy (&mc, "copy", 4);
    // 0.5 is neither the 0.3 of the saved effect nor 0, so reading it after the restore rules out
    // both a restored and a zeroed bias.
    copy.setAttribute (PolyshapeFX::Bias, 0.5f, juce::dontSendNotification);
    copy.restoreFromValueTree (tree);
    EXPECT_NEAR (copy.getAttribute (PolyshapeFX::Drive), 6.0f, 1.0e-4f);
    EXPECT_EQ (copy.getAttribute (PolyshapeFX::Mode), 10.0f);
    EXPECT_EQ (copy.getAttribute (PolyshapeFX::Oversampling), 1.0f);
    EXPECT_EQ (copy.getAttribute (PolyshapeFX::Bias), 0.5f) << "restore leaves the bias as it was";

    juce::ValueTree bare ("Processor");
    bare.setProperty ("Type", "PolyshapeFX", nullptr);
    bare.setProperty ("ID", "bare", nullptr);
    copy.restoreFromValueTree (bare);
    EXPECT_EQ (copy.getAttribute (PolyshapeFX::Mode), 0.0f);
    EXPECT_EQ (copy.getAttribute (PolyshapeFX::Drive), 0.0f);

    for (const float mode : { -1.0f, 36.0f, 1000.0f })
    {
        // Only the range is checked here, not which mode is chosen: the reading has to lie between
        // 0 and numModes - 1.
        copy.setAttribute (PolyshapeFX::Mode, mode, juce::dontSendNotification);
        EXPECT_TRUE (juce::isPositiveAndBelow ((int) copy.getAttribute (PolyshapeFX::Mode), (int) ShapeFX::numModes)) << mode;
    }
}

//==============================================================================
TEST (ShaperEffects, HostileAttributeValuesNeverReachTheAudio)
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;

    // Besides NaN, infinities, a subnormal and huge numbers, the small values aim at attributes
    // that pick from a table: 3 is a refused oversampling factor, and -1, 36 and 1000 are not kept
    // as modes.
    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e-40f, 1.0e9f, -1.0e9f, -1.0f, 3.0f, 36.0f, 1000.0f };

    for (const float value : hostile)
    {
        for (const int oversampling : { 1, 4 })
        {
            ShapeFX shape (&mc, "shape");
            PolyshapeFX poly (&mc, "poly", 2);
            shape.setAttribute (ShapeFX::Oversampling, (float) oversampling, juce::dontSendNotification);
            // The per-voice effect has a switch instead of a factor, so 4 becomes 1 and 1 becomes
            // 0.
            poly.setAttribute (PolyshapeFX::Oversampling, (float) (oversampling > 1), juce::dontSendNotification);

            for (EffectProcessor* fx : std::initializer_list<EffectProcessor*> { &shape, &poly })
            {
                fx->prepareToPlay (44100.0, 256);

                // Runs after prepareToPlay(), so the values hit a prepared effect, and goes one
                // index past the last attribute. Oversampling is written too; when the value is
                // refused, the setting from above stays, which is why the test runs with both.
                for (int index = 0; index <= fx->getNumAttributes(); ++index)
                    fx->setAttribute (index, value, juce::dontSendNotification);

                // Only the per-voice effect passes this cast. It needs a started voice before the
                // blocks are rendered.
                if (auto* v = dynamic_cast<VoiceEffectProcessor*> (fx))
                    v->startVoice (0, shaperNoteOn);

                auto b = makeNoise (2, 256 * 8);
                renderInBlocks (*fx, b, 256);
                ASSERT_TRUE (allSamplesFiniteAndNormal (b)) << fx->getTypeId().toString() << " " << value;
            }
        }
    }

    for (const char* type : { "ShapeFX", "PolyshapeFX" })
    {
        std::unique_ptr<EffectProcessor> fx;

        if (juce::String (type) == "ShapeFX")
            fx = std::make_unique<ShapeFX> (&mc, "bare");
        else
            fx = std::make_unique<PolyshapeFX> (&mc, "bare", 2);

        juce::ValueTree bare ("Processor");
        bare.setProperty ("Type", type, nullptr);
        bare.setProperty ("ID", "bare", nullptr);
        // Missing properties are applied as 0, so this renders with a set of values quite unlike
        // that of a new effect. Restoring comes before prepareToPlay(), which therefore has to
        // work with them.
        fx->restoreFromValueTree (bare);
        fx->prepareToPlay (48000.0, 256);

        if (auto* v = dynamic_cast<VoiceEffectProcessor*> (fx.get()))
            v->startVoice (0, shaperNoteOn);

        auto b = makeNoise (2, 256 * 8);
        renderInBlocks (*fx, b, 256);
        EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << type << " restored from a bare tree";
    }
}

TEST (ShaperEffects, OversamplerSwapsWhileTheAudioThreadRenders)
{
    TestMainController mc;
    ShapeFX fx (&mc, "shape");
    fx.setAttribute (ShapeFX::Mode, (float) ShapeFX::Tanh, juce::dontSendNotification);
    fx.prepareToPlay (44100.0, 256);

    std::atomic<bool> finished { false };
    std::atomic<bool> allFinite { true };

    std::thread audio ([&] {
        juce::ScopedNoDenormals noDenormals;
        auto b = makeNoise (2, 256);

        while (! finished.load())
        {
            // The block is not filled again, so each pass shapes the result of the one before. Its
            // content can't be predicted, and only finite, normal samples are asked for.
            renderBlock (fx, b);

            // A flag instead of an assertion, so that the loop keeps rendering after a bad block.
            // The main thread reports it after the join.
            if (! allSamplesFiniteAndNormal (b))
                allFinite = false;
        }
    });

    for (int i = 0; i < 200; ++i)
    {
        // The shift runs through 1, 2, 4, 8 and 16, so each step asks for another factor than the
        // step before while the other thread renders. Mode and gain repeat after 36 and 24 steps,
        // which keeps changing the combinations.
        fx.setAttribute (ShapeFX::Oversampling, (float) (1 << (i % 5)), juce::dontSendNotification);
        fx.setAttribute (ShapeFX::Mode, (float) (i % 36), juce::dontSendNotification);
        fx.setAttribute (ShapeFX::Gain, (float) (i % 24), juce::dontSendNotification);
    }

    finished = true;
    audio.join();
    EXPECT_TRUE (allFinite.load());
}

// Carries nothing but the setup, so the test body builds new effects for each sample rate and
// block size.
class ShaperEffectRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (ShaperEffectRender, RenderingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
    const auto setup = GetParam();

    for (const int oversampling : { 1, 2, 16 })
    {
        ShapeFX shape (&mc, "shape");
        PolyshapeFX poly (&mc, "poly", 2);
        shape.setAttribute (ShapeFX::Oversampling, (float) oversampling, juce::dontSendNotification);
        shape.setAttribute (ShapeFX::Reduce, 6.0f, juce::dontSendNotification);
        poly.setAttribute (PolyshapeFX::Oversampling, (float) (oversampling > 1), juce::dontSendNotification);
        poly.setAttribute (PolyshapeFX::Bias, 0.1f, juce::dontSendNotification);

        for (EffectProcessor* fx : std::initializer_list<EffectProcessor*> { &shape, &poly })
        {
            // Preparing the effect and making the noise may allocate, so both happen before the
            // guard. The oversampling was set earlier still, so that prepareToPlay() already knows
            // it.
            fx->prepareToPlay (setup.sampleRate, setup.blockSize);
            auto b = makeNoise (2, setup.blockSize);

            {
                // Lives only inside these inner braces: the counters are read while it exists, and
                // it is gone before the samples are checked and the next effect is prepared.
                AllocationGuard guard;

                if (auto* v = dynamic_cast<VoiceEffectProcessor*> (fx))
                    v->startVoice (0, shaperNoteOn);

                for (int block = 0; block < 8; ++block)
                {
                    // Changes from another thread arrive between blocks.
                    fx->setAttribute (ShapeFX::Mode, (float) (block * 3 % 36), juce::dontSendNotification);
                    renderBlock (*fx, b);
                    dispatchPendingMessages();
                }

                EXPECT_EQ (guard.getNumAllocations(), 0) << fx->getTypeId().toString() << " x" << oversampling;
                EXPECT_EQ (guard.getNumLockWaits(), 0) << fx->getTypeId().toString() << " x" << oversampling;
            }

            EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << fx->getTypeId().toString();
        }
    }
}

INSTANTIATE_TEST_SUITE_P (Setups, ShaperEffectRender, ::testing::ValuesIn (renderSetupsWithUnevenBlock()), RenderSetupName());
