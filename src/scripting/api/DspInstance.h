#pragma once

#include "scripting/api/AssignableObject.h"
#include "scripting/api/ConstScriptingObject.h"
#include "tools/VariantBuffer.h"
#include "tv_modules/dsp/DspBaseObject.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace tovel
{

class DspFactory;

/** The script object "DspModule" around one module of a DSP library: scripts prepare it, set
    and read its parameters (also by subscript), read its constants, bypass it with a one-block
    crossfade and run it in place over buffers.

    Every access to the module (prepare, process, setters, bypass changes, destruction) takes the
    instance's spin lock, since parameters may change on another thread than the one processing;
    contention seen while processing is reported to the debug logger. processBlock allocates
    nothing.
*/
class DspInstance : public ConstScriptingObject,
                    public AssignableObject
{
public:
    /** The most constants a module can publish to scripts. */
    static constexpr int maxConstants = 32;

    /** The most buffers one processBlock call hands to the module. */
    static constexpr int maxChannels = 16;

    /** [scripting thread] may allocate. An instance without a factory has no module (its methods
        return their empty values). */
    explicit DspInstance (DspFactory* factory = nullptr, const juce::String& moduleName = {});
    ~DspInstance() override;

    /** [scripting thread] Creates the module through the factory, registers the script methods
        and reads the module's constants. Throws "The module X wasn't found in the Library." for
        a name the factory does not know. May allocate. */
    void initialise();

    juce::Identifier getObjectName() const override { return "DspModule"; }
    juce::String getDisplayName() const override { return "DSP object"; }
    juce::String getValueText() const override { return moduleName; }
    bool objectExists() const override { return object != nullptr; }

    /** [scripting or audio thread] Runs the module over a buffer or an array of buffers in place.
        Throws a message text when the data do not fit (see the script method). No allocation. */
    virtual void processBlock (const juce::var& data);

    /** [scripting thread] takes the lock; allocates the bypass-switch buffer. */
    void prepareToPlay (double sampleRate, int samplesPerBlock);

    void setParameter (int index, float newValue);
    juce::var getParameter (int index) const;
    void setStringParameter (int index, const juce::String& text);
    juce::String getStringParameter (int index) const;
    bool isBypassed() const { return bypassed.load(); }
    void setBypassed (bool shouldBeBypassed);
    juce::String getInfo() const;
    int getNumParameters() const;
    int getNumModuleConstants() const;
    juce::var getConstant (int index) const;
    juce::String getConstantId (int index) const;

    void assign (int index, const juce::var& newValue) override { setParameter (index, (float) newValue); }
    juce::var getAssignedValue (int index) const override { return getParameter (index); }
    int getCachedIndex (const juce::var& indexExpression) const override;

    DspBaseObject* getModule() const noexcept { return object; }

private:
    void processChannels (float** channels, int numChannels, int numSamples);
    void reportContention();

    juce::SpinLock lock;
    juce::String moduleName;
    juce::ReferenceCountedObjectPtr<DspFactory> factory;
    DspBaseObject* object = nullptr;
    juce::AudioSampleBuffer bypassSwitchBuffer;
    std::atomic<bool> bypassed { false }, switchBypass { false };
    bool prepared = false;

    juce::StringArray constantNames;
    juce::Array<juce::var> constantValues;
    juce::Array<std::pair<int, juce::VariantBuffer::Ptr>> bufferConstants;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (DspInstance)
};

} // namespace tovel
