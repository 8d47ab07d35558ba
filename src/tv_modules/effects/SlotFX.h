#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "core/factories/FactoryType.h"

#include <atomic>

namespace tovel
{

/** "SlotFX": hosts exactly one other master effect and exchanges it at run time by type id (the
    scripting API's slot object and the state restore call loadEffect). While nothing else is
    loaded it hosts an EmptyFX.

    The exchange runs on the message or scripting thread while the audio thread keeps rendering:
    the new effect is built, prepared and named outside any lock, the pointer exchange happens
    under the iteration lock and then the audio lock (the audio thread renders under the audio
    lock), and the old effect is handed to the engine's deferred module deletion, so the audio
    thread never builds nor deletes an effect. A load that is refused or fails keeps the hosted
    effect and its state.
*/
class SlotFX : public MasterEffectProcessor
{
public:
    /** Refuses the polyphonic effects, the routing effects, the plug-in wrapper and slots. */
    class Constrainer : public FactoryType::Constrainer
    {
    public:
        /** [any thread] False for every refused type. */
        bool isTypeAllowed (const juce::Identifier& typeName) override;
        juce::String getDescription() const override { return "No poly FX"; }
    };

    /** [message or loading thread] Lists the allowed types and hosts an EmptyFX. May allocate. */
    SlotFX (MainController* mc, const juce::String& id);

    /** Deletes the hosted effect directly. */
    ~SlotFX() override;

    const juce::Identifier getTypeId() const override { return "SlotFX"; }
    juce::String getName() const override { return "Effect Slot"; }
    juce::String getDescription() const override { return "A placeholder for another effect that can be swapped dynamically."; }

    /** The slot has no attributes: every index reads -1 and setting does nothing. */
    float getAttribute (int) const override { return -1.0f; }
    float getDefaultValue (int) const override { return 1.0f; }
    void setInternalAttribute (int, float) override {}

    /** The hosted effect, whatever the index. */
    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }

    //==============================================================================
    /** [message or scripting thread; any number at once] Hosts a new effect of that type with the id slot id + "_" +
        type id (the same type keeps the hosted instance and its state). False, with the hosted
        effect kept, when the type is not allowed or cannot be built. Takes the iteration and the
        audio lock for the exchange only; may allocate. */
    bool loadEffect (const juce::String& typeId);

    /** [message or scripting thread] Hosts a new EmptyFX ("<slot id>_Empty"). Takes the
        iteration and the audio lock for the exchange only; may allocate. */
    void resetToEmptyEffect();

    /** [message or scripting thread] Exchanges the hosted effects of the two slots, with their
        type indexes and empty flags, under the iteration and audio lock: nothing is built or
        deleted, and the audio thread finds either slot hosting an effect at every moment. Each
        effect then belongs to its new slot (parent, buffers, live state); both slots send a
        rebuild and a change message. A slot swapped with itself stays as it is. */
    static void swap (SlotFX& a, SlotFX& b);

    /** The hosted effect (never null). */
    MasterEffectProcessor* getCurrentEffect() const noexcept { return hosted.load (std::memory_order_acquire); }

    /** True while the hosted effect is an EmptyFX. */
    bool isEmpty() const noexcept { return empty.load (std::memory_order_acquire); }

    /** The types the slot may host, in the effect registry's order. */
    const juce::StringArray& getAllowedTypes() const noexcept { return allowedTypes; }

    //==============================================================================
    /** [audio thread, under the audio lock] The hosted effect's modulation and rendering, unless
        it is empty or bypassed. */
    void renderWholeBuffer (juce::AudioSampleBuffer& buffer) override;

    /** [audio thread] The slot's own processing is its hosted effect's. */
    void applyEffect (juce::AudioSampleBuffer&, int, int) override {}

    void handleEvent (TovelEvent& e) override;
    void startMonophonicVoice() override;
    void stopMonophonicVoice() override;
    void resetMonophonicVoice() override;

    void resetEffect() override;
    void updateSoftBypass() override;
    void setSoftBypass (bool shouldBeBypassed, bool useRamp = true) override;
    bool hasTail() const override;
    bool isFadingOut() const noexcept override;

    /** [non-audio thread] Under the audio lock: the slot, then its hosted effect. May allocate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** The master effect tree; the hosted effect is its only child. */
    juce::ValueTree exportAsValueTree() const override;

    /** Loads the child's "Type" when it differs from the hosted one, then restores the hosted
        effect from the child. A child of a type that cannot be loaded leaves the slot as it is. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

private:
    /** True when the hosted effect renders and takes events. */
    bool isActive (const MasterEffectProcessor* fx) const noexcept;

    /** Gives the new effect the slot's rate, parent and name (outside the locks). */
    void adopt (MasterEffectProcessor& fx, const juce::String& typeName);

    /** Exchanges the hosted effect under the iteration and audio lock and stores the type index
        (-1 for an EmptyFX of a reset); the old one goes to the deferred deletion after the
        locks. False, with nothing exchanged, when the allowed type of that index is hosted
        already (another thread loaded it meanwhile). */
    bool exchange (MasterEffectProcessor* newEffect, bool markOldOffAir, bool isEmptyEffect, int typeIndex);

    std::atomic<int> currentTypeIndex { -1 };
    juce::StringArray allowedTypes;
    std::atomic<bool> empty { true };
    std::atomic<MasterEffectProcessor*> hosted { nullptr };

    JUCE_DECLARE_NON_COPYABLE (SlotFX)
};

} // namespace tovel
