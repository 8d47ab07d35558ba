#pragma once

#include "core/controller/TempoListener.h"
#include "core/effects/MasterEffectProcessor.h"
#include "tv_modules/dsp/DelayLine.h"

#include <atomic>

namespace tovel
{

/** "Delay": a stereo feedback delay. Each side has its own time, free in milliseconds or synced
    to the host tempo as one of the 19 tempo divisions, and its own feedback; the mix is shared.

    The delayed signal of a block is kept in one feedback buffer per side and re-enters the line
    one block later at the same position. The first block after construction passes unchanged.

    Attributes are relaxed atomics written by the message or scripting thread (and the tempo by
    the audio thread); the delay lines guard their times with their own spin locks.
*/
class DelayEffect : public MasterEffectProcessor,
                    public TempoListener
{
public:
    enum Attributes
    {
        DelayTimeLeft = 0,
        DelayTimeRight,
        FeedbackLeft,
        FeedbackRight,
        LowPassFreq,
        HiPassFreq,
        Mix,
        TempoSync,
        numAttributes
    };

    static constexpr int delayLineLength = 65536;
    using DelayLineType = DelayLine<delayLineLength>;

    /** The longest delay in samples. */
    static constexpr int maxDelaySamples = DelayLineType::maxDelaySamples;

    /** [message or loading thread] Registers as tempo listener (which sets the times once). May
        allocate. */
    DelayEffect (MainController* mc, const juce::String& id);
    ~DelayEffect() override;

    const juce::Identifier getTypeId() const override { return "Delay"; }
    juce::String getName() const override { return "Delay"; }
    juce::String getDescription() const override { return "A stereo delay effect"; }

    /** The times read as division indices while synced, else as milliseconds; "TempoSync" reads
        1 or 0; other indices read 0. */
    float getAttribute (int index) const override;

    /** Indices 0 to 5 default to their current value, "Mix" to 0.5, "TempoSync" to 1. */
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** Values that are not numbers change nothing; a division index is limited to 0..18 unless it
        lies above 18 (then it is taken as milliseconds and turned into the nearest division);
        feedback and mix are limited to their ranges. Unknown indices are ignored. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    bool hasTail() const override { return true; }

    /** [non-audio thread] Delay lines, times and feedback buffers. May allocate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] Feedback delay and mix on the two channels; the first block after
        construction passes unchanged. No allocation; takes the delay lines' spin locks. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** [audio thread] Empties the delay lines and the feedback buffers. */
    void resetEffect() override;

    /** [audio thread, or the thread that registered] While synced, the times follow the
        divisions at the new tempo. Takes the delay lines' spin locks. */
    void tempoChanged (double newTempo) override;

    /** The master effect tree plus one property per attribute. */
    juce::ValueTree exportAsValueTree() const override;

    /** "TempoSync" first, then the others in index order; a missing property counts as 0. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The delay of one side in samples, as the line has it now. */
    int getDelayTimeSamples (bool left) const noexcept;

    /** [any thread] Turns divisions given as milliseconds into divisions, then sets both lines'
        times in samples (limited to the line). Takes the delay lines' spin locks. */
    void updateDelayTimes();

private:
    float getDelayTime (int side) const noexcept;
    void setDelayTime (int side, float value) noexcept;

    // Index 0 is the left side, 1 the right one.
    std::atomic<float> timeMs[2] = { { 300.0f }, { 250.0f } };
    std::atomic<int> division[2] = { { 6 }, { 5 } };
    std::atomic<float> feedback[2] = { { 0.3f }, { 0.3f } };
    std::atomic<float> lowPassFreq { 20000.0f }, hiPassFreq { 40.0f };
    std::atomic<float> mix { 0.5f };
    std::atomic<bool> tempoSync { true };

    juce::AudioSampleBuffer feedbackBuffer[2];
    DelayLineType lines[2];
    bool firstBlock = true;

    JUCE_DECLARE_NON_COPYABLE (DelayEffect)
};

} // namespace tovel
