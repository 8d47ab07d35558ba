#pragma once

#include "Processor.h"
#include "TovelEvent.h"

#include <memory>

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

    An effect owns a collection of modulation chains that it describes in its constructor and
    then finalises with completeModulationChainSetup. The rendering calls run on the audio thread
    and never allocate; preparation allocates.
*/
class EffectProcessor : public Processor
{
public:
    /** One entry of the modulation chain collection, as the effect bases drive it: a modulation
        chain plus the buffers that turn it into control-rate values. */
    class ModulationEntry
    {
    public:
        virtual ~ModulationEntry() = default;

        /** The modulation chain of this entry (a child of the effect). */
        virtual Processor* getChain() noexcept = 0;

        /** [message thread] The chain takes this colour (its modulators a darker one). */
        virtual void setColour (juce::Colour newColour) = 0;

        /** [audio thread] True when the chain holds any active modulator. */
        virtual bool shouldBeProcessed() const noexcept = 0;

        /** [audio thread] True when the effect reads per-sample values from this entry. */
        virtual bool isExpandedToAudioRate() const noexcept = 0;

        /** [non-audio thread] May allocate. */
        virtual void prepareToPlay (double sampleRate, int samplesPerBlock) = 0;

        /** [audio thread] The rest of these never allocate. */
        virtual void handleEvent (const TovelEvent& e) = 0;
        virtual void startVoice (int voiceIndex) = 0;
        virtual void stopVoice (int voiceIndex) = 0;
        virtual void resetVoice (int voiceIndex) = 0;
        virtual void calculateMonophonicValues (int startSample, int numSamples) = 0;
        virtual void calculateVoiceValues (int voiceIndex, int startSample, int numSamples) = 0;
        virtual void expandVoiceValuesToAudioRate (int voiceIndex, int startSample, int numSamples) = 0;

        /** [audio thread] No value buffer this block: the consumer uses the neutral value of the
            chain's mode (0 for pan, 1 otherwise). */
        virtual void useNeutralConstant() noexcept = 0;
    };

    /** The modulation chain collection of one effect: its entries in the order the effect
        described them. */
    class ModulationChains
    {
    public:
        virtual ~ModulationChains() = default;

        /** [message thread] Creates the entries and their chains from the descriptions; once. */
        virtual void finalise() = 0;

        virtual int getNumEntries() const noexcept = 0;
        virtual ModulationEntry* getEntry (int index) noexcept = 0;
    };

    /** [message thread or loading thread] May allocate. */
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

    int getNumModulationEntries() const noexcept;
    ModulationEntry* getModulationEntry (int index) noexcept;

    /** True when the last rendered voice or block of an effect with a tail was not silent. */
    bool isTailActive() const noexcept { return tailActive; }

    //==============================================================================
    /** [audio thread, wait-free] True when the two-channel stretch is silent: no sample above
        0.001 in magnitude up to the first 16-byte boundary and after the last whole group of
        four; in between, no group of four whose summed larger channel squares exceed 0.0001.
        A one-channel buffer is tested as both channels. */
    static bool isSilent (const juce::AudioSampleBuffer& b, int startSample, int numSamples) noexcept;

protected:
    /** [message thread] Installs the collection the constructor describes its chains in. */
    void setModulationChains (std::unique_ptr<ModulationChains> newChains);

    /** [audio thread] The modulation values of a master or monophonic effect for a stretch:
        chains that should be processed compute voice 0's values, the others report their
        neutral constant. */
    void calculateModulationValues (int startSample, int numSamples) noexcept;

    template <typename Function>
    void forEachModulationEntry (Function&& f)
    {
        if (modChains == nullptr)
            return;

        const int n = modChains->getNumEntries();

        for (int i = 0; i < n; ++i)
            if (auto* e = modChains->getEntry (i))
                f (*e);
    }

    bool tailActive = false;

private:
    std::unique_ptr<ModulationChains> modChains;
    bool modulationSetupComplete = false;

    JUCE_DECLARE_NON_COPYABLE (EffectProcessor)
};

} // namespace tovel
