#include "core/modulation/ModChainSlotList.h"

namespace tovel
{

ModChainSlotList::ModChainSlotList() = default;

ModChainSlotList::~ModChainSlotList()
{
    clear();
    descriptions.clear();
}

void ModChainSlotList::addChain (Processor* owner, const juce::String& id, int kind, Modulation::Mode mode)
{
    jassert (owner != nullptr); // the owner's controller and voice count make the chain
    jassert (! finalised);      // describe every chain before finalising

    descriptions.add ({ owner, id, kind, mode });
}

void ModChainSlotList::finalise()
{
    if (finalised)
    {
        jassertfalse; // finalise runs once, at the end of the owner's construction
        return;
    }

    numEntries = 0;
    entries.reset();

    if (! descriptions.isEmpty())
    {
        entries.reset (new BufferedModulatorChain[(size_t) descriptions.size()]);

        for (const auto& d : descriptions)
        {
            jassert (d.owner->getVoiceAmount() <= ModulatorChain::maxVoices); // owners have at most maxVoices voices

            auto* chain = new ModulatorChain (d.owner->getMainController(), d.id, d.owner->getVoiceAmount(), d.mode, d.owner);
            entries[(size_t) numEntries++].initialise (chain, d.kind);
        }
    }

    descriptions.clear();
    finalised = true;
}

void ModChainSlotList::clear()
{
    for (auto& e : *this)
        e.release();

    entries.reset();
    numEntries = 0;
    finalised = false;
}

ModulatorChain* ModChainSlotList::getChain (int index) const noexcept
{
    return juce::isPositiveAndBelow (index, numEntries) ? entries[(size_t) index].getChain() : nullptr;
}

} // namespace tovel
