#pragma once

#include "core/effects/EffectProcessor.h"
#include "core/events/TovelEventBuffer.h"
#include "core/processors/RoutableProcessor.h"

#include <atomic>

namespace tovel
{

/** An effect on the summed output of a sound generator, after all voices.

    Its routing matrix (a single stereo pair) chooses the two channels it processes. Bypassing
    crossfades over 0.1 seconds at block rate instead of clicking: the soft-bypass state is 0 on,
    1 ramping, 2 bypassed. The effect chain gives it a scratch buffer for that crossfade and its
    sound generator's event buffer.
*/
class MasterEffectProcessor : public EffectProcessor,
                              public RoutableProcessor
{
public:
    enum SoftBypassState
    {
        SoftBypassOn = 0,
        SoftBypassRamping = 1,
        SoftBypassBypassed = 2
    };

    /** [message or loading thread] May allocate. */
    MasterEffectProcessor (MainController* mc, const juce::String& id);
    ~MasterEffectProcessor() override;

    //==============================================================================
    /** True while the effect ramps towards bypass. */
    virtual bool isFadingOut() const noexcept;

    /** Soft bypass following the bypass flag: at once when bypassed, ramped when on. */
    virtual void updateSoftBypass();

    /** [any thread] Towards bypassed (state 2) or on (state 0). With a ramp the state becomes 1
        unless it is already there, or the target at once when the ramp sits at its target;
        without a ramp the state and the ramp jump. Never allocates. */
    virtual void setSoftBypass (bool shouldBeBypassed, bool useRamp = true);

    /** [audio thread] Every modulation chain starts, stops or resets voice 0. */
    virtual void startMonophonicVoice();
    virtual void stopMonophonicVoice();
    virtual void resetMonophonicVoice();

    /** [audio thread] The signal processing on the two channels the effect is given. */
    virtual void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) = 0;

    /** [audio thread] Processes the routed channel pair of the whole buffer, crossfading while
        the soft bypass ramps. Never allocates. */
    virtual void renderWholeBuffer (juce::AudioSampleBuffer& buffer);

    //==============================================================================
    /** [audio thread] Computes the block's modulation values only; the signal is processed by
        renderWholeBuffer. */
    void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** Base behaviour, then a ramped soft bypass towards the flag (under the audio lock). */
    void setBypassed (bool shouldBeBypassed, juce::NotificationType notifyChangeHandler = juce::dontSendNotification) override;

    /** [non-audio thread] Also resets the bypass ramp to 0.1 seconds at block rate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    juce::Path getSymbolPath() const override;

    /** The processor tree with the routing matrix appended as the last child. May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** The processor restore, then the routing matrix from a "RoutingMatrix" child. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** Master effects follow their sound generator's channels; nothing to resize here. */
    void numSourceChannelsChanged() override {}
    void numDestinationChannelsChanged() override {}

    //==============================================================================
    int getSoftBypassState() const noexcept { return softBypassState.load(); }

    /** The crossfade's current gain of the processed signal (1 on, 0 bypassed). */
    float getCurrentBypassRampValue() const noexcept { return bypassRamp.getCurrentValue(); }

    /** Set by the effect chain when the effect joins it and on every chain preparation. */
    void setChainBuffer (juce::AudioSampleBuffer* b) noexcept { chainBuffer = b; }

    /** The chain's scratch buffer (null before the effect joins a chain); an effect that hosts
        another hands it on. */
    juce::AudioSampleBuffer* getChainBuffer() const noexcept { return chainBuffer; }

    /** Set by the effect chain when the effect joins it. */
    void setEventBuffer (TovelEventBuffer* b) noexcept { eventBuffer = b; }
    TovelEventBuffer* getEventBuffer() const noexcept { return eventBuffer; }

private:
    juce::AudioSampleBuffer* chainBuffer = nullptr;
    TovelEventBuffer* eventBuffer = nullptr;

    std::atomic<int> softBypassState { SoftBypassOn };
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> bypassRamp;

    JUCE_DECLARE_NON_COPYABLE (MasterEffectProcessor)
};

} // namespace tovel
