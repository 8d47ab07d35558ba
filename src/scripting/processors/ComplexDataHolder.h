#pragma once

#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SliderPackProcessor.h"

#include <juce_core/juce_core.h>

namespace tovel
{

class Processor;

namespace ScriptingObjects
{
class ScriptAudioFile;
class ScriptSliderPackData;
class ScriptTableData;
} // namespace ScriptingObjects

/** The slider packs, tables and audio files a script module owns: three lists of script data
    objects, addressed by index, that the module saves (their counts) with its state and hands to
    editors and modules as its slider packs and tables.

    Threads: objects are created on the scripting, message or loading thread; the lists are
    guarded by their own locks, so editors may ask for an entry from the message thread. */
class ComplexDataHolder : public SliderPackProcessor,
                          public LookupTableProcessor
{
public:
    enum class DataType
    {
        SliderPack = 0,
        Table,
        AudioFile,
        numDataTypes
    };

    /** A state from outside cannot make a module own more than this many of one kind. */
    static constexpr int maxObjectsPerType = 4096;

    ComplexDataHolder();
    ~ComplexDataHolder() override;

    int getNumDataObjects (DataType type) const noexcept;

    /** Appends that many new objects of the kind (a count of 0 or less adds none), up to
        maxObjectsPerType in all. May allocate. */
    void addDataObjects (DataType type, int numToAdd);

    /** The entry at the index when there is one. Otherwise a new object of the module: for an
        index of 0 or more it replaces the entry at the index inside the list, else it is
        appended. The result is the entry at the index afterwards: null for an index further
        past the end (the new object stays appended) or below 0 (it is not kept). */
    ScriptingObjects::ScriptSliderPackData* getOrCreateSliderPackData (int index);
    ScriptingObjects::ScriptTableData* getOrCreateTableData (int index);
    ScriptingObjects::ScriptAudioFile* getAudioFile (int index);

    SliderPackData* getSliderPackData (int index) override;
    const SliderPackData* getSliderPackData (int index) const override;
    int getNumSliderPacks() const override;

    Table* getTable (int index) const override;
    int getNumTables() const override;

private:
    /** The module the objects belong to (the most derived class is one). */
    Processor* getDataOwner();

    juce::ReferenceCountedArray<ScriptingObjects::ScriptSliderPackData, juce::CriticalSection> sliderPacks;
    juce::ReferenceCountedArray<ScriptingObjects::ScriptTableData, juce::CriticalSection> tables;
    juce::ReferenceCountedArray<ScriptingObjects::ScriptAudioFile, juce::CriticalSection> audioFiles;

    JUCE_DECLARE_NON_COPYABLE (ComplexDataHolder)
};

} // namespace tovel
