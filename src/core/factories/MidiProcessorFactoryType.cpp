/*
 * Joins three MIDI processor types of its own and the hard-coded scripts into one list with
 * continuous numbering. createProcessor builds the first three rows itself and hands higher
 * indices unchanged to the inner registry, which subtracts the offset.
 */
#include "core/factories/MidiProcessorFactoryType.h"

#include "core/factories/ModuleRegistry.h"
#include "core/midi/MidiProcessor.h"
#include "core/synths/ModulatorSynth.h"

namespace tovel
{

namespace
{
enum MidiProcessorTypes
{
    scriptProcessor = 0,
    transposer,
    midiPlayer,
    // Must stay equal to HardcodedScriptFactoryType::firstTypeIndex and to the number of rows
    // added before the scripts; otherwise an index builds the wrong type.
    firstHardcodedScript
};

constexpr int numOwnMenuItems = 3;
} // namespace

MidiProcessorFactoryType::MidiProcessorFactoryType (Processor* o)
    : FactoryType (o),
      hardcodedScripts (std::make_unique<HardcodedScriptFactoryType> (o))
{
    typeList.add ({ "ScriptProcessor", "Script Processor" });
    typeList.add ({ "Transposer", "Transposer" });
    typeList.add ({ "MidiPlayer", "MIDI Player" });
    // Has to come last, so that the eight scripts land on rows 3 to 10.
    typeList.addArray (hardcodedScripts->getAllowedTypes());
}

MidiProcessorFactoryType::~MidiProcessorFactoryType() = default;

Processor* MidiProcessorFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    if (typeIndex >= firstHardcodedScript)
        return dynamic_cast<MidiProcessor*> (hardcodedScripts->createProcessor (typeIndex, id));

    ModuleRegistry::Arguments args;
    args.ownerSynth = dynamic_cast<ModulatorSynth*> (owner.get());

    // Every MIDI processor knows its sound generator from the start.
    auto* mp = dynamic_cast<MidiProcessor*> (createRegisteredType (ModuleRegistry::Family::MidiProcessor, typeIndex, id, args));

    if (mp != nullptr)
        mp->setOwnerSynth (args.ownerSynth);

    return mp;
}

int MidiProcessorFactoryType::fillPopupMenu (juce::PopupMenu& m, int startIndex)
{
    const auto allowed = getAllowedTypes();
    const int numItems = juce::jmin (numOwnMenuItems, allowed.size());

    for (int i = 0; i < numItems; ++i)
        m.addItem (startIndex + i, allowed.getReference (i).name, true, false);

    juce::PopupMenu hardcoded;
    // The submenu continues the numbering: with startIndex 1 and nothing refused, the own items
    // get ids 1 to 3, the scripts 4 to 11, and 12 is returned.
    const int next = hardcodedScripts->fillPopupMenu (hardcoded, startIndex + numOwnMenuItems);
    m.addSubMenu ("Hardcoded Scripts", hardcoded, true);

    return next;
}

} // namespace tovel
