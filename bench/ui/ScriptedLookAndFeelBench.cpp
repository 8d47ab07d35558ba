// 100 knobs painted through a script's "drawRotarySlider" (an ellipse and a line, replayed from
// the recorded draw actions) beside the same 100 knobs drawn by the toolkit's V4 look.

#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "ui/scripted/ScriptedLookAndFeelLaf.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>

namespace
{
constexpr int slafBenchKnobs = 100, slafBenchKnobSize = 48;

const char* const slafBenchScript = "const var laf = Engine.createGlobalScriptLookAndFeel();\n"
                                    "laf.registerFunction(\"drawRotarySlider\", function(g, obj) {\n"
                                    "  g.setColour(obj.itemColour1);\n"
                                    "  g.drawEllipse(obj.area, 2);\n"
                                    "  g.drawLine(obj.area[2] / 2, obj.area[2] / 2 + obj.valueNormalized * 10, 4, obj.area[3] / 2, 2);\n"
                                    "});\n";

// Runs the same timed work for both benchmarks, so only the look and feel differs. It calls
// drawRotarySlider directly, which leaves component painting out of the figure; creating the knobs
// and the image stays outside the loop.
void paintKnobs (benchmark::State& state, juce::LookAndFeel& laf)
{
    juce::OwnedArray<juce::Slider> knobs;

    for (int i = 0; i < slafBenchKnobs; ++i)
    {
        auto* s = knobs.add (new juce::Slider (juce::Slider::RotaryHorizontalVerticalDrag, juce::Slider::NoTextBox));
        s->setLookAndFeel (&laf);
        s->setSize (slafBenchKnobSize, slafBenchKnobSize);
        // Knob i holds i / 100, so the positions passed on run from 0 to 0.99 and the knobs do not
        // all draw the same picture.
        s->setValue (i / (double) slafBenchKnobs, juce::dontSendNotification);
    }

    juce::Image image (juce::Image::ARGB, slafBenchKnobSize, slafBenchKnobSize, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        for (auto* s : knobs)
        {
            // Clearing the image and building its Graphics fall inside the timed loop, at the same
            // cost for both looks.
            image.clear (image.getBounds());
            juce::Graphics g (image);
            laf.drawRotarySlider (g, 0, 0, slafBenchKnobSize, slafBenchKnobSize, (float) s->getValue(), 0.0f, juce::MathConstants<float>::twoPi, *s);
        }

        benchmark::ClobberMemory();
    }

    // The knobs must let go of laf, which belongs to the caller and is destroyed after this
    // function returns.
    for (auto* s : knobs)
        s->setLookAndFeel (nullptr);

    state.SetItemsProcessed (state.iterations() * slafBenchKnobs);
}

void scriptedKnobs (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    velmora::test::TestRootChain root (&mc);
    mc.root = &root;

    {
        // The inner scope destroys the script and its look and feel while mc.root still points to
        // a living root.
        tovel::JavascriptMidiProcessor script (&mc, "Interface");
        script.getSnippet (0)->replaceAllContent (slafBenchScript);

        // The callback shares ownership of the flag, so a compile that finishes after the wait has
        // given up still writes to valid memory.
        auto done = std::make_shared<std::atomic<bool>> (false);
        script.compileScript ([done] (const tovel::JavascriptProcessor::SnippetResult&) { done->store (true); });

        // Dispatches messages while waiting, for at most 500 rounds of 10 ms, about 5 seconds.
        for (int i = 0; i < 500 && ! done->load(); ++i)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

        tovel::ScriptingObjects::ScriptedLookAndFeel::Laf laf (&mc);

        // The compile result is ignored and the wait can run out, so this check decides whether
        // there is anything to time.
        if (! laf.isFunctionRegistered ("drawRotarySlider"))
            state.SkipWithError ("the script did not register its function");
        else
            paintKnobs (state, laf);

        mc.setCurrentScriptLookAndFeel (nullptr);
    }

    mc.root = nullptr;
}

void toolkitKnobs (benchmark::State& state)
{
    juce::LookAndFeel_V4 laf;
    paintKnobs (state, laf);
}
} // namespace

BENCHMARK (scriptedKnobs)->Unit (benchmark::kMicrosecond);
BENCHMARK (toolkitKnobs)->Unit (benchmark::kMicrosecond);
