#include "core/factories/HardcodedScriptFactoryType.h"

#include "core/midi/MidiProcessor.h"
#include "core/synths/ModulatorSynth.h"
#include "scripting/hardcoded/Arpeggiator.h"
#include "scripting/hardcoded/CCSwapper.h"
#include "scripting/hardcoded/CCToNoteProcessor.h"
#include "scripting/hardcoded/ChannelFilterScriptProcessor.h"
#include "scripting/hardcoded/ChannelSetterScriptProcessor.h"
#include "scripting/hardcoded/LegatoProcessor.h"
#include "scripting/hardcoded/MuteAllScriptProcessor.h"
#include "scripting/hardcoded/ReleaseTriggerScriptProcessor.h"

namespace tovel
{

namespace
{
enum HardcodedScriptTypes
{
    legatoWithRetrigger = HardcodedScriptFactoryType::firstTypeIndex,
    ccSwapper,
    releaseTrigger,
    cc2Note,
    channelFilter,
    channelSetter,
    midiMuter,
    arpeggiator
};
} // namespace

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
    if (owner == nullptr)
        return nullptr;

    auto* mc = owner->getMainController();
    auto* ownerSynth = dynamic_cast<ModulatorSynth*> (owner.get());

    MidiProcessor* mp = nullptr;

    switch (typeIndex)
    {
        case legatoWithRetrigger: mp = new LegatoProcessor (mc, id, ownerSynth); break;
        case ccSwapper: mp = new CCSwapper (mc, id, ownerSynth); break;
        case releaseTrigger: mp = new ReleaseTriggerScriptProcessor (mc, id, ownerSynth); break;
        case cc2Note: mp = new CCToNoteProcessor (mc, id, ownerSynth); break;
        case channelFilter: mp = new ChannelFilterScriptProcessor (mc, id, ownerSynth); break;
        case channelSetter: mp = new ChannelSetterScriptProcessor (mc, id, ownerSynth); break;
        case midiMuter: mp = new MuteAllScriptProcessor (mc, id, ownerSynth); break;
        case arpeggiator: mp = new Arpeggiator (mc, id, ownerSynth); break;
        default: return nullptr;
    }

    mp->setOwnerSynth (ownerSynth);
    return mp;
}

} // namespace tovel
