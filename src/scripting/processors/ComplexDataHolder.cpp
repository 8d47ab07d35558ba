/*
 * Keeps three reference-counted lists and reaches them in two ways. The get-or-create calls share
 * one template that makes a missing object under the list's lock, while getSliderPackData and
 * getTable just look and give null when there is no entry. addDataObjects goes through a second
 * template that limits how many it appends. New objects receive the module found by getDataOwner.
 */
#include "scripting/processors/ComplexDataHolder.h"

#include "core/processors/Processor.h"
#include "scripting/api/ScriptingComplexData.h"

namespace tovel
{

namespace
{
/** The register rule every list follows (see getOrCreateSliderPackData). */
template <class ObjectType, class ListType>
ObjectType* complexDataGetOrCreate (ListType& list, int index, Processor* owner)
{
    // The lock covers lookup and insertion together, so two threads asking for the same missing
    // entry cannot both create it. The list calls below take it again, which works because
    // juce::CriticalSection is re-entrant.
    const typename ListType::ScopedLockType sl (list.getLock());

    if (auto* existing = list.getObjectPointer (index))
        return existing;

    juce::ReferenceCountedObjectPtr<ObjectType> created (new ObjectType (owner));

    if (index >= 0)
    {
        if (index < list.size())
            list.set (index, created.get());
        else
            list.add (created.get());
    }

    // The lookup is repeated because an append may land elsewhere: with 2 entries, index 5 puts
    // the new object at 2 and gives null, and the fourth such call in a row is the first to return
    // one.
    return list.getObjectPointer (index);
}

template <class ObjectType, class ListType>
void complexDataAppend (ListType& list, int numToAdd, Processor* owner)
{
    const typename ListType::ScopedLockType sl (list.getLock());
    // The room is measured once, before the loop adds to the list: with 4090 entries and 10
    // requested, 6 are added.
    const int room = ComplexDataHolder::maxObjectsPerType - list.size();

    for (int i = 0; i < juce::jmin (numToAdd, room); ++i)
        list.add (new ObjectType (owner));
}
} // namespace

ComplexDataHolder::ComplexDataHolder() = default;

ComplexDataHolder::~ComplexDataHolder()
{
    audioFiles.clear();
    tables.clear();
    sliderPacks.clear();
}

Processor* ComplexDataHolder::getDataOwner()
{
    // The cast searches the whole object at run time and gives null if that is no Processor.
    return dynamic_cast<Processor*> (this);
}

int ComplexDataHolder::getNumDataObjects (DataType type) const noexcept
{
    switch (type)
    {
        case DataType::SliderPack: return sliderPacks.size();
        case DataType::Table: return tables.size();
        case DataType::AudioFile: return audioFiles.size();
        case DataType::numDataTypes: break;
    }

    return 0;
}

void ComplexDataHolder::addDataObjects (DataType type, int numToAdd)
{
    if (numToAdd <= 0)
        return;

    switch (type)
    {
        case DataType::SliderPack: complexDataAppend<ScriptingObjects::ScriptSliderPackData> (sliderPacks, numToAdd, getDataOwner()); break;
        case DataType::Table: complexDataAppend<ScriptingObjects::ScriptTableData> (tables, numToAdd, getDataOwner()); break;
        case DataType::AudioFile: complexDataAppend<ScriptingObjects::ScriptAudioFile> (audioFiles, numToAdd, getDataOwner()); break;
        case DataType::numDataTypes: break;
    }
}

ScriptingObjects::ScriptSliderPackData* ComplexDataHolder::getOrCreateSliderPackData (int index)
{
    return complexDataGetOrCreate<ScriptingObjects::ScriptSliderPackData> (sliderPacks, index, getDataOwner());
}

ScriptingObjects::ScriptTableData* ComplexDataHolder::getOrCreateTableData (int index)
{
    return complexDataGetOrCreate<ScriptingObjects::ScriptTableData> (tables, index, getDataOwner());
}

// Unlike getSliderPackData and getTable, this creates a missing entry.
ScriptingObjects::ScriptAudioFile* ComplexDataHolder::getAudioFile (int index)
{
    return complexDataGetOrCreate<ScriptingObjects::ScriptAudioFile> (audioFiles, index, getDataOwner());
}

SliderPackData* ComplexDataHolder::getSliderPackData (int index)
{
    auto* d = sliderPacks.getObjectPointer (index);
    return d != nullptr ? &d->getSliderPackData() : nullptr;
}

const SliderPackData* ComplexDataHolder::getSliderPackData (int index) const
{
    auto* d = sliderPacks.getObjectPointer (index);
    return d != nullptr ? &d->getSliderPackData() : nullptr;
}

int ComplexDataHolder::getNumSliderPacks() const
{
    return sliderPacks.size();
}

Table* ComplexDataHolder::getTable (int index) const
{
    auto* d = tables.getObjectPointer (index);
    return d != nullptr ? &d->getTable() : nullptr;
}

int ComplexDataHolder::getNumTables() const
{
    return tables.size();
}

} // namespace tovel
