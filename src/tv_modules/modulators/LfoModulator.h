#pragma once

#include "core/factories/ModulePlaceholder.h"
#include "core/factories/NoGlobalEnvelopeConstrainer.h"
#include "core/modulation/ModChainSlotList.h"
#include "core/tables/SharedWaveTables.h"

namespace tovel
{

// Placeholder until the LFO is built: it reports its type, owns its two modulation chains and modulates nothing.
/** A LFO Modulator modulates the signal with a low frequency */
class LfoModulator : public ModulePlaceholder<TimeVariantModulator>
{
public:
    /** The internal modulation chains, in child order. */
    enum InternalChains
    {
        IntensityChain = 0,
        FrequencyChain,
        numInternalChains
    };

    /** [message or loading thread] Fills the shared wave tables when nobody has yet, and
        gives both internal chains a constrainer that refuses global envelopes. May allocate. */
    LfoModulator (MainController* mc, const juce::String& id, Modulation::Mode m)
        : Modulation (m),
          ModulePlaceholder ({ "LFO", "LFO Modulator", "A LFO Modulator modulates the signal with a low frequency" }, mc, id, m)
    {
        if (! SharedWaveTables::isFilled())
            SharedWaveTables::fill();

        modChains.addChain (this, "LFO Intensity Mod", BufferedModulatorChain::Normal, Modulation::GainMode);
        modChains.addChain (this, "LFO Frequency Mod", BufferedModulatorChain::Normal, Modulation::GainMode);
        modChains.finalise();

        for (auto& entry : modChains)
        {
            entry.getChain()->setParentProcessor (this);
            entry.getChain()->getFactoryType()->setConstrainer (new NoGlobalEnvelopeConstrainer());
        }
    }

    /** [non-audio thread] Also prepares the internal chains. May allocate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override
    {
        TimeVariantModulator::prepareToPlay (newSampleRate, samplesPerBlock);

        for (auto& entry : modChains)
            entry.prepareToPlay (newSampleRate, samplesPerBlock);
    }

    int getNumInternalChains() const override { return numInternalChains; }
    Processor* getChildProcessor (int index) override { return modChains.getChain (index); }
    const Processor* getChildProcessor (int index) const override { return modChains.getChain (index); }
    int getNumChildProcessors() const override { return numInternalChains; }

private:
    ModChainSlotList modChains;
};

} // namespace tovel
