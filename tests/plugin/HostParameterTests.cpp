#include "PluginTestHelpers.h"
#include "core/midi/MidiProcessorChain.h"
#include "scripting/components/ScriptedControlAudioParameter.h"
#include "scripting/processors/JavascriptMidiProcessor.h"

using namespace tovel;
using namespace velmora::test;
using Content = ScriptingApi::Content;

namespace
{
struct HostParameterFixture : public PluginFixture
{
    JavascriptMidiProcessor* addScriptProcessor (bool isFront)
    {
        auto* jmp = new JavascriptMidiProcessor (processor.get(), isFront ? "Interface" : "Other");
        processor->getMainSynthChain()->getMidiProcessorChain()->getHandler()->add (jmp, nullptr);

        // After the compilation that adding starts: it clears the flag until a script sets it.
        jmp->setFront (isFront);
        return jmp;
    }

    template <typename T>
    static T* addControl (JavascriptMidiProcessor* jmp, const char* name, std::initializer_list<std::pair<const char*, juce::var>> properties)
    {
        // Added as onInit would (the module compiled when it joined the tree).
        jmp->getScriptingContent()->setAllowGuiCreation (true);
        auto* c = jmp->getScriptingContent()->addComponent<T> (name, 0, 0);
        c->setScriptObjectProperty ("isPluginParameter", true);

        for (const auto& p : properties)
            c->setScriptObjectProperty (p.first, p.second);

        return c;
    }

    ScriptedControlAudioParameter* parameter (int index)
    {
        return dynamic_cast<ScriptedControlAudioParameter*> (processor->getParameters()[index]);
    }
};
} // namespace

TEST_F (HostParameterFixture, RangesFollowTheControlKinds)
{
    auto* jmp = addScriptProcessor (true);
    addControl<Content::ScriptSlider> (jmp, "Cutoff", { { "min", 0.0 }, { "max", 100.0 }, { "middlePosition", 25.0 }, { "suffix", " Hz" } });
    addControl<Content::ScriptSlider> (jmp, "Drive", { { "min", 0.0 }, { "max", 1.0 }, { "middlePosition", 5.0 } });
    addControl<Content::ScriptPanel> (jmp, "Pad", { { "stepSize", 0.0 } });
    addControl<Content::ScriptComboBox> (jmp, "Mode", { { "min", 1.0 }, { "max", 3.0 }, { "items", "Soft\nHard\nWarm" } });
    addControl<Content::ScriptButton> (jmp, "Solo", { { "radioGroup", 2 } });
    addControl<Content::ScriptLabel> (jmp, "Title", {});
    addControl<Content::ScriptSlider> (jmp, "Hidden", { { "isPluginParameter", false } });

    auto* other = addScriptProcessor (false);
    addControl<Content::ScriptSlider> (other, "NotInterface", {});

    processor->createHostParameters();

    ASSERT_EQ (processor->getParameters().size(), 5);

    const char* names[] = { "Cutoff", "Drive", "Pad", "Mode", "Solo" };

    for (int i = 0; i < 5; ++i)
        EXPECT_EQ (parameter (i)->getControlName().toString(), names[i]) << "content order";

    EXPECT_NEAR (parameter (0)->getRange().skew, 0.5f, 1e-6f) << "middle position 25 of 0..100";
    EXPECT_EQ (parameter (0)->getLabel(), " Hz");
    EXPECT_EQ (parameter (1)->getRange().skew, 1.0f) << "middle position outside the range";
    EXPECT_FLOAT_EQ (parameter (2)->getRange().interval, 0.001f) << "a panel with step 0";
    EXPECT_EQ (parameter (3)->getRange().interval, 1.0f);
    EXPECT_EQ (parameter (3)->getAllValueStrings(), juce::StringArray ({ "Soft", "Hard", "Warm" }));
    EXPECT_TRUE (parameter (4)->isMetaParameter()) << "a button in a radio group";
    EXPECT_EQ (parameter (4)->getRange().interval, 1.0f);
}

TEST_F (HostParameterFixture, HostChangesReachTheControlWithoutEchoingBack)
{
    auto* jmp = addScriptProcessor (true);
    addControl<Content::ScriptSlider> (jmp, "Level", { { "min", 0.0 }, { "max", 20.0 }, { "stepSize", 1.0 } });
    processor->createHostParameters();

    auto* p = parameter (0);
    ASSERT_NE (p, nullptr);

    p->setValue (0.74f);
    EXPECT_FLOAT_EQ (jmp->getAttribute (0), 15.0f) << "snapped to the step";
    EXPECT_NEAR (p->getValue(), 0.75f, 1e-6f);
    EXPECT_TRUE (processor->shouldSendHostNotifications()) << "the flag is back after the host's change";
}
