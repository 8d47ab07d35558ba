/*
 * Checks the functions that turn a position from 0 to 1 into a label for a time, a part of an LFO
 * cycle or a MIDI value. Each create function returns a callable; those made for a module read its
 * attributes when called, so later changes show, and they give an empty text once the module is
 * gone. Numbers are rounded to the nearest integer, with halves going to the even one.
 */
#include "core/tables/ModuleDisplayTexts.h"
#include "support/TestProcessors.h"
#include "tools/TempoSyncTable.h"

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A module with five settable attributes: the indexes the display texts read. */
struct AttributeModule : public TestProcessor
{
    AttributeModule (MainController* mc) : TestProcessor (mc, "module") {}

    float getAttribute (int index) const override { return juce::isPositiveAndBelow (index, 5) ? attributes[index] : 0.0f; }
    // setAttribute() ends up here, so what a test sets comes back through getAttribute(). Indexes
    // outside 0 to 4 are ignored here and read as 0 there.
    void setInternalAttribute (int index, float v) override
    {
        if (juce::isPositiveAndBelow (index, 5))
            attributes[index] = v;
    }

    // All start at 0, so a new module has tempo sync off and a frequency of 0.
    float attributes[5] {};
};
} // namespace

//==============================================================================
TEST (ModuleDisplayTexts, TextsShowTheModulesCurrentValues)
{
    TestMainController mc;
    AttributeModule envelope (&mc), lfo (&mc);

    envelope.setAttribute (ModuleDisplayTexts::TableEnvelopeAttack, 2000.0f, juce::dontSendNotification);
    envelope.setAttribute (ModuleDisplayTexts::TableEnvelopeRelease, 1000.0f, juce::dontSendNotification);

    const auto attack = ModuleDisplayTexts::createEnvelopeTimeText (&envelope, ModuleDisplayTexts::TableEnvelopeAttack);
    const auto release = ModuleDisplayTexts::createEnvelopeTimeText (&envelope, ModuleDisplayTexts::TableEnvelopeRelease);
    const auto cycle = ModuleDisplayTexts::createLfoCycleText (&lfo);
    const auto midi = ModuleDisplayTexts::createMidiValueText();

    // The position scales the attribute: 0.25 * 2000 = 500.
    EXPECT_EQ (attack (0.25f), "500 ms");
    EXPECT_EQ (release (0.0625f), "62 ms"); // 62.5 goes to the even neighbour
    EXPECT_EQ (release (0.0f), "0 ms");

    // The attribute is read when the text is asked for.
    envelope.setAttribute (ModuleDisplayTexts::TableEnvelopeAttack, 100.0f, juce::dontSendNotification);
    EXPECT_EQ (attack (0.25f), "25 ms");

    lfo.setAttribute (ModuleDisplayTexts::LfoTempoSync, 1.0f, juce::dontSendNotification);
    lfo.setAttribute (ModuleDisplayTexts::LfoFrequency, 5.7f, juce::dontSendNotification);
    // With tempo sync on, the frequency is an index into the tempo table, and 5.7 is cut to 5, not
    // rounded to 6.
    EXPECT_EQ (cycle (0.5f), "50% of " + TempoSyncTable::getTempoName (5));
    // 12.5 percent goes to the even 12.
    EXPECT_EQ (cycle (0.125f), "12% of " + TempoSyncTable::getTempoName (5));

    lfo.setAttribute (ModuleDisplayTexts::LfoTempoSync, 0.0f, juce::dontSendNotification);
    lfo.setAttribute (ModuleDisplayTexts::LfoFrequency, 2.0f, juce::dontSendNotification);
    // Without sync, 2 Hz makes a cycle of 1000 / 2 = 500 ms, and half of it is 250.
    EXPECT_EQ (cycle (0.5f), "250 ms");

    // A frequency of 0 has no cycle length to show.
    lfo.setAttribute (ModuleDisplayTexts::LfoFrequency, 0.0f, juce::dontSendNotification);
    EXPECT_EQ (cycle (0.5f), "");

    EXPECT_EQ (midi (0.5f), "64"); // 63.5 goes to the even neighbour
    EXPECT_EQ (midi (1.0f), "127");
    EXPECT_EQ (midi (0.0f), "0");

    EXPECT_EQ (ModuleDisplayTexts::createNotAssignedText() (0.7f), "Not assigned");
}

TEST (ModuleDisplayTexts, TextsOfADeletedModuleAreEmpty)
{
    TestMainController mc;
    auto envelope = std::make_unique<AttributeModule> (&mc);
    auto lfo = std::make_unique<AttributeModule> (&mc);
    envelope->setAttribute (ModuleDisplayTexts::TableEnvelopeAttack, 2000.0f, juce::dontSendNotification);
    lfo->setAttribute (ModuleDisplayTexts::LfoFrequency, 2.0f, juce::dontSendNotification);

    const auto attack = ModuleDisplayTexts::createEnvelopeTimeText (envelope.get(), ModuleDisplayTexts::TableEnvelopeAttack);
    const auto cycle = ModuleDisplayTexts::createLfoCycleText (lfo.get());
    // Shows that the text works while the module lives, so the empty one below can only come from
    // the deletion.
    ASSERT_EQ (attack (0.25f), "500 ms");

    // The callables outlive their modules here, so they must notice the deletion and not read
    // through a dangling pointer.
    envelope.reset();
    lfo.reset();

    EXPECT_EQ (attack (0.25f), "");
    EXPECT_EQ (cycle (0.5f), "");
}

TEST (ModuleDisplayTexts, NearestRoundsHalvesToEven)
{
    // A small negative value shows as 0 without a minus sign, and values that are not finite give
    // an empty text.
    const std::pair<float, const char*> cases[] = {
        { 2.5f, "2" },
        { 3.5f, "4" },
        { -2.5f, "-2" },
        { -0.2f, "0" },
        { 126.6f, "127" },
        { std::numeric_limits<float>::infinity(), "" },
        { std::numeric_limits<float>::quiet_NaN(), "" },
    };

    for (const auto& [x, text] : cases)
        EXPECT_EQ (ModuleDisplayTexts::nearestAsText (x), text) << x;
}
