#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "tools/AnalyserRingBuffer.h"

namespace tovel
{

/** "Analyser": a master effect that leaves the audio untouched and copies it into a ring buffer
    from which the analyser displays (goniometer, oscilloscope, spectrum) draw on the message
    thread.

    The audio thread only ever tries the ring's lock: a display or a resize that holds it costs
    the ring one block, never the audio a stall.
*/
class AnalyserEffect : public MasterEffectProcessor
{
public:
    enum Attributes
    {
        PreviewType = 0,
        BufferSize,
        numAttributes
    };

    /** The display kinds the analyser panels number by "PreviewType". */
    enum PreviewKinds
    {
        Goniometer = 0,
        Oscilloscope,
        SpectralAnalyser
    };

    static constexpr int defaultBufferSize = 8192;

    /** [message or loading thread] Sizes the ring to two channels of 8192 samples. May allocate. */
    AnalyserEffect (MainController* mc, const juce::String& id);
    ~AnalyserEffect() override;

    const juce::Identifier getTypeId() const override { return "Analyser"; }
    juce::String getName() const override { return "Analyser"; }
    juce::String getDescription() const override { return "A audio analysis module"; }
    ProcessorDocumentation* createDocumentation() const override;

    /** "PreviewType" as stored; "BufferSize" the ring's current size (-1 before the first
        resize); other indices read -1. */
    float getAttribute (int index) const override;
    float getDefaultValue (int) const override { return 1.0f; }
    juce::Range<float> getAttributeRange (int index) const override;

    /** "PreviewType" is truncated; "BufferSize" requests that size (truncated, limited to the
        ring's maximum) and resizes the ring at once, or later on the message loop when a display
        holds it. Values that are not numbers are ignored. [non-audio thread] May allocate. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    bool hasTail() const override { return false; }

    /** [audio thread] Copies the range into the ring; the audio is not changed. No allocation. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** The master effect tree plus "BufferSize" and "PreviewType"; restored in that order. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The ring the displays draw from. */
    AnalyserRingBuffer& getAnalyserBuffer() noexcept { return ringBuffer; }

private:
    AnalyserRingBuffer ringBuffer;
    std::atomic<int> previewType { Oscilloscope };

    JUCE_DECLARE_NON_COPYABLE (AnalyserEffect)
};

} // namespace tovel
