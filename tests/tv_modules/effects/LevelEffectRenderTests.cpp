#include "support/AllocationGuard.h"
#include "support/AudioFixtures.h"
#include "support/EffectRendering.h"
#include "support/RenderSetups.h"
#include "support/TestMainController.h"
#include "support/TestModulators.h"
#include "tv_modules/effects/DynamicsEffect.h"
#include "tv_modules/effects/MdaDegradeEffect.h"
#include "tv_modules/effects/MdaLimiterEffect.h"
#include "tv_modules/effects/SaturatorEffect.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <thread>

// What the saturator, dynamics, limiter and degrade effects share: rendering that allocates
// nothing at every rate and block size, finite output whatever the attributes and state say,
// and attributes that may change while the audio thread renders.

using namespace tovel;
using namespace velmora::test;

namespace
{
struct LevelEffectKind
{
    const char* name;
    std::function<std::unique_ptr<MasterEffectProcessor> (MainController*)> create;

    /** Sets the effect up so that every stage of it runs. */
    std::function<void (MasterEffectProcessor&, TestMainController&)> engage;
};

void setAll (MasterEffectProcessor& fx, std::initializer_list<std::pair<int, float>> values)
{
    for (const auto& [index, value] : values)
        fx.setAttribute (index, value, juce::dontSendNotification);
}

void addModulator (MasterEffectProcessor& fx, TestMainController& mc)
{
    auto* lfo = new TestTimeVariantModulator (&mc, "lfo", Modulation::GainMode);
    lfo->valueAt = [] (int index) { return 0.5f + 0.5f * (float) (index % 5) / 4.0f; };
    fx.getModulationChains().getChain (0)->getHandler()->add (lfo, nullptr);
}

const LevelEffectKind levelEffectKinds[] = {
    { "Saturator", [] (MainController* mc) { return std::make_unique<SaturatorEffect> (mc, "saturator"); },
      [] (MasterEffectProcessor& fx, TestMainController& mc) {
          setAll (fx, { { SaturatorEffect::Saturation, 0.7f }, { SaturatorEffect::WetAmount, 0.8f }, { SaturatorEffect::PreGain, 6.0f } });
          addModulator (fx, mc);
      } },
    { "Dynamics", [] (MainController* mc) { return std::make_unique<DynamicsEffect> (mc, "dynamics"); },
      [] (MasterEffectProcessor& fx, TestMainController&) {
          setAll (fx, { { DynamicsEffect::GateEnabled, 1.0f }, { DynamicsEffect::GateThreshold, -60.0f }, { DynamicsEffect::CompressorEnabled, 1.0f }, { DynamicsEffect::CompressorThreshold, -20.0f }, { DynamicsEffect::CompressorRatio, 4.0f }, { DynamicsEffect::CompressorMakeup, 1.0f }, { DynamicsEffect::LimiterEnabled, 1.0f }, { DynamicsEffect::LimiterThreshold, -6.0f }, { DynamicsEffect::LimiterMakeup, 1.0f } });
      } },
    { "Limiter", [] (MainController* mc) { return std::make_unique<MdaLimiterEffect> (mc, "limiter"); },
      [] (MasterEffectProcessor& fx, TestMainController&) { setAll (fx, { { MdaLimiterEffect::Threshhold, 0.3f }, { MdaLimiterEffect::Knee, 0.8f } }); } },
    { "Degrade", [] (MainController* mc) { return std::make_unique<MdaDegradeEffect> (mc, "degrade"); },
      [] (MasterEffectProcessor& fx, TestMainController& mc) {
          setAll (fx, { { MdaDegradeEffect::Rate, 0.8f }, { MdaDegradeEffect::DryWet, 0.6f } });
          addModulator (fx, mc);
      } },
};
} // namespace

TEST (LevelEffects, IdentityAndRegistration)
{
    TestMainController mc;

    for (const auto& kind : levelEffectKinds)
    {
        auto fx = kind.create (&mc);
        EXPECT_EQ (fx->getTypeId().toString(), kind.name);
        EXPECT_EQ (fx->getName(), kind.name);
        EXPECT_FALSE (fx->hasTail());
    }
}

