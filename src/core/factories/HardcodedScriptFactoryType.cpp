/*
 * Lists the hard-coded scripts and builds them for the MIDI registry, translating that registry's
 * index into a row of its own list. The owner, if it is a sound generator, goes both into the
 * creation arguments and to the finished processor.
 */
#include "core/factories/HardcodedScriptFactoryType.h"

#include "core/factories/ModuleRegistry.h"
#include "core/midi/MidiProcessor.h"
#include "core/synths/ModulatorSynth.h"

namespace tovel
{

HardcodedScriptFactoryType::HardcodedScriptFactoryType (Processor* o) : FactoryType (o)
{
    typeList.add ({ "LegatoWithRetrigger", "Legato with Retrigger" });
    typeList.add ({ "CCSwapper", "CC Swapper" });
    typeList.add ({ "ReleaseTrigger", "Release Trigger" });
    typeList.add ({ "CC2Note", "MIDI CC to Note Generator" });
    typeList.add ({ "ChannelFilter", "MIDI Channel Filter" });
    typeList.add ({ "ChannelSetter", "MIDI Channel Setter" });
    typeList.add ({ "MidiMuter", "MidiMuter" });
    typeList.add ({ "Arpeggiator", "Arpeggiator" });
}

HardcodedScriptFactoryType::~HardcodedScriptFactoryType() = default;

Processor* HardcodedScriptFactoryType::createProcessor (int typeIndex, const juce::String& id)
{
    ModuleRegistry::Arguments args;
    args.ownerSynth = dynamic_cast<ModulatorSynth*> (owner.get());

    // The MIDI registry's numbering: its rows 3 to 10 are this registry's 0 to 7.
    auto* mp = dynamic_cast<MidiProcessor*> (createRegisteredType (ModuleRegistry::Family::HardcodedScript, typeIndex - firstTypeIndex, id, args));

    if (mp != nullptr)
        mp->setOwnerSynth (args.ownerSynth);

    return mp;
}

} // namespace tovel
