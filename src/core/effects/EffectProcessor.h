#pragma once

#include "core/events/TovelEvent.h"
#include "core/modulation/ModChainSlotList.h"
#include "core/processors/Processor.h"

namespace tovel
{

namespace EffectPieces
{
/** Voice and monophonic effects process at most this many samples per call. */
constexpr int maxPieceLength = 64;
} // namespace EffectPieces

/** The common base of the three effect kinds: voice effects (one pass per sounding voice),
    monophonic effects (one pass per block that follows the last started note) and master effects
    (one pass over the summed output, with routing and soft bypass).

    An effect owns a collection of modulation chains (a ModChainSlotList) that it describes in its
    constructor and then finalises with completeModulationChainSetup. The rendering calls run on
    the audio thread and never allocate; preparation allocates.
*/
class EffectProcessor : public Processor
{
public:
    /** [message or loading thread] May allocate. */
    EffectProcessor (MainController* mc, const juce::String& id, int numVoices);
    ~EffectProcessor() override;

    //==============================================================================
    /** [audio thread] Clears the effect's internal state (delay lines, filters); the base does
        nothing. */
    virtual void resetEffect() {}

    /** True for effects whose output goes on after their input stops. */
    virtual bool hasTail() const = 0;

    /** [audio thread] Called once per stretch of the sound generator's block. */
    virtual void renderNextBlock (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) = 0;

    /** [audio thread] Passes the event to every modulation chain. Never allocates. */
    virtual void handleEvent (TovelEvent& e);

    juce::Colour getColour() const override { return juce::Colour (0xff3a6666); }

    /** [non-audio thread] Stores rate and block size and prepares every modulation chain. May
        allocate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    //==============================================================================
    /** [message thread] Finalises the modulation chains, makes the effect their parent and
        marks the setup complete. Effect constructors that describe chains call it last. */
    void completeModulationChainSetup();

    bool isModulationChainSetupComplete() const noexcept { return modulationSetupComplete; }

    /** The modulation chain collection: effect constructors describe their chains in it (before
        completeModulationChainSetup); the bases drive its entries per block and per voice. */
    ModChainSlotList& getModulationChains() noexcept { return modChains; }
    const ModChainSlotList& getModulationChains() const noexcept { return modChains; }

    /** True when the last rendered voice or block of an effect with a tail was not silent. */
    bool isTailActive() const noexcept { return tailActive; }

    //==============================================================================
    /** [audio thread, wait-free] True when the two-channel stretch is silent: no sample above
        0.001 in magnitude up to the first 16-byte boundary and after the last whole group of
        four; in between, no group of four whose summed larger channel squares exceed 0.0001.
        A one-channel buffer is tested as both channels. */
    static bool isSilent (const juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept;

protected:
    /** [audio thread] The modulation values of a master or monophonic effect for a stretch:
        chains that should be processed compute voice 0's values, the others report their mode's
        neutral constant. */
    void calculateModulationValues (int startSample, int numSamples) noexcept;

    /** Calls f for every entry of the collection (nothing before the setup is complete). */
    template <typename Function>
    void forEachModulationEntry (Function&& f)
    {
        for (auto& entry : modChains)
            f (entry);
    }

    bool tailActive = false;

private:
    ModChainSlotList modChains;
    bool modulationSetupComplete = false;

    JUCE_DECLARE_NON_COPYABLE (EffectProcessor)
};

} // namespace tovel