TEST (LevelEffects, HostileAttributeValuesAndBareTreesNeverReachTheAudio)
{
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;

    const float hostile[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(), 1.0e-40f, 1.0e9f, -1.0e9f, 0.0f };

    for (const auto& kind : levelEffectKinds)
    {
        for (const float value : hostile)
        {
            auto fx = kind.create (&mc);
            kind.engage (*fx, mc);
            fx->prepareToPlay (44100.0, 256);

            for (int index = 0; index < fx->getNumAttributes() + 1; ++index)
                fx->setAttribute (index, value, juce::dontSendNotification);

            auto b = makeNoise (2, 256 * 8);
            renderInBlocks (*fx, b, 256);
            EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << kind.name << " " << value;

            for (int index = 0; index < fx->getNumAttributes(); ++index)
                EXPECT_TRUE (std::isfinite (fx->getAttribute (index)) || value != value) << kind.name << " " << index << " " << value;
        }

        // A tree from an old or broken preset: nothing but the type and id.
        auto fx = kind.create (&mc);
        kind.engage (*fx, mc);
        juce::ValueTree bare ("Processor");
        bare.setProperty ("Type", kind.name, nullptr);
        bare.setProperty ("ID", "bare", nullptr);
        fx->restoreFromValueTree (bare);
        fx->prepareToPlay (48000.0, 256);

        auto b = makeNoise (2, 256 * 4);
        renderInBlocks (*fx, b, 256);
        EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << kind.name << " restored from a bare tree";
    }
}

class LevelEffectRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (LevelEffectRender, RenderingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
    const auto setup = GetParam();

    for (const auto& kind : levelEffectKinds)
    {
        auto fx = kind.create (&mc);
        kind.engage (*fx, mc);
        fx->prepareToPlay (setup.sampleRate, setup.blockSize);

        auto b = makeNoise (2, setup.blockSize);

        {
            AllocationGuard guard;

            for (int block = 0; block < 8; ++block)
            {
                // Changes from another thread arrive between blocks; the dynamics' limiter
                // switches (and crossfades) every other block.
                fx->setAttribute (0, (float) (block & 1), juce::dontSendNotification);
                fx->setAttribute (DynamicsEffect::LimiterEnabled, (float) (block & 1), juce::dontSendNotification);
                renderBlock (*fx, b);
            }

            EXPECT_EQ (guard.getNumAllocations(), 0) << kind.name;
        }

        EXPECT_TRUE (allSamplesFiniteAndNormal (b)) << kind.name;
    }
}

INSTANTIATE_TEST_SUITE_P (Setups, LevelEffectRender, ::testing::ValuesIn (renderSetupsWithUnevenBlock()), RenderSetupName());

TEST (LevelEffects, AttributesSetWhileRenderingStayConsistent)
{
    // The message thread moves every control while the audio thread renders.
    TestMainController mc;
    juce::ScopedNoDenormals noDenormals;
    std::vector<std::unique_ptr<MasterEffectProcessor>> effects;

    for (const auto& kind : levelEffectKinds)
    {
        effects.push_back (kind.create (&mc));
        kind.engage (*effects.back(), mc);
        effects.back()->prepareToPlay (44100.0, 256);
    }

    std::atomic<bool> running { true };

    std::thread controls ([&] {
        for (int i = 0; running.load(); ++i)
        {
            for (auto& fx : effects)
                for (int index = 0; index < fx->getNumAttributes(); ++index)
                    fx->setAttribute (index, (float) ((i + index) % 10) / 10.0f * (index % 3 == 1 ? -40.0f : 1.0f), juce::dontSendNotification);

            std::this_thread::yield();
        }
    });

    bool finite = true;
    float meters = 0.0f;

    for (int block = 0; block < 300; ++block)
    {
        auto b = makeNoise (2, 256, block);

        for (auto& fx : effects)
        {
            renderBlock (*fx, b);
            meters += fx->getAttribute (DynamicsEffect::GateReduction);
        }

        finite = finite && allSamplesFiniteAndNormal (b);
    }

    running = false;
    controls.join();
    EXPECT_TRUE (finite);
    EXPECT_TRUE (std::isfinite (meters));
}
