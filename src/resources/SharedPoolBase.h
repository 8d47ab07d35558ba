#pragma once

#include "PoolBase.h"
#include "PoolEntry.h"

#include <memory>

namespace tovel
{

template <class DataType>
class SharedPoolBase;

/** How loadFromReference treats an entry: 0 reuse it, or list a new one weakly (its users keep
    it alive); 1 also keep a new one alive in the pool; 2 and 3 read an existing one again (3
    keeps a new one alive). */
enum PoolLoadPolicy
{
    LoadWeak = 0,
    LoadStrong,
    ReloadWeak,
    ReloadStrong
};

// Least form until the resource pools are built: strong handles only.
/** The handle users keep to a pool entry; it keeps the entry alive. Releasing the last handle
    of an entry that nothing else keeps takes it out of the pool. Copyable; copies share the
    entry. */
template <class DataType>
class PooledPointer
{
public:
    PooledPointer() = default;

    PooledPointer (SharedPoolBase<DataType>* p, typename PoolEntry<DataType>::Ptr e) : pool (p), entry (std::move (e)) {}

    PooledPointer (const PooledPointer& other) : pool (other.pool), entry (other.entry) {}

    PooledPointer& operator= (const PooledPointer& other)
    {
        if (this != &other)
        {
            clear();
            pool = other.pool;
            entry = other.entry;
        }

        return *this;
    }

    ~PooledPointer() { clear(); }

    PoolEntry<DataType>* get() const noexcept { return entry.get(); }
    bool isValid() const noexcept { return entry != nullptr; }

    /** The data, null when not valid. */
    DataType* getData() const noexcept { return entry != nullptr ? &entry->data : nullptr; }

    /** The entry's reference, an empty one when not valid. */
    PoolHelpers::Reference getReference() const { return entry != nullptr ? entry->ref : PoolHelpers::Reference(); }

    /** A copy of the entry's additional data, undefined when not valid. */
    juce::var getAdditionalData() const { return entry != nullptr ? entry->additionalData : juce::var(); }

    /** [non-audio thread] Releases the entry; the pool hears about it (changed, or removed
        when this was its last user). */
    void clear();

private:
    juce::WeakReference<SharedPoolBase<DataType>> pool;
    typename PoolEntry<DataType>::Ptr entry;
};

// Least form until the resource pools are built: file loading, reuse and reload, the table
// texts; no embedded data and no shared cache.
/** The pool of one resource type: loads each resource once and hands out handles to it.

    Threads: loads run on the calling (non-audio) thread; the entry lists are guarded by the
    pool's own lock, since one stand-in pool serves every controller of the process.
*/
template <class DataType>
class SharedPoolBase : public PoolBase
{
public:
    explicit SharedPoolBase (FileHandlerBase::FolderType t) : type (t) {}
    ~SharedPoolBase() override { masterReference.clear(); }

    FileHandlerBase::FolderType getFileType() const noexcept { return type; }

    /** [non-audio thread] The entry for the reference: an existing one (read again with the
        reload policies), else a new one read from the file. An empty handle when nothing could
        be read. May allocate; reads the file. */
    PooledPointer<DataType> loadFromReference (PoolHelpers::Reference r, PoolLoadPolicy policy)
    {
        typename PoolEntry<DataType>::Ptr existing;

        {
            const juce::ScopedLock sl (listLock);
            existing = findEntry (r);
        }

        if (existing != nullptr)
        {
            if (policy == LoadWeak || policy == LoadStrong)
            {
                sendPoolChangeMessage (Changed, juce::sendNotificationAsync, r);
                return { this, existing };
            }

            auto stream = r.openInputStream();

            if (stream == nullptr)
            {
                juce::Logger::writeToLog (r.getReferenceText() + " wasn't found.");
                return {};
            }

            DataType newData;
            juce::var newAdditionalData;
            loadInto (std::move (stream), newData, newAdditionalData);

            std::swap (existing->data, newData);
            existing->additionalData = newAdditionalData;

            sendPoolChangeMessage (Reloaded, juce::sendNotification, r);
            return { this, existing };
        }

        if (r.getMode() == PoolHelpers::Reference::EmbeddedData)
            return {}; // no embedded pool data in this form

        auto stream = r.openInputStream();

        if (stream == nullptr)
        {
            juce::Logger::writeToLog (r.getReferenceText() + " wasn't found.");
            return {};
        }

        typename PoolEntry<DataType>::Ptr e (new PoolEntry<DataType> (r));
        loadInto (std::move (stream), e->data, e->additionalData);

        {
            const juce::ScopedLock sl (listLock);
            entries.add (e.get());

            if (policy == LoadStrong || policy == ReloadStrong)
                keptEntries.add (e);
        }

        sendPoolChangeMessage (Added, juce::sendNotificationAsync, {});
        return { this, e };
    }

