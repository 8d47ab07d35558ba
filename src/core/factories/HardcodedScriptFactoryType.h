#pragma once

#include "core/factories/FactoryType.h"

namespace tovel
{

/** The registry of the eight hard-coded script processors, owned and used only by the MIDI
    processor registry.

    Its creation takes the MIDI registry's numbering (3 to 10), so that the MIDI registry can hand
    its index on unchanged; its own list and getTypeIndex number the rows 0 to 7. Lists and
    creation allocate: never on the audio thread.
*/
class HardcodedScriptFactoryType : public FactoryType
{
public:
    /** The MIDI registry's index of this registry's first row. */
    static constexpr int firstTypeIndex = 3;

    /** [message or loading thread] May allocate. */
    explicit HardcodedScriptFactoryType (Processor* owner);
    ~HardcodedScriptFactoryType() override;

    /** [message or loading thread] For an index of 3 to 10, the processor of row index - 3
        with the owner's main controller, the id and the owner as its sound generator; null
        otherwise or without an owner. May allocate. */
    Processor* createProcessor (int typeIndex, const juce::String& id) override;

    const juce::Array<ProcessorEntry>& getTypeList() const override { return typeList; }

private:
    juce::Array<ProcessorEntry> typeList;

    JUCE_DECLARE_NON_COPYABLE (HardcodedScriptFactoryType)
};

} // namespace tovel
