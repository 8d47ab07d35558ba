#pragma once

#include "sampler/ModulatorSamplerSound.h"
#include "scripting/api/CallRefusal.h"
#include "scripting/api/ConstScriptingObject.h"

namespace tovel
{

class ModulatorSampler;
class JavascriptProcessor;

namespace ScriptingObjects
{

/** The script object "Sample": a handle on one sound of a sampler. A script reads and writes
    its properties, copies it within its sample map, reads its audio into buffers and writes new
    audio into its sample files.

    The sound is held by counted reference (it may be null: a handle on no sound refuses every
    call with "Sound does not exist"); the sampler by weak reference. Refusals keep their text
    (getLastRefusal) and have no effect. Every write is refused on the audio thread, and writes
    to the tree while the sampler loads a map.

    [thread of the calling script] File reading and writing here blocks.
*/
class ScriptingSamplerSound : public ConstScriptingObject
{
public:
    ScriptingSamplerSound (Processor* scriptProcessor, ModulatorSampler* sampler, ModulatorSamplerSound::Ptr sound);

    juce::Identifier getObjectName() const override { return "Sample"; }
    bool objectExists() const override { return sound != nullptr; }
    bool objectDeleted() const override { return sound == nullptr; }

    juce::String getValueText() const override;

    juce::String getLastRefusal() const { return lastRefusal.get(); }
    void clearRefusal() noexcept { lastRefusal.clear(); }
    ModulatorSamplerSound* getSound() const noexcept { return sound.get(); }

    //==============================================================================
    juce::var get (int propertyIndex);
    void set (int propertyIndex, juce::var newValue);
    void setFromJSON (juce::var object);
    void deleteSample() {}
    juce::var duplicateSample();
    juce::var loadIntoBufferArray();
    bool replaceAudioFile (juce::var buffers);

    //==============================================================================
    /** The longest duplicateSample waits for the engine to suspend. */
    static constexpr int maxSuspensionWaitMs = 1000;

private:
    /** False (refused) when there is no sound, or on the audio thread for a write. */
    bool checkSound (bool isWrite, const char* methodName);

    /** Runs a write to the sound's tree unless its sampler is loading a map (then refused). */
    template <typename Write>
    void writeUnlessLoading (const char* methodName, Write&& write);
    template <typename... Parts>
    void refuse (Parts&&... parts)
    {
        lastRefusal.set (std::forward<Parts> (parts)...);
    }

    juce::WeakReference<Processor> sampler;
    ModulatorSamplerSound::Ptr sound;
    CallRefusal lastRefusal;

    JUCE_DECLARE_NON_COPYABLE (ScriptingSamplerSound)
};

} // namespace ScriptingObjects

} // namespace tovel