    /** The number of listed entries (dead ones included until they are removed). */
    int getNumEntries() const
    {
        const juce::ScopedLock sl (listLock);
        return entries.size();
    }

    /** The first listed entry index with the reference's hash, -1 when none. */
    int indexOf (const PoolHelpers::Reference& r) const
    {
        const juce::ScopedLock sl (listLock);

        for (int i = 0; i < entries.size(); ++i)
            if (auto* e = entries.getReference (i).get(); e != nullptr && e->ref == r)
                return i;

        return -1;
    }

    /** The additional data of the listed entry, undefined when none. */
    juce::var getAdditionalDataFor (const PoolHelpers::Reference& r) const
    {
        const juce::ScopedLock sl (listLock);

        if (auto e = const_cast<SharedPoolBase*> (this)->findEntry (r))
            return e->additionalData;

        return {};
    }

    /** The pool table's texts of the listed entry at index: its reference text, its size in
        kB with one decimal (PoolHelpers::getDataSize / 1024) and its reference count; empty for
        an index outside the list or a dead entry. [any non-audio thread] allocates */
    juce::StringArray getTableTexts (int index) const
    {
        const juce::ScopedLock sl (listLock);

        if (! juce::isPositiveAndBelow (index, entries.size()))
            return {};

        auto* e = entries.getReference (index).get();

        if (e == nullptr)
            return {};

        const double kiloBytes = (double) PoolHelpers::getDataSize (e->data) / 1024.0;
        return { e->ref.getReferenceText(), juce::String (kiloBytes, 1) + " kB", juce::String (e->getReferenceCount()) };
    }

    /** Forgets every entry (users keep theirs alive) and tells the listeners once. */
    void clearEntries()
    {
        {
            const juce::ScopedLock sl (listLock);
            keptEntries.clear();
            entries.clear();
        }

        sendPoolChangeMessage (Removed, juce::sendNotificationAsync, {});
    }

private:
    friend class PooledPointer<DataType>;

    typename PoolEntry<DataType>::Ptr findEntry (const PoolHelpers::Reference& r)
    {
        for (const auto& w : entries)
            if (auto* e = w.get(); e != nullptr && e->ref == r)
                return e;

        return nullptr;
    }

    /** [the releasing thread] A strong handle let go of e (still alive while released holds
        it): keep listing it while someone else uses it, else forget it. */
    void released (typename PoolEntry<DataType>::Ptr& released)
    {
        const auto r = released->ref;
        int index = -1;

        {
            const juce::ScopedLock sl (listLock);

            for (int i = 0; i < entries.size(); ++i)
                if (entries.getReference (i).get() == released.get())
                    index = i;
        }

        if (index == -1)
        {
            released = nullptr;
            return;
        }

        released = nullptr;

        bool stillAlive = false;

        {
            const juce::ScopedLock sl (listLock);

            if (juce::isPositiveAndBelow (index, entries.size()))
            {
                stillAlive = entries.getReference (index).get() != nullptr;

                if (! stillAlive)
                {
                    entries.remove (index);
                    entries.minimiseStorageOverheads();
                }
            }
        }

        sendPoolChangeMessage (stillAlive ? Changed : Removed, juce::sendNotificationAsync, r);
    }

    void loadInto (std::unique_ptr<juce::InputStream> stream, DataType& data, juce::var& additionalData);

    const FileHandlerBase::FolderType type;
    juce::CriticalSection listLock;
    juce::Array<juce::WeakReference<PoolEntry<DataType>>> entries;
    juce::ReferenceCountedArray<PoolEntry<DataType>> keptEntries;
    std::unique_ptr<juce::AudioFormatManager> formatManager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SharedPoolBase)
    JUCE_DECLARE_NON_COPYABLE (SharedPoolBase)
};

template <class DataType>
void PooledPointer<DataType>::clear()
{
    if (entry == nullptr)
        return;

    auto* p = pool.get();

    if (p == nullptr || ! entry->ref.isValid())
    {
        entry = nullptr;
        return;
    }

    p->released (entry);
}

template <>
inline void SharedPoolBase<juce::AudioBuffer<float>>::loadInto (std::unique_ptr<juce::InputStream> stream, juce::AudioBuffer<float>& data, juce::var& additionalData)
{
    juce::AudioFormatManager* formats = nullptr;

    {
        const juce::ScopedLock sl (listLock);

        if (formatManager == nullptr)
        {
            formatManager = std::make_unique<juce::AudioFormatManager>();
            formatManager->registerBasicFormats();
        }

        formats = formatManager.get();
    }

    PoolHelpers::loadData (*formats, std::move (stream), data, additionalData);
}

template <>
inline void SharedPoolBase<SharedFileReference<juce::MidiFile>>::loadInto (std::unique_ptr<juce::InputStream> stream, SharedFileReference<juce::MidiFile>& data, juce::var&)
{
    PoolHelpers::loadData (std::move (stream), data);
}

} // namespace tovel
