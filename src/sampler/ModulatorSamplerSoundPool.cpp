/*
 * Shares loaded streaming sounds by the hash of their reference and monolith infos by their id.
 * The sounds are held weakly, so an entry can outlive its sound: counts and indices include such
 * dead entries until a cleaning pass, while lookups and the memory sum skip them. The infos are
 * held by counted references and leave only through clearUnreferencedMonoliths or the destructor.
 * Each list has its own lock, and no method here holds both at once. Handle counts and both
 * cleaning passes report through sendChangeMessageIfNotifying; adding or removing single entries
 * reports nothing.
 */
#include "ModulatorSamplerSoundPool.h"

#include "core/controller/MainController.h"
#include "core/controller/SampleManager.h"

namespace tovel
{

ModulatorSamplerSoundPool::ModulatorSamplerSoundPool (MainController* mc, FileHandlerBase* parentHandler)
    : SafeChangeBroadcaster ("Sample Pool"),
      PoolBase (mc, parentHandler)
{
}

ModulatorSamplerSoundPool::~ModulatorSamplerSoundPool()
{
    // Must come first: the cleaner is the first member declared and so the last destroyed, and a
    // tick after this point would work on a list being torn down.
    cleaner.stopTimer();

    {
        const juce::ScopedLock sl (entryLock);
        entries.clear();
    }

    const juce::ScopedLock sl (monolithLock);
    monolithInfos.clear();
}

void ModulatorSamplerSoundPool::sendChangeMessageIfNotifying()
{
    // A change made while notifications are off is dropped, not queued: switching them on again
    // sends nothing by itself.
    if (notifyChanges.load())
        sendChangeMessage();
}

void ModulatorSamplerSoundPool::countFileHandleOpened() noexcept
{
    // Counted before the message goes out, so a listener that reads the count in response sees the
    // new value.
    StreamingSamplerSoundPool::countFileHandleOpened();
    sendChangeMessageIfNotifying();
}

void ModulatorSamplerSoundPool::countFileHandleClosed() noexcept
{
    StreamingSamplerSoundPool::countFileHandleClosed();
    sendChangeMessageIfNotifying();
}

//==============================================================================
int ModulatorSamplerSoundPool::getNumEntries() const
{
    const juce::ScopedLock sl (entryLock);
    // The lock ends with the call, so the count may be stale by the time an index is used; the
    // index methods therefore check their range again.
    return entries.size();
}

PoolHelpers::Reference ModulatorSamplerSoundPool::getReferenceAt (int index) const
{
    const juce::ScopedLock sl (entryLock);
    return juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).ref : PoolHelpers::Reference();
}

void ModulatorSamplerSoundPool::clearEntries()
{
    const juce::ScopedLock sl (entryLock);
    entries.clear();
}

juce::StringArray ModulatorSamplerSoundPool::getTableTexts (int index) const
{
    const auto text = getTextForDataItem (index);

    // Gives an empty array rather than a row holding one empty string.
    if (text.isEmpty())
        return {};

    return { text };
}

juce::Identifier ModulatorSamplerSoundPool::getTypeFolderId() const
{
    static const juce::Identifier samples ("Samples");
    return samples;
}

juce::String ModulatorSamplerSoundPool::getTextForDataItem (int index) const
{
    const juce::ScopedLock sl (entryLock);
    return juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).ref.getReferenceText() : juce::String();
}

//==============================================================================
void ModulatorSamplerSoundPool::addSound (const PoolHelpers::Reference& ref, StreamingSamplerSound* sound)
{
    const juce::ScopedLock sl (entryLock);
    entries.add ({ ref, sound });
}

StreamingSamplerSound::Ptr ModulatorSamplerSoundPool::findSound (juce::int64 hashCode) const
{
    const juce::ScopedLock sl (entryLock);

    // With several entries of one hash, a dead one is passed over, so a sample loaded again before
    // the cleaner ran is still found.
    for (const auto& e : entries)
        if (e.ref.getHashCode() == hashCode)
            if (auto* s = e.sound.get())
                return s;

    return nullptr;
}

void ModulatorSamplerSoundPool::removeEntry (juce::int64 hashCode)
{
    const juce::ScopedLock sl (entryLock);

    // Runs backwards because a removal shifts the later entries down; going forwards would skip
    // the neighbour of a removed one.
    for (int i = entries.size(); --i >= 0;)
        if (entries.getReference (i).ref.getHashCode() == hashCode)
            entries.remove (i);
}

void ModulatorSamplerSoundPool::releaseSounds (juce::ReferenceCountedArray<StreamingSamplerSound>& sounds)
{
    const juce::ScopedLock sl (entryLock);
    sounds.clear();
}

void ModulatorSamplerSoundPool::clearDeadEntries()
{
    // Lets the regular timer tick cost one atomic read when no sound has died.
    if (! dirty.load())
        return;

    juce::Array<SoundPoolEntry> living;

    {
        const juce::ScopedLock sl (entryLock);

        for (const auto& e : entries)
            if (e.sound.get() != nullptr)
                living.add (e);

        // The old list now sits in the local array and is freed at the end of the method, after
        // the lock is released.
        entries.swapWith (living);
    }

    sendChangeMessageIfNotifying();
    dirty.store (false);
}

//==============================================================================
void ModulatorSamplerSoundPool::addMonolithInfo (MulcMonolithInfo::Ptr info)
{
    const juce::ScopedLock sl (monolithLock);
    // Compares pointers, not ids: two info objects with the same id are both kept, and
    // findMonolithInfo returns the earlier one.
    monolithInfos.addIfNotAlreadyThere (info.get());
}

MulcMonolithInfo::Ptr ModulatorSamplerSoundPool::findMonolithInfo (const juce::String& monolithId) const
{
    // Both sides are converted, so "a/b" and "a_b" find the same info.
    const auto wanted = monolithId.replaceCharacter ('/', '_');
    const juce::ScopedLock sl (monolithLock);

    for (auto* info : monolithInfos)
        if (info->getId().replaceCharacter ('/', '_') == wanted)
            return info;

    return nullptr;
}

int ModulatorSamplerSoundPool::getNumMonolithInfos() const
{
    const juce::ScopedLock sl (monolithLock);
    return monolithInfos.size();
}

void ModulatorSamplerSoundPool::clearUnreferencedMonoliths()
{
    juce::ReferenceCountedArray<MulcMonolithInfo> released;

    {
        const juce::ScopedLock sl (monolithLock);

        for (int i = monolithInfos.size(); --i >= 0;)
        {
            // The list's own count: nobody else holds the info any more.
            if (monolithInfos.getObjectPointerUnchecked (i)->getReferenceCount() == 1)
            {
                // Added before the removal so the info survives it: the count goes from 1 to 2,
                // back to 1, and reaches 0 only when the local array is cleared.
                released.add (monolithInfos.getObjectPointerUnchecked (i));
                monolithInfos.remove (i);
            }
        }
    }

    // The infos unmap their files here, outside the lock.
    released.clear();
    sendChangeMessageIfNotifying();
}

//==============================================================================
juce::int64 ModulatorSamplerSoundPool::getMemoryUsageForAllSamples() const
{
    // Checked before the lock is taken, so a query during preloading never waits for the list.
    if (const_cast<ModulatorSamplerSoundPool*> (this)->getMainController()->getSampleManager().isPreloading())
        return 0;

    juce::int64 bytes = 0;
    const juce::ScopedLock sl (entryLock);

    for (const auto& e : entries)
        if (auto* s = e.sound.get())
            bytes += s->getMemoryUsage();

    return bytes;
}

} // namespace tovel
