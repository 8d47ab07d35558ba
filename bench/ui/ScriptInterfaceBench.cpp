// A burst of property changes as a script's onInit makes them (5,000 sets through the
// components' "set" method: 100 knobs, each moved 25 times along x and y) and the one delivery
// that brings them to the knobs' widgets on the next dispatcher tick, beside a synchronous
// juce::ValueTree::Listener that applies each of the same 5,000 sets to a widget at once.

#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "ui/scripted/ScriptContentComponent.h"

#include <benchmark/benchmark.h>

namespace
{
using Content = tovel::ScriptingApi::Content;

// Compares batched with immediate delivery of property changes to widgets. The first benchmark
// sets x and y on script components and then fires the update dispatcher once; the second lets a
// ValueTree listener move a component on every set. Both make 100 * 25 * 2 = 5,000 sets per
// iteration and count those as items, so the first one's rate includes its delivery.
constexpr int numKnobs = 100;
constexpr int setsPerProperty = 25;

void scriptPropertyBurstAndOneDelivery (benchmark::State& state)
{
    velmora::test::TestMainController mc;
    velmora::test::TestRootChain root (&mc);
    mc.root = &root;
    tovel::JavascriptMidiProcessor script (&mc, "Interface");
    auto* content = script.getScriptingContent();

    // The order matters: creation is allowed, the knobs are added, initialisation is finished, and
    // only then is the view built over the existing components.
    content->setAllowGuiCreation (true);

    for (int i = 0; i < numKnobs; ++i)
        content->addComponent<Content::ScriptSlider> ("Knob" + juce::String (i), 0, 0);

    content->finishInitialisation();
    tovel::ScriptContentComponent view (&script);

    int offset = 0;

    for (auto _ : state)
    {
        // Shifts the final position by one each iteration (25, then 26), so the single delivery
        // always has a new value to bring.
        ++offset;

        for (int i = 0; i < numKnobs; ++i)
        {
            auto* c = content->getComponentByIndex (i);

            for (int k = 0; k < setsPerProperty; ++k)
            {
                c->set ("x", offset + k);
                c->set ("y", offset + k);
            }
        }

        // Called directly instead of waiting for the timer, which keeps the delivery inside the
        // timed region and needs no running message loop.
        content->getUpdateDispatcher()->timerCallback();
    }

    benchmark::DoNotOptimize (view.getWrapper (0)->getComponent()->getX());
    state.SetItemsProcessed (state.iterations() * numKnobs * setsPerProperty * 2);
    // mc outlives root, which was declared after it, so its pointer is cleared before root is
    // destroyed.
    mc.root = nullptr;
}

void valueTreeListenerAppliesEachSet (benchmark::State& state)
{
    struct Applier : public juce::ValueTree::Listener
    {
        void valueTreePropertyChanged (juce::ValueTree& t, const juce::Identifier& id) override
        {
            // The child's "index" property selects the widget, so it must stay within 0 to
            // numKnobs - 1.
            auto& w = widgets[(int) t["index"]];

            // Any property other than "x" is taken as y. That holds because "index" is set before
            // the listener is attached and only x and y change afterwards.
            if (id == juce::Identifier ("x"))
                w.setTopLeftPosition ((int) t[id], w.getY());
            else
                w.setTopLeftPosition (w.getX(), (int) t[id]);
        }

        juce::Component widgets[numKnobs];
    };

    Applier applier;
    juce::ValueTree root ("ContentProperties");

    for (int i = 0; i < numKnobs; ++i)
        root.appendChild (juce::ValueTree ("Component").setProperty ("index", i, nullptr), nullptr);

    root.addListener (&applier);
    int offset = 0;

    for (auto _ : state)
    {
        ++offset;

        for (int i = 0; i < numKnobs; ++i)
        {
            auto c = root.getChild (i);

            for (int k = 0; k < setsPerProperty; ++k)
            {
                // A ValueTree notifies only when a value changes. Successive sets always differ,
                // even across iterations (25, then 2), so every one reaches the listener, which
                // hears child changes through root.
                c.setProperty ("x", offset + k, nullptr);
                c.setProperty ("y", offset + k, nullptr);
            }
        }
    }

    benchmark::DoNotOptimize (applier.widgets[0].getX());
    state.SetItemsProcessed (state.iterations() * numKnobs * setsPerProperty * 2);
    root.removeListener (&applier);
}
} // namespace

BENCHMARK (scriptPropertyBurstAndOneDelivery)->Unit (benchmark::kMicrosecond);
BENCHMARK (valueTreeListenerAppliesEachSet)->Unit (benchmark::kMicrosecond);
