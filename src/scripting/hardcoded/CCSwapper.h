#pragma once

#include "scripting/hardcoded/HardcodedScriptProcessor.h"
#include "tools/SaturatingCasts.h"

#include <atomic>

namespace tovel
{

/** Swaps two controllers: an event with the first number gets the second and the other way
    round; all others pass. The two numbers reach the audio thread atomically. */
class CCSwapper : public HardcodedScriptProcessor
{
public:
    CCSwapper (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
        : HardcodedScriptProcessor (mc, id, ownerSynth)
    {
        runOnInit();
    }

    const juce::Identifier getTypeId() const override { return "CCSwapper"; }
    juce::String getName() const override { return "CC Swapper"; }
    juce::String getDescription() const override { return "Swaps two control change numbers."; }

protected:
    void onInit() override
    {
        content().setHeight (50);
        firstCC = content().addComponent<ScriptingApi::Content::ScriptSlider> ("FirstCC", 0, 0);
        firstCC->setRange (0, 127, 1);
        secondCC = content().addComponent<ScriptingApi::Content::ScriptSlider> ("SecondCC", 140, 0);
        secondCC->setRange (0, 127, 1);
        content().setContentName ("CC Swapper");
        onControl (firstCC, firstCC->getValue());
    }

    void onController() override
    {
        const int cc = getControllerNumber();
        const int first = firstNumber.load (std::memory_order_relaxed);
        const int second = secondNumber.load (std::memory_order_relaxed);

        // Pitch bend (128) and aftertouch (129) are no controllers a knob can name.
        if (cc > 127)
            return;

        if (cc == first)
            getCurrentEvent()->setNumber (second);
        else if (cc == second)
            getCurrentEvent()->setNumber (first);
    }

    void onControl (ScriptingApi::Content::ScriptComponent*, const juce::var&) override
    {
        firstNumber.store (juce::jlimit (0, 127, SaturatingCasts::toInt (valueOf (firstCC))));
        secondNumber.store (juce::jlimit (0, 127, SaturatingCasts::toInt (valueOf (secondCC))));
    }

private:
    ScriptingApi::Content::ScriptSlider* firstCC = nullptr;
    ScriptingApi::Content::ScriptSlider* secondCC = nullptr;
    std::atomic<int> firstNumber { 0 }, secondNumber { 0 };
};

} // namespace tovel
