#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "core/effects/MonophonicEffectProcessor.h"
#include "core/effects/VoiceEffectProcessor.h"
#include "core/factories/ModuleRegistry.h"
#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/MessageThread.h"
#include "support/RenderSetups.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace velmora::test
{

// Rendering of effects in tests as their chains render them, with reproducible noise, and the
// checks every family of effects runs: hostile attribute values, allocation-free rendering at
// every host setup, and controls moved by another thread while the audio thread renders.

/** Different noise on every channel, the same for every call with the same seed. */
inline juce::AudioSampleBuffer makeNoise (int numChannels, int numSamples, int seed = 1)
{
    return makeWhiteNoise (numChannels, numSamples, seed);
}

/** One block through an effect as its chain renders it: master effects compute their
    modulation and then process the routed pair; voice effects process voice 0 and then the
    summed output; monophonic effects process the summed output. */
inline void renderBlock (tovel::EffectProcessor& fx, juce::AudioSampleBuffer& b)
{
    const int n = b.getNumSamples();

    if (auto* master = dynamic_cast<tovel::MasterEffectProcessor*> (&fx))
    {
        master->renderNextBlock (b, 0, n);
        master->renderWholeBuffer (b);
    }
    else if (auto* voice = dynamic_cast<tovel::VoiceEffectProcessor*> (&fx))
    {
        voice->preVoiceRendering (0, n);
        voice->renderVoice (0, b, 0, n);
        voice->renderNextBlock (b, 0, n);
    }
    else if (auto* mono = dynamic_cast<tovel::MonophonicEffectProcessor*> (&fx))
    {
        mono->renderNextBlock (b, 0, n);
    }
}

/** Renders the whole buffer in blocks of blockSize. */
inline void renderInBlocks (tovel::EffectProcessor& fx, juce::AudioSampleBuffer& b, int blockSize)
{
    for (int start = 0; start < b.getNumSamples(); start += blockSize)
    {
        const int n = juce::jmin (blockSize, b.getNumSamples() - start);
        float* channels[16] {};

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            channels[ch] = b.getWritePointer (ch, start);

        juce::AudioSampleBuffer view (channels, b.getNumChannels(), n);
        renderBlock (fx, view);
    }
}

//==============================================================================
/** An effect the shared checks run over: its type name, how to make one and, where some of its
    stages only run when set up, how to set it up (before it is prepared). */
struct EffectKind
{
    juce::String name;
    std::function<std::unique_ptr<tovel::EffectProcessor> (tovel::MainController*)> create;
    std::function<void (tovel::EffectProcessor&, tovel::MainController&)> engage {};
};

/** A registered effect type, made through the module registry as an effect chain makes it
    (polyphonic effects with numVoices voices). The type must be registered. */
inline EffectKind effectOfType (const juce::Identifier& type, int numVoices = 4)
{
    return { type.toString(), [type, numVoices] (tovel::MainController* mc) {
                tovel::ModuleRegistry::Arguments args;
                args.mc = mc;
                args.id = type.toString();
                args.numVoices = numVoices;
                auto* p = tovel::ModuleRegistry::create (tovel::ModuleRegistry::Family::Effect, type, args);
                auto* fx = dynamic_cast<tovel::EffectProcessor*> (p);

                if (fx == nullptr)
                    delete p;

                return std::unique_ptr<tovel::EffectProcessor> (fx);
            } };
}

/** A new effect of that kind, set up and prepared at the rate and block size. */
inline std::unique_ptr<tovel::EffectProcessor> makePreparedEffect (const EffectKind& kind, tovel::MainController& mc,
                                                                   double sampleRate, int blockSize)
{
    auto fx = kind.create (&mc);

    if (fx == nullptr)
        return fx;

    if (kind.engage)
        kind.engage (*fx, mc);

    fx->prepareToPlay (sampleRate, blockSize);
    return fx;
}

//==============================================================================
/** What a render puts in. */
enum class TestSignal
{
    silence,
    noise, // white noise at 0 dBFS
    sine   // a 1 kHz sine at 0 dBFS
};

inline juce::AudioSampleBuffer makeSignal (TestSignal signal, int numChannels, int numSamples, double sampleRate, int seed = 1)
{
    if (signal == TestSignal::noise)
        return makeNoise (numChannels, numSamples, seed);

    juce::AudioSampleBuffer b (numChannels, numSamples);
    b.clear();

    if (signal == TestSignal::sine)
        for (int ch = 0; ch < numChannels; ++ch)
            for (int i = 0; i < numSamples; ++i)
                b.setSample (ch, i, (float) std::sin (juce::MathConstants<double>::twoPi * 1000.0 * (double) i / sampleRate));

    return b;
}

/** The output of a render: the highest absolute sample, the RMS over every channel and whether
    every sample was finite and normal (where the first one that was not is, otherwise). */
struct RenderLevels
{
    float peak = 0.0f;
    float rms = 0.0f;
    bool finite = true;
    juce::String firstFault;
};

inline RenderLevels measureLevels (const juce::AudioSampleBuffer& b)
{
    RenderLevels levels;
    double sumOfSquares = 0.0;

    for (int ch = 0; ch < b.getNumChannels(); ++ch)
    {
        const float* data = b.getReadPointer (ch);

        for (int i = 0; i < b.getNumSamples(); ++i)
        {
            const float x = data[i];

            if (! std::isfinite (x) || (x != 0.0f && std::abs (x) < std::numeric_limits<float>::min()))
            {
                if (levels.finite)
                    levels.firstFault = "channel " + juce::String (ch) + ", sample " + juce::String (i) + ": " + juce::String (x);

                levels.finite = false;
                continue;
            }

            levels.peak = juce::jmax (levels.peak, std::abs (x));
            sumOfSquares += (double) x * (double) x;
        }
    }

    const auto count = (double) b.getNumChannels() * (double) b.getNumSamples();
    levels.rms = count > 0.0 ? (float) std::sqrt (sumOfSquares / count) : 0.0f;
    return levels;
}

/** Renders numSamples of the signal in stereo through a prepared effect, in blocks of blockSize
    (the last one shorter), and measures the output. */
inline RenderLevels renderAndMeasure (tovel::EffectProcessor& fx, TestSignal signal, int numSamples, int blockSize, double sampleRate)
{
    juce::ScopedNoDenormals noDenormals;
    auto b = makeSignal (signal, 2, numSamples, sampleRate);
    renderInBlocks (fx, b, blockSize);
    return measureLevels (b);
}

//==============================================================================
/** Attribute values from broken presets, scripts and hosts. */
inline const std::vector<float>& hostileAttributeValues()
{
    static const std::vector<float> values { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                             -std::numeric_limits<float>::infinity(), 1.0e-40f, 1.0e9f, -1.0e9f, 0.0f };
    return values;
}

/** For every kind and hostile value: every attribute (and the indices just outside the range)
    set to the value, then noise rendered; the output stays finite and normal, and every
    attribute reads finite unless NaN was put in. Then a tree from an old or broken preset,
    nothing but the type (with and without an id), restored and rendered. */
inline void expectHostileAttributesNeverReachTheAudio (const std::vector<EffectKind>& kinds, tovel::MainController& mc)
{
    constexpr int blockSize = 512;

    for (const auto& kind : kinds)
    {
        for (const float value : hostileAttributeValues())
        {
            auto fx = makePreparedEffect (kind, mc, 44100.0, blockSize);
            ASSERT_NE (fx, nullptr) << kind.name;

            for (int index = -1; index <= fx->getNumAttributes(); ++index)
                fx->setAttribute (index, value, juce::dontSendNotification);

            const auto levels = renderAndMeasure (*fx, TestSignal::noise, blockSize * 16, blockSize, 44100.0);
            EXPECT_TRUE (levels.finite) << kind.name << " " << value << ": " << levels.firstFault;

            for (int index = 0; index < fx->getNumAttributes(); ++index)
                EXPECT_TRUE (std::isfinite (fx->getAttribute (index)) || value != value) << kind.name << " " << index << " " << value;
        }

        for (const bool withId : { true, false })
        {
            auto fx = kind.create (&mc);

            if (kind.engage)
                kind.engage (*fx, mc);

            juce::ValueTree bare ("Processor");
            bare.setProperty ("Type", kind.name, nullptr);

            if (withId)
                bare.setProperty ("ID", "bare", nullptr);

            fx->restoreFromValueTree (bare);
            fx->prepareToPlay (48000.0, 256);

            const auto levels = renderAndMeasure (*fx, TestSignal::noise, 256 * 8, 256, 48000.0);
            EXPECT_TRUE (levels.finite) << kind.name << " restored from a bare tree" << (withId ? "" : " without an id") << ": " << levels.firstFault;
        }
    }
}

/** Eight blocks of noise through each kind, prepared at the setup, under the allocation guard
    (no allocation, no lock wait), with the message loop run between blocks; before each block,
    moveControls (effect, block) changes what another thread would change. */
inline void expectRenderingAllocatesNothing (const std::vector<EffectKind>& kinds, tovel::MainController& mc, const RenderSetup& setup,
                                             const std::function<void (tovel::EffectProcessor&, int)>& moveControls)
{
    juce::ScopedNoDenormals noDenormals;

    for (const auto& kind : kinds)
    {
        auto fx = makePreparedEffect (kind, mc, setup.sampleRate, setup.blockSize);
        ASSERT_NE (fx, nullptr) << kind.name;
        auto b = makeNoise (2, setup.blockSize);

        {
            int64_t allocations = 0, lockWaits = 0;

            for (int block = 0; block < 8; ++block)
            {
                {
                    AllocationGuard guard;
                    moveControls (*fx, block);
                    renderBlock (*fx, b);
                    allocations += guard.getNumAllocations();
                    lockWaits += guard.getNumLockWaits();
                }

                dispatchPendingMessages();
            }

            EXPECT_EQ (allocations, 0) << kind.name;
            EXPECT_EQ (lockWaits, 0) << kind.name;
        }

        EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << kind.name;
    }
}

/** numBlocks blocks of noise (256 samples, a new seed each) through the effects in turn while
    another thread calls moveControls (i) with a rising i, as the message thread moves controls
    during playback; afterBlock runs after every block. Every block's output stays finite. */
inline void expectRenderingStaysFiniteWhileControlsMove (const std::vector<tovel::EffectProcessor*>& effects, int numBlocks,
                                                         const std::function<void (int)>& moveControls,
                                                         const std::function<void()>& afterBlock = {})
{
    juce::ScopedNoDenormals noDenormals;
    std::atomic<bool> running { true };

    std::thread controls ([&] {
        for (int i = 0; running.load(); ++i)
        {
            moveControls (i);
            std::this_thread::yield();
        }
    });

    bool finite = true;

    for (int block = 0; block < numBlocks; ++block)
    {
        auto b = makeNoise (2, 256, block);

        for (auto* fx : effects)
            renderBlock (*fx, b);

        if (afterBlock)
            afterBlock();

        finite = finite && allSamplesFiniteAndNormal (b);
    }

    running = false;
    controls.join();
    EXPECT_TRUE (finite);
}

} // namespace velmora::test
