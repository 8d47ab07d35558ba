#pragma once

#include "scripting/api/AssignableObject.h"
#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/ModuleHandler.h"
#include "scripting/api/ScriptingApiContent.h"

namespace tovel
{

class Modulation;

namespace ScriptingObjects
{
/** What the module handles share: a weak reference to one module and the methods every handle
    class offers on it. A handle never owns its module; once it is gone every call does nothing
    and returns its neutral value (0, false, an empty text or undefined).

    [thread of the calling script] Attribute, bypass and intensity setters only store and send
    the module's change message (pooled on the audio thread: wait-free, no allocation).
    Structural changes and restores refuse the audio thread with a script error, and so does
    restoring a script module while its own callback runs. */
class ModuleHandleBase : public ConstScriptingObject
{
public:
    /** [scripting thread] The module may be null. Constants: "ScriptParameters" (unless left
        out), then one per attribute. Allocates. */
    ModuleHandleBase (Processor* scriptProcessor, Processor* module, const char* invalidName, bool withScriptParameters = true);

    bool objectExists() const override { return module != nullptr; }
    bool objectDeleted() const override { return module == nullptr; }

    Processor* getModule() const noexcept { return module.get(); }

    /** What the debugger shows: the module's id ("Invalid" without one) and the class name. */
    juce::String getDisplayName() const override;
    juce::String getDataTypeText() const override { return getObjectName().toString(); }

    juce::String getId() const;
    void setAttribute (int index, float value);
    juce::var getAttribute (int index) const;
    juce::String getAttributeId (int index) const;
    int getNumAttributes() const;
    void setBypassed (bool shouldBeBypassed);
    bool isBypassed() const;
    juce::String exportState();
    void restoreState (const juce::String& text);
    juce::String exportScriptControls();
    void restoreScriptControls (const juce::String& text);
    double getCurrentLevel (bool leftChannel) const;

    juce::var addModulator (int chainIndex, const juce::String& type, const juce::String& id);
    juce::var getModulatorChain (int chainIndex);
    juce::var addGlobalModulator (int chainIndex, const juce::var& globalModulator, const juce::String& id);
    juce::var addStaticGlobalModulator (int chainIndex, const juce::var& globalModulator, const juce::String& id);

protected:
    /** Registers the methods every class has, in the order of the list (one name each). */
    void registerShared (std::initializer_list<const char*> names);

    /** Whether exportState also puts the quoted text on the clipboard. */
    virtual bool exportsToClipboard() const { return true; }

    juce::WeakReference<Processor> module;
    ApiHelpers::ModuleHandler moduleHandler;

private:
    juce::var addGlobal (int chainIndex, const juce::var& globalModulator, const juce::String& id, bool asStatic);
    Chain* getModulatorChainAt (int chainIndex) const;
};

/** "Modulator": a handle on a modulator. Writes attributes by name through the index operator. */
class ScriptingModulator : public ModuleHandleBase,
                           public AssignableObject
{
public:
    ScriptingModulator (Processor* scriptProcessor, Processor* module);

    juce::Identifier getObjectName() const override { return "Modulator"; }
    juce::String getValueText() const override;

    /** Limited by the modulation mode: gain 0..1, pitch -12..12 semitones (stored divided by
        12), any other -1..1. */
    void setIntensity (float newIntensity);

    /** The stored intensity, in semitones in pitch mode. */
    float getIntensity() const;

    double getCurrentLevel() const;

    /** A "TableProcessor" handle on a modulator with tables; undefined for another modulator;
        without module, a handle without module. */
    juce::var asTableProcessor();

    void assign (int index, const juce::var& newValue) override { setAttribute (index, (float) newValue); }
    juce::var getAssignedValue (int) const override { return 1.0; }

    /** The attribute index of the name; -1 when none matches. Throws "Modulator does not
        exist" without a module. */
    int getCachedIndex (const juce::var& key) const override;

private:
    Modulation* getModulation() const;
};

/** "Effect": a handle on an effect. */
class ScriptingEffect : public ModuleHandleBase
{
public:
    ScriptingEffect (Processor* scriptProcessor, Processor* module);

    juce::Identifier getObjectName() const override { return "Effect"; }

    /** "FilterModes": the filter mode numbers by name. */
    class FilterModeObject : public ConstScriptingObject
    {
    public:
        explicit FilterModeObject (Processor* scriptProcessor);
        juce::Identifier getObjectName() const override { return "FilterModes"; }
    };
};

/** "ChildSynth": a handle on a sound generator. */
class ScriptingSynth : public ModuleHandleBase
{
public:
    ScriptingSynth (Processor* scriptProcessor, Processor* module);

    juce::Identifier getObjectName() const override { return "ChildSynth"; }
    juce::String getValueText() const override;

    /** Only while the calling script runs onInit: the child at the index of a container. */
    juce::var getChildSynthByIndex (int index);

    /** A "Sampler" object on a sampler; undefined for another module. */
    juce::var asSampler();

    /** A "RoutingMatrix" handle on the module (no validity check: without module the handle
        has none either). */
    juce::var getRoutingMatrix();
};

/** "MidiProcessor": a handle on a MIDI processor. Its state never goes to the clipboard. */
class ScriptingMidiProcessor : public ModuleHandleBase,
                               public AssignableObject
{
public:
    ScriptingMidiProcessor (Processor* scriptProcessor, Processor* module);

    juce::Identifier getObjectName() const override { return "MidiProcessor"; }

    void assign (int index, const juce::var& newValue) override { setAttribute (index, (float) newValue); }
    juce::var getAssignedValue (int) const override { return 1.0; }
    int getCachedIndex (const juce::var& key) const override;

    /** A "MidiPlayer" on the module when it is a MIDI player; undefined for another module or
        none. */
    juce::var asMidiPlayer();

protected:
    bool exportsToClipboard() const override { return false; }
};

/** True when the calling script processor runs its onInit callback. */
bool isRunningOnInit (Processor* scriptProcessor);

} // namespace ScriptingObjects

} // namespace tovel
