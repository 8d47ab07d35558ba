#pragma once

#include "core/controller/EngineServices.h"
#include "core/processors/Processor.h"

#include <atomic>

namespace velmora::test
{

/** Stands in for the scripting layer in tests of the core: it knows which processor is the
    interface script and nothing else. */
struct FakeScriptingService : public tovel::ScriptingService
{
    void deferToScriptingThread (tovel::Processor*, const tovel::SafeFunctionCall::Function&) override { ++deferredCalls; }
    juce::Thread::ThreadID getScriptingThreadId() const override { return nullptr; }
    tovel::Processor* findInterfaceScriptProcessor() override { return interfaceProcessor; }
    bool isInterfaceScriptProcessor (const tovel::Processor* p) const noexcept override { return p != nullptr && p == interfaceProcessor; }
    bool isScriptProcessor (const tovel::Processor* p) const noexcept override { return isInterfaceScriptProcessor (p); }

    juce::ValueTree exportControlsForPreset (tovel::Processor*) override { return controls.createCopy(); }

    void restoreControlsFromPreset (tovel::Processor*, const juce::ValueTree& content) override
    {
        controls = content.createCopy();
        restoreThreadName = juce::Thread::getCurrentThread() != nullptr ? juce::Thread::getCurrentThread()->getThreadName() : juce::String ("message thread");
        ++restores;
    }

    tovel::Processor* interfaceProcessor = nullptr;
    juce::ValueTree controls { "Content" };
    juce::String restoreThreadName;
    std::atomic<int> restores { 0 };
    int deferredCalls = 0;
};

/** Stands in for MIDI learn in tests of the core: it keeps the trees it is given and counts the
    blocks it sees. */
struct FakeMidiAutomationService : public tovel::MidiAutomationService
{
    void processControllerMessages (juce::MidiBuffer&) override { ++blocks; }

    juce::ValueTree exportAsValueTree() const override { return automation.createCopy(); }
    void restoreFromValueTree (const juce::ValueTree& v) override { automation = v.createCopy(); }

    juce::ValueTree exportMPEData() const override
    {
        juce::ValueTree v ("MPEData");
        v.setProperty ("Enabled", mpeEnabled, nullptr);
        return v;
    }

    void restoreMPEData (const juce::ValueTree& v) override { mpeEnabled = (bool) v.getProperty ("Enabled", false); }
    void resetMPEData() override { mpeEnabled = false; }
    bool isMpeEnabled() const noexcept override { return mpeEnabled; }

    juce::ValueTree automation { "MidiAutomation" };
    bool mpeEnabled = false;
    int blocks = 0;
};

} // namespace velmora::test
