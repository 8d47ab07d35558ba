#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "tv_modules/dsp/SimpleCompressorKit.h"

#include <array>
#include <atomic>

namespace tovel
{

/** "Dynamics": a gate, a compressor and a limiter in series on the summed stereo signal, each
    switched on by its own attribute, with make-up gains for the compressor and the limiter,
    reduction meters, and a one-block crossfade when the limiter is switched on or off.

    Threads: the settings, switches, make-up gains and meters are atomics. The control thread
    ([message, loading or scripting thread]) stores the settings and marks them changed; the
    audio thread hands them to the gate, compressor and limiter at the start of its next block,
    so only the audio thread (and preparation) touches them. The meters are written by the audio
    thread and read from any thread.
*/
class DynamicsEffect : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        GateEnabled = 0,
        GateThreshold,
        GateAttack,
        GateRelease,
        GateReduction,
        CompressorEnabled,
        CompressorThreshold,
        CompressorRatio,
        CompressorAttack,
        CompressorRelease,
        CompressorReduction,
        CompressorMakeup,
        LimiterEnabled,
        LimiterThreshold,
        LimiterAttack,
        LimiterRelease,
        LimiterReduction,
        LimiterMakeup,
        numAttributes
    };

    /** A meter above the current gain falls by this factor per sample pair. */
    static constexpr float meterDecay = 0.9999f;

    /** The steepest ratio; 1 (no compression) is the gentlest. */
    static constexpr float maxCompressorRatio = 1.0e6f;

    /** The longest attack or release time (100 s). */
    static constexpr float maxTimeMs = 100000.0f;

    /** The largest make-up gain: a threshold far below any signal would otherwise ask for an
        infinite factor. */
    static constexpr double maxMakeupDecibels = 100.0;

    /** The crossfade of a limiter switch works through the block in pieces of this many pairs,
        held on the render call's stack. */
    static constexpr int crossfadePieceLength = 256;

    /** [message or loading thread] May allocate. */
    DynamicsEffect (MainController* mc, const juce::String& id);

    const juce::Identifier getTypeId() const override { return "Dynamics"; }
    juce::String getName() const override { return "Dynamics"; }
    juce::String getDescription() const override { return "A general purpose dynamics processor based on chunkware's SimpleCompressor"; }

    /** Switches read 1 or 0, thresholds in dB and times in ms as the processors keep them
        (attack and release at least 0.01 ms, the limiter's attack at least 0.02 ms,
        all at most maxTimeMs), the ratio as
        n for n:1, the reductions as the meters; 0 for other indices. [any thread] wait-free */
    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** Thresholds that are not numbers change nothing, the ratio is limited to
        1..maxCompressorRatio (0 and values that are not numbers read as 1); the meters and
        unknown indices ignore the value. Switching the limiter to a new state starts a
        crossfade; setting the state it has cancels one that has not started yet.
        [any thread] wait-free */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return false; }

    /** [non-audio thread] The rate and the settings for the three processors, whose running
        state starts again. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] Gate, compressor and limiter over channels 0 and 1. wait-free */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** The master effect tree plus the settings (not the meters) as doubles. */
    juce::ValueTree exportAsValueTree() const override;

    /** The same properties through setAttribute without notification, each 0 when missing
        except "CompressorRatio", whose missing value is its default 1. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    float getCompressorMakeupGain() const noexcept { return compressorMakeupGain.load(); }
    float getLimiterMakeupGain() const noexcept { return limiterMakeupGain.load(); }
    bool isLimiterSwitchPending() const noexcept { return limiterSwitchPending.load(); }

    /** The limiter's look-ahead in samples, which delays its output (not compensated). */
    int getLimiterLatency() const noexcept { return limiter.getLatency(); }

private:
    /** The property names of the state, in the order they are written and read. */
    static const std::array<int, 15> stateOrder;

    bool isSwitch (int index) const noexcept;
    void refreshCompressorMakeup() noexcept;
    void refreshLimiterMakeup() noexcept;
    void applySettings() noexcept;

    template <class DynamicsProcessor>
    static void processPairs (DynamicsProcessor& p, float* left, float* right, int numSamples, std::atomic<float>& meter) noexcept;

    void limiterPass (float* left, float* right, int numSamples) noexcept;
    void limiterCrossfade (float* left, float* right, int numSamples, bool limiterNowOn) noexcept;

    chunkware_simple::SimpleGate gate;
    chunkware_simple::SimpleComp compressor;
    chunkware_simple::SimpleLimit limiter;

    std::atomic<bool> gateOn { false }, compressorOn { false }, limiterOn { false }, limiterSwitchPending { false };
    std::atomic<bool> compressorMakeupOn { false }, limiterMakeupOn { false };

    std::atomic<float> gateReduction { 0.0f }, limiterReduction { 0.0f }, compressorReduction { 0.0f };
    std::atomic<float> compressorMakeupGain { 1.0f }, limiterMakeupGain { 1.0f };

    // The processors' settings as the control thread last stored them, in attribute order
    // (switches and meters unused), starting from the processors' own.
    std::array<std::atomic<float>, numAttributes> settings;
    std::atomic<bool> settingsChanged { true };

    JUCE_DECLARE_NON_COPYABLE (DynamicsEffect)
};

} // namespace tovel
