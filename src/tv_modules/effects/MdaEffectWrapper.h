#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "tv_modules/dsp/MdaEffect.h"

#include <memory>

namespace tovel
{

/** The base of the limiter and degrade effects: a master effect around one MdaEffect, named by
    it ("Limiter", "Degrade"). Attribute i is the wrapped processor's parameter i unless the
    effect keeps it itself; the state holds one double per parameter, named by the processor's
    parameter title.

    Threads: attributes go to the processor's atomics from the message, loading or scripting
    thread; the audio thread renders from a copy of the block made in a buffer sized in
    prepareToPlay.
*/
class MdaEffectWrapper : public MasterEffectProcessor
{
public:
    /** [message or loading thread] May allocate. */
    MdaEffectWrapper (MainController* mc, const juce::String& id, std::unique_ptr<MdaEffect> wrappedEffect);
    ~MdaEffectWrapper() override;

    const juce::Identifier getTypeId() const override { return typeId; }
    juce::String getName() const override { return typeId.toString(); }
    juce::String getDescription() const override { return "deprecated"; }

    float getDefaultValue (int) const override { return 1.0f; }
    juce::Range<float> getAttributeRange (int index) const override;
    bool hasTail() const override { return false; }

    /** [non-audio thread] The copy buffer for two channels of 2 x samplesPerBlock, and the rate
        for the processor. May allocate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** The master effect tree plus one double per parameter, named by the parameter's title. */
    juce::ValueTree exportAsValueTree() const override;

    /** Each parameter from its property (0 when missing), without notification. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    MdaEffect& getEffect() noexcept { return *effect; }
    const MdaEffect& getEffect() const noexcept { return *effect; }

protected:
    /** [audio thread] Renders channels 0 and 1 of the stretch in place with renderReplacing,
        from a copy of the input, in pieces as long as the copy buffer. After each piece
        dryPiece (start, length, dryLeft, dryRight) gets the piece's position in the buffer and
        its input, before the next piece overwrites the copy. Nothing before preparation.
        wait-free */
    template <typename DryPieceFunction>
    void renderWrapped (juce::AudioSampleBuffer& buffer, int startSample, int numSamples, DryPieceFunction&& dryPiece) noexcept
    {
        const int pieceLength = copyBuffer.getNumSamples();

        for (int offset = 0; offset < numSamples && pieceLength > 0; offset += pieceLength)
        {
            const int n = juce::jmin (pieceLength, numSamples - offset);
            const int start = startSample + offset;

            for (int ch = 0; ch < 2; ++ch)
                copyBuffer.copyFrom (ch, 0, buffer, ch, start, n);

            const float* inputs[2] = { copyBuffer.getReadPointer (0), copyBuffer.getReadPointer (1) };
            float* outputs[2] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
            effect->renderReplacing (inputs, outputs, n);
            dryPiece (start, n, copyBuffer.getWritePointer (0), copyBuffer.getWritePointer (1));
        }
    }

private:
    std::unique_ptr<MdaEffect> effect;
    const juce::Identifier typeId;
    juce::AudioSampleBuffer copyBuffer { 2, 0 };

    JUCE_DECLARE_NON_COPYABLE (MdaEffectWrapper)
};

} // namespace tovel
