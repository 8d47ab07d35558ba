#pragma once

#include "core/controller/EngineServices.h"
#include "core/processors/Processor.h"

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

    tovel::Processor* interfaceProcessor = nullptr;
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
