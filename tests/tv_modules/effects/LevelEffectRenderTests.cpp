/*
 * Runs four level-shaping effects through common render checks. A table pairs the name expected of
 * an effect with a factory and a setup function, and the tests walk that table, so a new row is
 * picked up by each of them. The setups use two small helpers that write attributes without
 * notification and fill the effect's first modulation chain. The checks for allocations, bad
 * attribute values and concurrent control changes come from the shared support code and receive
 * the table or effects prepared from it.
 */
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
void setAll (EffectProcessor& fx, std::initializer_list<std::pair<int, float>> values)
{
    for (const auto& [index, value] : values)
        fx.setAttribute (index, value, juce::dontSendNotification);
}

void addModulator (EffectProcessor& fx, MainController& mc)
{
    auto* lfo = new TestTimeVariantModulator (&mc, "lfo", Modulation::GainMode);
    // Over five indices the value steps through 0.5, 0.625, 0.75, 0.875 and 1.0, then starts
    // again, so the effect sees a gain that keeps moving.
    lfo->valueAt = [] (int index) { return 0.5f + 0.5f * (float) (index % 5) / 4.0f; };
    // The modulator is handed over as a raw pointer and not deleted here; it goes into chain 0, so
    // an effect needs at least one chain to use this helper.
    fx.getModulationChains().getChain (0)->getHandler()->add (lfo, nullptr);
}

const std::vector<EffectKind> levelEffectKinds = {
    { "Saturator", [] (MainController* mc) { return std::make_unique<SaturatorEffect> (mc, "saturator"); },
      [] (EffectProcessor& fx, MainController& mc) {
          setAll (fx, { { SaturatorEffect::Saturation, 0.7f }, { SaturatorEffect::WetAmount, 0.8f }, { SaturatorEffect::PreGain, 6.0f } });
          addModulator (fx, mc);
      } },
    { "Dynamics", [] (MainController* mc) { return std::make_unique<DynamicsEffect> (mc, "dynamics"); },
      [] (EffectProcessor& fx, MainController&) {
          // Gate, compressor and limiter are switched on together, with thresholds at -60, -20 and
          // -6, so no stage is left out of the render checks.
          setAll (fx, { { DynamicsEffect::GateEnabled, 1.0f }, { DynamicsEffect::GateThreshold, -60.0f }, { DynamicsEffect::CompressorEnabled, 1.0f }, { DynamicsEffect::CompressorThreshold, -20.0f }, { DynamicsEffect::CompressorRatio, 4.0f }, { DynamicsEffect::CompressorMakeup, 1.0f }, { DynamicsEffect::LimiterEnabled, 1.0f }, { DynamicsEffect::LimiterThreshold, -6.0f }, { DynamicsEffect::LimiterMakeup, 1.0f } });
      } },
    { "Limiter", [] (MainController* mc) { return std::make_unique<MdaLimiterEffect> (mc, "limiter"); },
      [] (EffectProcessor& fx, MainController&) { setAll (fx, { { MdaLimiterEffect::Threshhold, 0.3f }, { MdaLimiterEffect::Knee, 0.8f } }); } },
    { "Degrade", [] (MainController* mc) { return std::make_unique<MdaDegradeEffect> (mc, "degrade"); },
      [] (EffectProcessor& fx, MainController& mc) {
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
        // The factory passes a lower-case id such as "saturator", while type id and name both have
        // to give the table's "Saturator"; the name must not follow the id.
        EXPECT_EQ (fx->getTypeId().toString(), kind.name);
        EXPECT_EQ (fx->getName(), kind.name);
        EXPECT_FALSE (fx->hasTail());
    }
}

TEST (LevelEffects, HostileAttributeValuesAndBareTreesNeverReachTheAudio)
{
    TestMainController mc;
    expectHostileAttributesNeverReachTheAudio (levelEffectKinds, mc);
}

class LevelEffectRender : public ::testing::TestWithParam<RenderSetup>
{
};

TEST_P (LevelEffectRender, RenderingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    expectRenderingAllocatesNothing (levelEffectKinds, mc, GetParam(), [] (EffectProcessor& fx, int block) {
        // The dynamics' limiter switches (and crossfades) every other block.
        fx.setAttribute (0, (float) (block & 1), juce::dontSendNotification);
        // Both writes go to whichever effect is passed in, whatever attribute has that index
        // there; the value is 0 on even blocks and 1 on odd ones.
        fx.setAttribute (DynamicsEffect::LimiterEnabled, (float) (block & 1), juce::dontSendNotification);
    });
}

INSTANTIATE_TEST_SUITE_P (Setups, LevelEffectRender, ::testing::ValuesIn (renderSetupsWithUnevenBlock()), RenderSetupName());

TEST (LevelEffects, AttributesSetWhileRenderingStayConsistent)
{
    // The message thread moves every control while the audio thread renders.
    TestMainController mc;
    std::vector<std::unique_ptr<EffectProcessor>> effects;
    std::vector<EffectProcessor*> order;

    for (const auto& kind : levelEffectKinds)
    {
        effects.push_back (makePreparedEffect (kind, mc, 44100.0, 256));
        // The raw pointers stay valid while the vector of owners grows, because only the
        // unique_ptr objects move, not the effects.
        order.push_back (effects.back().get());
    }

    float meters = 0.0f;

    expectRenderingStaysFiniteWhileControlsMove (
        order, 300,
        [&] (int i) {
            // Indices 1, 4, 7 and so on sweep between 0 and -36, the others between 0 and 0.9. At
            // i = 3, index 1 gets 0.4 * -40 = -16 and index 2 gets 0.5.
            for (auto* fx : order)
                for (int index = 0; index < fx->getNumAttributes(); ++index)
                    fx->setAttribute (index, (float) ((i + index) % 10) / 10.0f * (index % 3 == 1 ? -40.0f : 1.0f), juce::dontSendNotification);
        },
        [&] {
            // One NaN or infinity makes the running sum non-finite for good, so a single check
            // after the rendering covers every reading.
            for (auto* fx : order)
                meters += fx->getAttribute (DynamicsEffect::GateReduction);
        });

    EXPECT_TRUE (std::isfinite (meters));
}
