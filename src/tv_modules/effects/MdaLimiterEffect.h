#pragma once

#include "tv_modules/dsp/MdaLimiter.h"
#include "tv_modules/effects/MdaEffectWrapper.h"

namespace tovel
{

/** "Limiter": the feed-back limiter on the summed stereo signal, kept for the presets that use
    it. Attributes 0 "Threshhold", 1 "Output", 2 "Attack", 3 "Release", 4 "Knee" are the
    limiter's parameters 0..4 as they stand: "Attack" sets the limiter's parameter titled
    "Release" (its recovery) and "Release" the one titled "Attack", as old presets expect.
*/
class MdaLimiterEffect : public MdaEffectWrapper
{
public:
    enum Attributes
    {
        Threshhold = 0,
        Output,
        Attack,
        Release,
        Knee,
        numAttributes
    };

    /** [message or loading thread] May allocate. */
    MdaLimiterEffect (MainController* mc, const juce::String& id);

    /** The limiter's parameter value; 0 for other indices. */
    float getAttribute (int index) const override;

    /** Passed to the limiter (values limited to 0..1; others ignored). */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    /** [audio thread] Limits the stretch and shows the loudest input and output sample of each
        channel. wait-free */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    mdaLimiter& getLimiter() noexcept { return static_cast<mdaLimiter&> (getEffect()); }

    JUCE_DECLARE_NON_COPYABLE (MdaLimiterEffect)
};

} // namespace tovel
