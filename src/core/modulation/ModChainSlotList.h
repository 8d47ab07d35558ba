#pragma once

#include "core/modulation/BufferedModulatorChain.h"

#include <memory>

namespace tovel
{

/** The modulation chain collection of a module that owns modulation chains (a sound generator's
    gain and pitch, an effect's modulated parameters, the internal chains of some modulators).

    The owner describes its chains in its constructor (addChain), then calls finalise once, which
    creates one BufferedModulatorChain per description, in order. The owner then drives the
    entries per block and per voice.

    [message or loading thread] addChain, finalise and clear allocate; iterating the
    entries is free on any thread.
*/
class ModChainSlotList
{
public:
    ModChainSlotList();
    ~ModChainSlotList();

    /** Describes one chain: owner (its main controller and voice count are used), id, kind
        (BufferedModulatorChain::Kind) and mode. Call before finalise. */
    void addChain (Processor* owner, const juce::String& id, int kind, Modulation::Mode mode);

    /** Creates the entries and their chains from the descriptions, then forgets the
        descriptions. Call once. */
    void finalise();

    /** Deletes every chain, frees every buffer and the entries; the list is unfinalised again. */
    void clear();

    bool isFinalised() const noexcept { return finalised; }

    BufferedModulatorChain* begin() const noexcept { return entries.get(); }
    BufferedModulatorChain* end() const noexcept { return entries.get() + numEntries; }

    int size() const noexcept { return numEntries; }

    /** The entry at the index (the index-th description). */
    BufferedModulatorChain& operator[] (int index) const noexcept
    {
        jassert (juce::isPositiveAndBelow (index, numEntries));
        return entries[(size_t) index];
    }

    /** The chain of the entry at the index, or null. */
    ModulatorChain* getChain (int index) const noexcept;

private:
    struct Description
    {
        Processor* owner = nullptr;
        juce::String id;
        int kind = BufferedModulatorChain::Normal;
        Modulation::Mode mode = Modulation::GainMode;
    };

    juce::Array<Description> descriptions;
    std::unique_ptr<BufferedModulatorChain[]> entries;
    int numEntries = 0;
    bool finalised = false;

    JUCE_DECLARE_NON_COPYABLE (ModChainSlotList)
};

} // namespace tovel
