#pragma once

#include "scripting/api/ScriptingModuleHandles.h"

namespace tovel
{

class AudioSampleProcessor;
class LookupTableProcessor;
class RoutableProcessor;
class SlotFX;
class Table;

namespace ScriptingObjects
{
/** "SlotFX": a handle on an effect slot. No method runs the validity check: each tests the slot
    itself, and a missing slot makes it do nothing. */
class ScriptingSlotFX : public ModuleHandleBase
{
public:
    /** A module that is no slot gives a handle without module. */
    ScriptingSlotFX (Processor* scriptProcessor, Processor* module);

    juce::Identifier getObjectName() const override { return "SlotFX"; }

    /** Waits for the voices to be killed, then loads the type; a type the slot does not know
        leaves it hosting its empty effect. An "Effect" handle on what the slot hosts afterwards
        (without module when the slot is missing). Refused on the audio thread with a script
        error: the wait and the new effect belong to the scripting thread. */
    juce::var setEffect (const juce::String& typeName);

    /** An "Effect" handle on the hosted effect; undefined without a slot. */
    juce::var getCurrentEffect();

    /** Hosts the empty effect again. Refused on the audio thread like setEffect (it builds an
        effect). */
    void clear();

    /** Exchanges the hosted effects with the slot of another "SlotFX" handle (anything else:
        nothing). No effect is built or deleted. Refused on the audio thread like setEffect (it
        takes the engine's locks and posts messages); a slot swapped with itself is left alone
        anywhere. */
    void swap (const juce::var& otherSlot);

private:
    SlotFX* getSlot() const;
};

/** "AudioSampleProcessor": a handle on a module with an audio file and a played range. Every
    method runs the validity check first. */
class ScriptingAudioSampleProcessor : public ModuleHandleBase
{
public:
    ScriptingAudioSampleProcessor (Processor* scriptProcessor, Processor* module);

    juce::Identifier getObjectName() const override { return "AudioSampleProcessor"; }

    /** The loaded file's sample count, 0 when none. */
    int getSampleLength() const;

    /** Under the engine's audio lock: the range start .. max (start, end), clamped to the file;
        an empty range is kept as such. */
    void setSampleRange (int start, int end);

    /** Loads the file through the pool. A reference that names no file keeps the loaded one;
        an empty text unloads. */
    void setFile (const juce::String& reference);

private:
    AudioSampleProcessor* getAudioSampleProcessor() const;
};

/** "TableProcessor": a handle on a module's lookup tables, addressed by table index. No method
    runs the validity check: a missing module or a table index the module lacks does nothing. */
class ScriptingTableProcessor : public ModuleHandleBase
{
public:
    ScriptingTableProcessor (Processor* scriptProcessor, Processor* module);

    juce::Identifier getObjectName() const override { return "TableProcessor"; }

    void addTablePoint (int tableIndex, float x, float y);
    void reset (int tableIndex);
    void setTablePoint (int tableIndex, int pointIndex, float x, float y, float curve);

    /** The table's own text form; empty without a table. */
    juce::String exportAsBase64 (int tableIndex) const;

    /** Text that does not decode leaves the table as it is. */
    void restoreFromBase64 (int tableIndex, const juce::String& text);

private:
    Table* getTableAt (int tableIndex) const;
};

/** "RoutingMatrix": a handle on a module's channel routing matrix. Its channel counts are read
    once, when the handle is made (-1 each without a matrix). Every method runs the validity
    check and needs the module to have a matrix. */
class ScriptRoutingMatrix : public ConstScriptingObject
{
public:
    ScriptRoutingMatrix (Processor* scriptProcessor, Processor* module);

    juce::Identifier getObjectName() const override { return "RoutingMatrix"; }
    juce::String getDisplayName() const override;

    bool objectExists() const override { return module != nullptr; }
    bool objectDeleted() const override { return module == nullptr; }

    bool addConnection (int sourceChannel, int destinationChannel);
    bool removeConnection (int sourceChannel, int destinationChannel);

    /** Resets to the default routing and then removes 0 → 0 and 1 → 1. */
    void clear();

    /** The source channel's meter value; 0 for a channel outside the source channels. */
    float getSourceGainValue (int channelIndex) const;

private:
    RoutableProcessor* getRoutable() const;

    juce::WeakReference<Processor> module;
};

} // namespace ScriptingObjects
} // namespace tovel
