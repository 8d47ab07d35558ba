#pragma once

#include "core/effects/VoiceEffectProcessor.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/processors/ScriptModule.h"

#include <array>

namespace tovel
{

/** A polyphonic scriptable audio effect: a polyphonic network processes each voice; without one
    every voice passes unchanged. The script has onInit and onControl only. [audio thread] for
    the voice calls. */
class JavascriptPolyphonicEffect : public ScriptModule<VoiceEffectProcessor>
{
public:
    enum Callback
    {
        onInit = 0,
        onControl,
        numCallbacks
    };

    static constexpr int maxListedVoices = 255;

    /** [message or loading thread] May allocate. */
    JavascriptPolyphonicEffect (MainController* mc, const juce::String& id, int numVoices);
    ~JavascriptPolyphonicEffect() override;

    const juce::Identifier getTypeId() const override { return "PolyScriptFX"; }
    juce::String getName() const override { return "Polyphonic Script FX"; }
    juce::String getDescription() const override { return "A polyphonic scriptable audio effect."; }

    void registerApiClasses() override;
    int getControlCallbackIndex() const override { return onControl; }
    bool isPolyphonic() const override { return true; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    int getNumInternalChains() const override { return 0; }
    bool hasTail() const override { return false; }

    void prepareToPlay (double sampleRate, int blockSize) override;
    bool renderVoice (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;
    void startVoice (int voiceIndex, const TovelEvent& e) override;
    void resetVoice (int voiceIndex) override;
    void handleEvent (TovelEvent& e) override;

    /** The voice stays listed until it is reset. */
    void stopVoice (int) override {}
    void applyEffect (int, juce::AudioSampleBuffer&, int, int) override {}
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override {}

    int getNumListedVoices() const noexcept { return numListedVoices; }

private:
    struct ListedVoice
    {
        int voiceIndex = -1;
        TovelEvent startEvent;
    };

    std::array<ListedVoice, 256> listedVoices {};
    int numListedVoices = 0;
    juce::ReferenceCountedObjectPtr<ScriptingApi::Engine> engineObject;
};

} // namespace tovel
