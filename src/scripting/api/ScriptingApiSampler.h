#pragma once

#include "sampler/ModulatorSamplerSound.h"
#include "scripting/api/CallRefusal.h"
#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/ScriptingApiContent.h"

namespace tovel
{

class ModulatorSampler;

/** The sample properties in the order scripts index them (0 "ID" .. 22 "Reversed"). */
struct SamplePropertyIndex
{
    static constexpr int numProperties = 23;

    /** The identifier at the index; an empty one outside 0 .. 22. */
    static juce::Identifier get (int index);
};

/** The tail of the refusal of a write while the sampler loads a map (after the method name). */
inline constexpr const char* samplerLoadingRefusal = "() can't be called while a sample map loads";

/** The script object "Sampler": a script's access to one sampler module. It switches round
    robin, picks the active group, loads and lists sample maps, purges microphone positions,
    reads and writes sample properties and hands out "Sample" objects for sounds.

    Bound to a sampler by weak reference: once it is gone (or when the object was bound to
    something that is no sampler) every method refuses and returns its neutral value. Refusals
    keep their text (getLastRefusal), have no effect and let the script go on. Writes to a
    sound's tree or files and the collector swap are refused on the audio thread; map loading and purging go to the
    sample-loading thread with the voices killed. While a map loads, writes to sounds and purges
    are refused whole.

    [thread of the calling script] The selection belongs to the object and has no lock.
*/
class ScriptingApi::Sampler : public ConstScriptingObject
{
public:
    /** [scripting thread] The sampler may be null or another module: then the object stands for
        nothing. */
    Sampler (Processor* scriptProcessor, Processor* sampler);

    juce::Identifier getObjectName() const override { return "Sampler"; }
    bool objectExists() const override;
    bool objectDeleted() const override { return ! objectExists(); }

    /** The text of the last refused call (empty when none was). */
    juce::String getLastRefusal() const { return lastRefusal.get(); }
    void clearRefusal() noexcept { lastRefusal.clear(); }

    //==============================================================================
    void enableRoundRobin (bool shouldUseRoundRobin);
    void setActiveGroup (int activeGroupIndex);
    void refreshRRMap();
    int getRRGroupsForMessage (int noteNumber, int velocity);
    void setSortByRRGroup (bool shouldSort);
    bool isNoteNumberMapped (int noteNumber);

    int getNumMicPositions();
    juce::String getMicPositionName (int channelIndex);
    bool isMicPositionPurged (int micIndex);
    void purgeMicPosition (juce::String micName, bool shouldBePurged);

    void loadSampleMap (juce::String sampleMapId);
    juce::String getCurrentSampleMapId();
    juce::var getSampleMapList();
    bool clearSampleMap();
    bool saveCurrentSampleMap (juce::String relativePath);
    void importSamples (juce::var fileNames, bool skipExistingSamples);

    int getNumAttributes();
    juce::String getAttributeId (int index);
    juce::var getAttribute (int index);
    void setAttribute (int index, float value);
    void setUseStaticMatrix (bool shouldUseStaticMatrix);
    void refreshInterface();

    void selectSounds (juce::String pattern);
    int getNumSelectedSounds();
    juce::var getSoundProperty (int propertyIndex, int soundIndex);
    void setSoundProperty (int soundIndex, int propertyIndex, juce::var newValue);
    void setSoundPropertyForSelection (int propertyIndex, juce::var newValue);
    void setSoundPropertyForAllSamples (int propertyIndex, juce::var newValue);

    juce::var createSelection (juce::String pattern);
    juce::var createSelectionFromIndexes (juce::var indexData);
    juce::var createListFromScriptSelection();
    juce::var createListFromGUISelection() { return {}; }
    juce::var loadSampleForAnalysis (int soundIndex);

    //==============================================================================
    /** The selection's sounds that still exist, in selection order. */
    juce::ReferenceCountedArray<ModulatorSamplerSound> getSelectedSounds() const;

private:
    ModulatorSampler* getSampler (const char* methodName);
    ModulatorSampler* getSamplerSilently() const;

    /** The sampler for a call that writes a sound's tree or files: none on the audio thread. */
    ModulatorSampler* getSamplerForWrite (const char* methodName);

    bool needsRoundRobinOff (ModulatorSampler& s);
    template <typename... Parts>
    void refuse (Parts&&... parts)
    {
        lastRefusal.set (std::forward<Parts> (parts)...);
    }

    /** "Sample" objects for the sounds, a null entry giving one on no sound. */
    juce::var makeSampleObjects (const juce::ReferenceCountedArray<ModulatorSamplerSound>& sounds);

    /** Sets the property in each sound's tree (no undo) through the deferred call. */
    void setPropertyDeferred (ModulatorSampler& s, const juce::Identifier& id, const juce::var& value,
                              juce::ReferenceCountedArray<ModulatorSamplerSound> sounds);

    juce::WeakReference<Processor> sampler;
    ModulatorSamplerSound::SelectedItemSet selection;
    CallRefusal lastRefusal;

    JUCE_DECLARE_NON_COPYABLE (Sampler)
};

} // namespace tovel
