#pragma once

#include "core/factories/HardcodedScriptFactoryType.h"

#include <memory>

namespace tovel
{

/** The module registry of every MIDI processor chain: the script processor, the transposer and
    the MIDI player, followed by the eight hard-coded script processors, which it has its own
    hard-coded registry build. Every processor either of them builds is told which sound
    generator (the owner) it belongs to.

    Lists and creation allocate: never on the audio thread.
*/
class MidiProcessorFactoryType : public FactoryType
{
public:
    /** [message or loading thread] May allocate. */
    explicit MidiProcessorFactoryType (Processor* owner);
    ~MidiProcessorFactoryType() override;

    /** [message or loading thread] Rows 3 and up through the hard-coded registry; rows 0
        to 2 here. The new processor has the owner as its sound generator. Null for an index
        outside the list or without an owner. May allocate. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    /** [message thread] The first three allowed types as items, then the hard-coded types in a
        "Hardcoded Scripts" sub-menu whose ids run on; returns the next free id. May allocate. */
    int fillPopupMenu (juce::PopupMenu& m, int startIndex = 1) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

    HardcodedScriptFactoryType& getHardcodedFactory() noexcept { return *hardcodedScripts; }

private:
    std::unique_ptr<HardcodedScriptFactoryType> hardcodedScripts;
    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (MidiProcessorFactoryType)
};

} // namespace tovel
