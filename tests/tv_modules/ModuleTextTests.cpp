/*
 * Checks how a frequency is written as text, first by calling the formatter directly, then through
 * the converter found on a phase effect's modulation chain. The second test treats a modulation
 * value as a position between the effect's two frequency attributes, and ends by destroying the
 * effect while a copy of the converter is still held.
 */
#include "core/modulation/ModulatorChain.h"
#include "core/tables/ModuleDisplayTexts.h"
#include "support/TestProcessors.h"
#include "tv_modules/effects/PhaseFX.h"

using namespace velmora::test;
using namespace tovel;

//==============================================================================
TEST (PhaseEffectTexts, FrequencyTexts)
{
    // 29.94 and 30 sit on either side of the point where the decimal is dropped, 999.4 and 1000 on
    // either side of the change to kHz.
    const struct
    {
        float frequency;
        const char* text;
    } cases[] = {
        { 20.0f, "20.0 Hz" },
        { 29.94f, "29.9 Hz" },
        { 30.0f, "30 Hz" },
        { 500.0f, "500 Hz" },
        { 999.4f, "999 Hz" },
        { 1000.0f, "1.0 kHz" },
        { 1500.0f, "1.5 kHz" },
        { 12345.0f, "12.3 kHz" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (ModuleDisplayTexts::getFrequencyText (c.frequency), juce::String (c.text)) << c.frequency;
}

TEST (PhaseEffectTexts, ModulationValueShowsTheFrequencyBetweenTheTwoAttributes)
{
    TestMainController mc;
    auto fx = std::make_unique<PhaseFX> (&mc, "Phaser");

    EXPECT_EQ (fx->getAttribute (PhaseFX::Frequency1), 400.0f);
    EXPECT_EQ (fx->getAttribute (PhaseFX::Frequency2), 1600.0f);
    EXPECT_EQ (fx->getNumChildProcessors(), 1);

    auto* chain = dynamic_cast<ModulatorChain*> (fx->getChildProcessor (0));
    ASSERT_NE (chain, nullptr);
    EXPECT_EQ (chain->getId(), "Phase Modulation");

    // Fetched once, before the loop changes the attributes, so it has to read them at each call.
    const auto converter = chain->getHandler()->getValueToTextConverter();
    ASSERT_TRUE (converter != nullptr);

    // The expected frequency is f1 + value * (f2 - f1): 1000 + 0.5 * 1000 = 1500, shown as 1.5
    // kHz. The fourth row runs downwards, and value 0 must still give f1.
    const struct
    {
        float f1, f2, value;
        const char* text;
    } cases[] = {
        { 0.0f, 1000.0f, 0.02f, "20.0 Hz" },
        { 0.0f, 1000.0f, 0.5f, "500 Hz" },
        { 1000.0f, 2000.0f, 0.5f, "1.5 kHz" },
        { 2000.0f, 1000.0f, 0.0f, "2.0 kHz" },
        { 400.0f, 1600.0f, 1.0f, "1.6 kHz" },
    };

    for (const auto& c : cases)
    {
        fx->setAttribute (PhaseFX::Frequency1, c.f1, juce::dontSendNotification);
        fx->setAttribute (PhaseFX::Frequency2, c.f2, juce::dontSendNotification);
        EXPECT_EQ (converter (c.value), juce::String (c.text)) << c.f1 << " " << c.f2 << " " << c.value;
    }

    // A copy that outlives the effect shows percentages.
    fx.reset();
    EXPECT_EQ (converter (0.5f), "50%");
    EXPECT_EQ (converter (0.123f), "12%");
}
