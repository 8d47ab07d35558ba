#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "core/effects/MonophonicEffectProcessor.h"
#include "core/effects/VoiceEffectProcessor.h"
#include "core/processors/Chain.h"

#include <atomic>

namespace tovel
{

/** The effect chain of one sound generator ("FX").

    Effects are held in three kind lists (voice, monophonic, master) plus an all-effects list in
    insertion order; children and the state tree list them voice effects first, then monophonic,
    then master effects. The sound generator drives the voice and monophonic effects itself and
    calls renderMasterEffects after its voices. When all voices are killed, master effects with a
    tail ring out for 0.12 seconds before they are reset.

    Threads: structural changes happen on the message or loading thread under the iterator and
    audio locks; the passes run on the audio thread without locks and never allocate.
*/
class EffectProcessorChain : public Processor,
                             public Chain
{
public:
    /** Adds, removes, moves (master effects only) and lists the effects. */
    class EffectChainHandler : public Chain::Handler
    {
    public:
        explicit EffectChainHandler (EffectProcessorChain* chain);
        ~EffectChainHandler() override;

        /** [message or loading thread] Inserts before the sibling within the effect's kind
            list (appends when the sibling is not there); takes the iterator and audio locks while
            the chain is live. Takes ownership. May allocate. */
        void add (Processor* newProcessor, Processor* siblingToInsertBefore) override;

        /** [message or loading thread] Takes the iterator and audio locks while the chain
            or the effect is live. */
        void remove (Processor* processorToBeRemoved, bool deleteProcessor = true) override;

        /** Voice effects first, then monophonic, then master effects; null out of range. */
        Processor* getProcessor (int index) override;
        const Processor* getProcessor (int index) const override;

        /** [message thread] Master effects only: swaps with the effect delta places away (limited
            to the list), under the audio lock. */
        void moveProcessor (Processor* p, int delta) override;

        int getNumProcessors() const override;

        /** Tells the listeners, then empties all lists without deleting anything. */
        void clear() override;

    private:
        EffectProcessorChain* chain;

        JUCE_DECLARE_NON_COPYABLE (EffectChainHandler)
    };

    static constexpr double tailSeconds = 0.12;

    /** [message or loading thread] Built by its sound generator; the factory gets the
        sound generator's voice count. May allocate. */
    EffectProcessorChain (Processor* parentProcessor, const juce::String& id, int numVoices);
    ~EffectProcessorChain() override;

    //==============================================================================
    const juce::Identifier getTypeId() const override;
    juce::String getName() const override { return "FX Chain"; }
    juce::String getDescription() const override { return "chain"; }
    juce::Colour getColour() const override { return juce::Colour (0xff3a6666); }

    float getAttribute (int) const override { return 1.0f; }
    float getDefaultValue (int) const override { return 1.0f; }
    void setInternalAttribute (int, float) override {}

    Processor* getChildProcessor (int index) override { return handler.getProcessor (index); }
    const Processor* getChildProcessor (int index) const override { return handler.getProcessor (index); }
    int getNumChildProcessors() const override { return handler.getNumProcessors(); }
    int getNumInternalChains() const override { return 0; }

    /** [non-audio thread] Prepares every effect, grows the crossfade buffer to the block size and
        sets the tail length. May allocate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    Processor* getParentProcessor() override { return parentProcessor; }
    const Processor* getParentProcessor() const override { return parentProcessor; }
    Handler* getHandler() override { return &handler; }
    const Handler* getHandler() const override { return &handler; }

    //==============================================================================
    /** [audio thread] Renders every master effect that is not fully soft-bypassed, in list order,
        then counts the tail down; resets the master effects in the block where it runs out.
        Nothing when the chain is bypassed. Never allocates. */
    void renderMasterEffects (juce::AudioSampleBuffer& buffer);

    /** [audio thread] The voice pass: every non-bypassed voice effect renders the voice's
        stretch in list order. Nothing when the chain is bypassed. Never allocates. */
    void renderVoiceEffects (int voiceIndex, juce::AudioSampleBuffer& voiceBuffer, int startSample, int numSamples);

    /** [any thread] Starts the tail: when a non-bypassed master effect has one, every
        non-bypassed master effect ramps to soft bypass (under the audio lock). A bypassed chain
        only sets the counter to idle; a running tail is left alone. */
    void killMasterEffects();

    /** [any thread] Every master effect follows its bypass flag again; the tail becomes idle. */
    void restoreMasterEffectStates();

    /** [audio thread] restoreMasterEffectStates, then every master effect with a tail is reset. */
    void resetMasterEffects();

    /** Samples left in a running tail; -1 or less when idle. */
    juce::int64 getTailCounter() const noexcept { return tailCounter.load(); }
    int getTailLength() const noexcept { return tailLength; }

    /** Set by containers; copied into every voice effect added afterwards. */
    void setMonophonicRendering (bool shouldRenderMonophonic) noexcept { monophonicRendering = shouldRenderMonophonic; }
    bool isRenderingMonophonic() const noexcept { return monophonicRendering; }

    //==============================================================================
    /** The kind lists, in render order; the sound generator drives its voices through them. */
    const juce::Array<VoiceEffectProcessor*>& getVoiceEffects() const noexcept { return voiceEffects; }
    const juce::Array<MonophonicEffectProcessor*>& getMonophonicEffects() const noexcept { return monoEffects; }
    const juce::Array<MasterEffectProcessor*>& getMasterEffects() const noexcept { return masterEffects; }

    /** Every effect in insertion order. */
    const juce::Array<EffectProcessor*>& getAllEffects() const noexcept { return allEffects; }

private:
    friend class EffectChainHandler;

    Processor* const parentProcessor;

    bool monophonicRendering = false;
    std::atomic<juce::int64> tailCounter { -1 };
    int tailLength = 22050;

    juce::AudioSampleBuffer chainBuffer { 2, 0 };

    EffectChainHandler handler { this };

    juce::Array<VoiceEffectProcessor*> voiceEffects;
    juce::Array<MonophonicEffectProcessor*> monoEffects;
    juce::Array<MasterEffectProcessor*> masterEffects;
    juce::Array<EffectProcessor*> allEffects;

    JUCE_DECLARE_NON_COPYABLE (EffectProcessorChain)
};

} // namespace tovel
