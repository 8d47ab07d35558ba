#pragma once

#include "FactoryType.h"

namespace tovel
{

/** The module registry of every MIDI processor chain: the MIDI processor types and their
    creation; every new processor gets the owning sound generator.

    No MIDI processor type is registered yet, so the lists are empty and creation returns null.
    Lists and creation allocate: never on the audio thread.
*/
class MidiProcessorFactoryType : public FactoryType
{
public:
    /** [message thread or loading thread] */
    explicit MidiProcessorFactoryType (Processor* owner);
    ~MidiProcessorFactoryType() override;

    /** Null for every index (no type is registered). */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

private:
    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (MidiProcessorFactoryType)
};

} // namespace tovel
