#pragma once

#include "FileHandlerBase.h"
#include "PoolBase.h"
#include "PoolDataProvider.h"
#include "PoolEntry.h"

#include "codec/TovelLosslessAudioFormat.h"
#include "core/diagnostics/InputReport.h"

#include <memory>
#include <type_traits>

namespace tovel
{

template <class DataType>
class SharedPoolBase;

/** How loadFromReference treats an entry (the numbers are passed around, so they are fixed):

    | policy       | entry already listed | new from a file, shared-cache pool | new from a file, other pool |
    | LoadWeak     | returned unchanged   | added to the shared cache          | listed weakly only          |
    | LoadStrong   | returned unchanged   | listed and kept (cache bypassed)   | listed and kept             |
    | ReloadWeak   | read again           | added to the shared cache          | listed weakly only          |
    | ReloadStrong | read again           | added to the shared cache          | listed and kept             |

    New entries from the embedded data go to the shared cache in a shared-cache pool, else they
    are always listed and kept. */
enum PoolLoadPolicy
{
    LoadWeak = 0,
    LoadStrong,
    ReloadWeak,
    ReloadStrong
};

/** The handle users keep to a pool entry: a strong one keeps the entry alive, a weak one only
    observes it. Releasing a strong handle tells the pool: Changed while someone else still
    holds the entry, else the entry leaves the pool's list and Removed is sent. Copyable.
    [non-audio thread] copying and releasing may send asynchronous pool messages. */
template <class DataType>
class PooledPointer
{
public:
    using Entry = PoolEntry<DataType>;

    /** A strong handle to nothing. */
    PooledPointer() = default;

    PooledPointer (SharedPoolBase<DataType>* p, Entry* e, bool isStrong = true) : strong (isStrong), pool (p)
    {
        if (strong)
            entry = e;
        else if (e != nullptr)
            weakEntry = e;
    }

    PooledPointer (const PooledPointer& other) : strong (other.strong), pool (other.pool), entry (other.entry), weakEntry (other.weakEntry) {}

    PooledPointer& operator= (const PooledPointer& other)
    {
        if (this != &other)
        {
            if (strong)
                clear();

            pool = other.pool;
            weakEntry = other.weakEntry;
            entry = other.entry;
            strong = other.strong;
        }

        return *this;
    }

    ~PooledPointer()
    {
        weakEntry = nullptr;

        if (strong)
            clear();

        entry = nullptr;
        pool = nullptr;
    }

    /** The entry: the counted one when strong, the observed one (null once it died) when weak. */
    Entry* get() const noexcept { return strong ? entry.get() : weakEntry.get(); }

    bool isValid() const noexcept { return get() != nullptr; }
    bool isStrong() const noexcept { return strong; }

    /** The data, null when not valid. */
    DataType* getData() const noexcept
    {
        auto* e = get();
        return e != nullptr ? &e->data : nullptr;
    }

    /** The entry's reference, an empty one when not valid. */
    PoolHelpers::Reference getReference() const
    {
        auto* e = get();
        return e != nullptr ? e->ref : PoolHelpers::Reference();
    }

    /** The entry's additional data, undefined when not valid. */
    juce::var getAdditionalData() const
    {
        auto* e = get();
        return e != nullptr ? e->additionalData : juce::var();
    }

    /** [non-audio thread] Releases a strong handle while its pool exists and its reference is
        valid: Changed when the entry lives on, else it leaves the pool's list with Removed.
        Nothing when the pool does not list the entry (a shared-cache entry, a cleared pool). */
    void clear();

private:
    friend class SharedPoolBase<DataType>;

    bool strong = true;
    juce::WeakReference<SharedPoolBase<DataType>> pool;
    typename Entry::Ptr entry;
    juce::WeakReference<Entry> weakEntry;
};

/** The entries of one data type shared by every pool of that type in the process (all plug-in
    instances): images always, audio files on AUv3 hosts. Entries live until the last pool of the
    type goes. [non-audio thread] takes its own lock. */
template <class DataType>
class SharedCache : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<SharedCache>;
    using EntryPtr = typename PoolEntry<DataType>::Ptr;

    /** Whether an entry's reference has the hash. */
    bool contains (juce::int64 hash) const { return get (hash) != nullptr; }

    /** The entry with the hash, or null. */
    EntryPtr get (juce::int64 hash) const
    {
        const juce::ScopedLock sl (lock);

        for (auto* e : entries)
            if (e->ref.getHashCode() == hash)
                return e;

        return nullptr;
    }

    /** Appends the entry unless one with the same hash is there. */
    void add (PoolEntry<DataType>* e)
    {
        const juce::ScopedLock sl (lock);

        for (auto* existing : entries)
            if (existing->ref.getHashCode() == e->ref.getHashCode())
                return;

        entries.add (e);
    }

    int size() const
    {
        const juce::ScopedLock sl (lock);
        return entries.size();
    }

    /** The cache of the type for a new pool: created by the first, shared by the others.
        Takes the process-wide lock. */
    static Ptr acquire()
    {
        auto& g = global();
        const juce::ScopedLock sl (g.lock);

        if (g.numUsers++ == 0)
            g.instance = new SharedCache();

        return g.instance;
    }

    /** A pool of the type goes; the last one lets the cache go (with the pool's pointer). */
    static void release()
    {
        auto& g = global();
        const juce::ScopedLock sl (g.lock);

        if (--g.numUsers == 0)
            g.instance = nullptr;
    }

private:
    struct Global
    {
        juce::CriticalSection lock;
        int numUsers = 0;
        Ptr instance;
    };

    static Global& global()
    {
        static Global g;
        return g;
    }

    juce::CriticalSection lock;
    juce::ReferenceCountedArray<PoolEntry<DataType>> entries;
};

/** The pool of one data type: each resource is loaded once per plug-in instance (or once per
    process through the shared cache) and handed out as PooledPointer handles. Loading prefers the
    embedded pool data over files (see loadFromReference).

    The entry list observes every entry the pool loaded (weakly, in the order of loading); the
    kept list keeps the entries alive that no user holds (embedded items, bulk loads, the strong
    policies). Entries are found by the hash code of their reference.

    Threads: a pool is loaded from one thread at a time (the callers' engine locks); the lists
    are guarded by a lock of their own as well, since handles are released anywhere. Listeners
    hear Added and Changed later on the message thread, Reloaded at once on the loading thread.
*/
template <class DataType>
class SharedPoolBase : public PoolBase
{
public:
    using ManagedPtr = PooledPointer<DataType>;
    using Entry = PoolEntry<DataType>;

    /** A pool of the type owned by parentHandler (null for a free pool). [message thread] */
    SharedPoolBase (MainController* mc, FileHandlerBase* parentHandler, FileHandlerBase::FolderType t)
        : PoolBase (mc, parentHandler), type (t), sharedCache (SharedCache<DataType>::acquire())
    {
        if constexpr (std::is_same_v<DataType, juce::AudioBuffer<float>>)
        {
            formatManager = std::make_unique<juce::AudioFormatManager>();
            formatManager->registerBasicFormats();
            formatManager->registerFormat (new mulc::TovelLosslessAudioFormat(), false);
        }
    }

    ~SharedPoolBase() override
    {
        {
            const juce::ScopedLock sl (listLock);
            keptEntries.clear();
            entries.clear();
        }

        sharedCache = nullptr;
        SharedCache<DataType>::release();
        masterReference.clear();
    }

    FileHandlerBase::FolderType getFileType() const noexcept { return type; }
    void setFileType (FileHandlerBase::FolderType t) noexcept { type = t; }

    /** The audio pool's reader of every audio format of the engine (null in other pools). */
    juce::AudioFormatManager* getAudioFormatManager() const noexcept { return formatManager.get(); }

    /** The cache of this data type shared in the process. */
    SharedCache<DataType>& getSharedCache() const noexcept { return *sharedCache; }

    //==============================================================================
    int getNumEntries() const override
    {
        const juce::ScopedLock sl (listLock);
        return entries.size();
    }

    PoolHelpers::Reference getReferenceAt (int index) const override
    {
        const juce::ScopedLock sl (listLock);

        if (auto* e = juce::isPositiveAndBelow (index, entries.size()) ? entries.getReference (index).get() : nullptr)
            return e->ref;

        return {};
    }

    /** The first listed index whose entry's reference has the hash of r; -1 when none. */
    int indexOf (const PoolHelpers::Reference& r) const
    {
        const juce::ScopedLock sl (listLock);
        return indexOfLocked (r.getHashCode());
    }

    /** A weak handle to the listed entry of the reference, or an empty (weak) handle. */
    ManagedPtr getWeakReferenceToEntry (const PoolHelpers::Reference& r) const
    {
        const juce::ScopedLock sl (listLock);
        const int i = indexOfLocked (r.getHashCode());
        return ManagedPtr (const_cast<SharedPoolBase*> (this), i >= 0 ? entries.getReference (i).get() : nullptr, false);
    }

    /** A count on a listed entry for a reader that is no user of it (a table, a preview): its
        data stays readable while another thread releases the entry's last handle. It lets go
        under the list lock, as the handles do, so the entry is never freed while the list
        hands it out again. */
    class CountedEntry : public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<CountedEntry>;

        CountedEntry (const SharedPoolBase* p, Entry* e) : pool (const_cast<SharedPoolBase*> (p)), entry (e) {}

        ~CountedEntry() override
        {
            if (auto* p = pool.get())
            {
                const juce::ScopedLock sl (p->listLock);
                entry = nullptr;
            }
        }

        Entry& getEntry() const noexcept { return *entry; }

    private:
        juce::WeakReference<SharedPoolBase> pool;
        typename Entry::Ptr entry;

        JUCE_DECLARE_NON_COPYABLE (CountedEntry)
    };

    /** The counted listed entry of the reference; null when none. */
    typename CountedEntry::Ptr getCountedEntry (const PoolHelpers::Reference& r) const
    {
        const juce::ScopedLock sl (listLock);
        const int i = indexOfLocked (r.getHashCode());

        if (auto* e = i >= 0 ? entries.getReference (i).get() : nullptr)
            return new CountedEntry (this, e);

        return nullptr;
    }

    void clearEntries() override
    {
        ScopedChangeNotifier n (*this, Removed);
        juce::ReferenceCountedArray<Entry> released;

        {
            const juce::ScopedLock sl (listLock);
            released.swapWith (keptEntries);
            entries.clear();
        }
    }

    juce::var getAdditionalDataFor (const PoolHelpers::Reference& r) const override
    {
        const juce::ScopedLock sl (listLock);
        const int i = indexOfLocked (r.getHashCode());

        if (auto* e = i >= 0 ? entries.getReference (i).get() : nullptr)
            return e->additionalData;

        return {};
    }

    juce::StringArray getTableTexts (int index) const override
    {
        typename Entry::Ptr e;

        {
            const juce::ScopedLock sl (listLock);

            if (juce::isPositiveAndBelow (index, entries.size()))
                e = entries.getReference (index).get();
        }

        if (e == nullptr)
            return {};

        // The count without the one this function holds.
        const int count = e->getReferenceCount() - 1;
        const double kiloBytes = (double) PoolHelpers::getDataSize (e->data) / 1024.0;
        juce::StringArray texts { e->ref.getReferenceText(), juce::String (kiloBytes, 1) + " kB", juce::String (count) };

        // Let go under the lock: were this the last count, the list must not hand the entry
        // out again while it is freed.
        const juce::ScopedLock sl (listLock);
        e = nullptr;
        return texts;
    }

    void writeEntryData (juce::OutputStream& output, const PoolHelpers::Reference& r) override
    {
        const auto handle = getWeakReferenceToEntry (r);

        if (auto* e = handle.get())
            encode (output, e->data, r.getResolvedFile());
    }

    juce::Identifier getTypeFolderId() const override { return FileHandlerBase::getFolderName (type); }

    //==============================================================================
    /** [non-audio thread] The entry for a reference (see PoolLoadPolicy):
        1. a reference the embedded data holds is served from it, whatever its text said;
        2. a shared-cache pool returns its cached entry (no message);
        3. a listed entry is returned (Changed) or, with a reload policy, read again (Reloaded,
           at once);
        4. otherwise a new entry is read from the embedded item or the file (Added).
        An empty handle when nothing can be opened; a missing file logs its reference text +
        " wasn't found." to the debug logger. Data that cannot be decoded still makes an entry.
        May allocate; reads files. */
    ManagedPtr loadFromReference (PoolHelpers::Reference r, PoolLoadPolicy policy)
    {
        auto* provider = getDataProvider();

        if (provider->containsReference (r))
            r = provider->makeEmbeddedReference (r);

        if (usesSharedCache())
            if (auto cached = sharedCache->get (r.getHashCode()))
                return ManagedPtr (this, cached.get());

        typename Entry::Ptr existing;

        if (PoolHelpers::shouldSearchInPool (policy))
        {
            const juce::ScopedLock sl (listLock);
            const int i = indexOfLocked (r.getHashCode());

            if (i >= 0)
                existing = entries.getReference (i).get();
        }

        if (existing != nullptr)
        {
            if (policy == LoadWeak || policy == LoadStrong)
            {
                sendPoolChangeMessage (Changed, juce::sendNotificationAsync, r);
                return ManagedPtr (this, existing.get());
            }

            auto stream = r.openInputStream();

            if (stream == nullptr)
            {
                logMissing (r);

                // The entry may have lost its last handle meanwhile: free it under the lock.
                const juce::ScopedLock sl (listLock);
                existing = nullptr;
                return {};
            }

            if constexpr (std::is_same_v<DataType, juce::AudioBuffer<float>>)
            {
                // Modules' audio code reads the buffer while it is read again: the new data is
                // built aside and swapped in whole under their locks, the old data freed here.
                // Another thread may swap its own reload in meanwhile: copy under the entry's guard.
                DataType fresh;
                juce::var freshAdditionalData;
                existing->readData ([&freshAdditionalData] (const DataType&, const juce::var& a) { freshAdditionalData = a.clone(); });

                if (load (std::move (stream), r, fresh, freshAdditionalData))
                    existing->swapDataWithReadersLocked (fresh, freshAdditionalData);
            }
            else
            {
                load (std::move (stream), r, existing->data, existing->additionalData);
            }

            sendPoolChangeMessage (Reloaded, juce::sendNotification, r);
            return ManagedPtr (this, existing.get());
        }

        typename Entry::Ptr e (new Entry (r));

        if (r.getMode() == PoolHelpers::Reference::EmbeddedData)
        {
            auto stream = provider->openItemStream (r);

            if (stream == nullptr)
                return {};

            decode (stream.release(), e->data);
            e->additionalData = provider->getAdditionalDataFor (r);

            if (usesSharedCache())
                sharedCache->add (e.get());
            else
                list (e, true);
        }
        else
        {
            auto stream = r.openInputStream();

            if (stream == nullptr)
            {
                logMissing (r);
                return {};
            }

            load (std::move (stream), r, e->data, e->additionalData);

            if (usesSharedCache() && policy != LoadStrong)
                sharedCache->add (e.get());
            else
                list (e, PoolHelpers::keepsStrongReference (policy));
        }

        sendPoolChangeMessage (Added, juce::sendNotificationAsync, {});
        return ManagedPtr (this, e.get());
    }

    /** [non-audio thread] Lists and keeps every file of the pool's type in its folder (the
        shared cache is bypassed); listeners hear one Added. Reads every file. */
    void loadAllFilesFromDirectory()
    {
        {
            const juce::ScopedLock sl (listLock);
            keptEntries.clear();
            entries.clear();
        }

        ScopedChangeNotifier n (*this, Added);

        auto* handler = getFileHandler();

        if (handler == nullptr)
            return;

        const auto files = handler->getFilesOfType (type);
        const bool wasUsingCache = usesSharedCache();
        setUseSharedCache (false);

        for (const auto& f : files)
            loadFromReference (PoolHelpers::Reference (getMainController(), f.getFullPathName(), type), LoadStrong);

        setUseSharedCache (wasUsingCache);
    }

    /** [non-audio thread] Loads every item of the embedded data, in item order; listeners hear one
        Added. */
    void loadAllFilesFromDataProvider()
    {
        ScopedChangeNotifier n (*this, Added);

        for (const auto& r : getDataProvider()->getListOfAllEntries())
            loadFromReference (r, LoadStrong);
    }

private:
    friend class PooledPointer<DataType>;

    int indexOfLocked (juce::int64 hash) const
    {
        for (int i = 0; i < entries.size(); ++i)
            if (auto* e = entries.getReference (i).get(); e != nullptr && e->ref.getHashCode() == hash)
                return i;

        return -1;
    }

    void list (const typename Entry::Ptr& e, bool keep)
    {
        const juce::ScopedLock sl (listLock);
        entries.add (e.get());

        if (keep)
            keptEntries.add (e);
    }

    void logMissing (const PoolHelpers::Reference& r) { PoolHelpers::logMissingResource (getMainController(), r); }

    /** The release of a strong handle (PooledPointer::clear). */
    void release (ManagedPtr& handle)
    {
        const auto r = handle.entry->ref;
        bool removed = false;

        {
            const juce::ScopedLock sl (listLock);
            const int i = indexOfLocked (r.getHashCode());

            if (i < 0)
                return;

            handle.entry = nullptr;
            handle.strong = false;

            if (entries.getReference (i).get() == nullptr)
            {
                entries.remove (i);
                entries.minimiseStorageOverheads();
                removed = true;
            }
        }

        sendPoolChangeMessage (removed ? Removed : Changed, juce::sendNotificationAsync, r);
    }

    // The loaders of each type (files; false when the data was left as it was), and the codec's
    // read and write (embedded data).
    bool load (std::unique_ptr<juce::InputStream> stream, const PoolHelpers::Reference& r, DataType& data, juce::var& additionalData);
    void decode (juce::InputStream* stream, DataType& data);
    void encode (juce::OutputStream& output, const DataType& data, const juce::File& sourceFile);

    FileHandlerBase::FolderType type;
    typename SharedCache<DataType>::Ptr sharedCache;

    juce::CriticalSection listLock;
    juce::Array<juce::WeakReference<Entry>> entries;
    juce::ReferenceCountedArray<Entry> keptEntries;
    std::unique_ptr<juce::AudioFormatManager> formatManager;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SharedPoolBase)
    JUCE_DECLARE_NON_COPYABLE (SharedPoolBase)
};

template <class DataType>
void PooledPointer<DataType>::clear()
{
    auto* p = pool.get();

    if (! strong || p == nullptr || entry == nullptr || ! entry->ref.isValid())
        return;

    p->release (*this);
}

//==============================================================================
template <>
inline bool SharedPoolBase<juce::AudioBuffer<float>>::load (std::unique_ptr<juce::InputStream> s, const PoolHelpers::Reference& r, juce::AudioBuffer<float>& d, juce::var& a)
{
    if (s == nullptr)
        return false;

    if (const auto result = PoolHelpers::loadData (*formatManager, std::move (s), d, a); result.failed())
    {
        InputReport::report (getMainController(), "The audio file " + r.getReferenceText().quoted() + " was not loaded: " + result.getErrorMessage(), true);
        return false;
    }

    return true;
}

template <>
inline bool SharedPoolBase<juce::Image>::load (std::unique_ptr<juce::InputStream> s, const PoolHelpers::Reference& r, juce::Image& d, juce::var& a)
{
    PoolHelpers::loadData (std::move (s), d, a, r.getHashCode());
    return true;
}

template <>
inline bool SharedPoolBase<juce::ValueTree>::load (std::unique_ptr<juce::InputStream> s, const PoolHelpers::Reference&, juce::ValueTree& d, juce::var& a)
{
    PoolHelpers::loadData (std::move (s), d, a);
    return true;
}

template <>
inline bool SharedPoolBase<SharedFileReference<juce::MidiFile>>::load (std::unique_ptr<juce::InputStream> s, const PoolHelpers::Reference&, SharedFileReference<juce::MidiFile>& d, juce::var& a)
{
    PoolHelpers::loadData (std::move (s), d, a);
    return true;
}

template <>
inline bool SharedPoolBase<SharedFileReference<juce::String>>::load (std::unique_ptr<juce::InputStream> s, const PoolHelpers::Reference&, SharedFileReference<juce::String>& d, juce::var&)
{
    PoolHelpers::loadData (std::move (s), d);
    return true;
}

template <>
inline void SharedPoolBase<juce::AudioBuffer<float>>::decode (juce::InputStream* s, juce::AudioBuffer<float>& d)
{
    getDataProvider()->getCompressor().readAudio (s, d);
}
template <>
inline void SharedPoolBase<juce::Image>::decode (juce::InputStream* s, juce::Image& d)
{
    getDataProvider()->getCompressor().readImage (s, d);
}
template <>
inline void SharedPoolBase<juce::ValueTree>::decode (juce::InputStream* s, juce::ValueTree& d)
{
    getDataProvider()->getCompressor().readTree (s, d);
}
template <>
inline void SharedPoolBase<SharedFileReference<juce::MidiFile>>::decode (juce::InputStream* s, SharedFileReference<juce::MidiFile>& d)
{
    getDataProvider()->getCompressor().readMidi (s, d);
}
template <>
inline void SharedPoolBase<SharedFileReference<juce::String>>::decode (juce::InputStream* s, SharedFileReference<juce::String>& d)
{
    getDataProvider()->getCompressor().readText (s, d);
}

template <>
inline void SharedPoolBase<juce::AudioBuffer<float>>::encode (juce::OutputStream& o, const juce::AudioBuffer<float>& d, const juce::File& f)
{
    getDataProvider()->getCompressor().writeAudio (o, d, f);
}
template <>
inline void SharedPoolBase<juce::Image>::encode (juce::OutputStream& o, const juce::Image& d, const juce::File& f)
{
    getDataProvider()->getCompressor().writeImage (o, d, f);
}
template <>
inline void SharedPoolBase<juce::ValueTree>::encode (juce::OutputStream& o, const juce::ValueTree& d, const juce::File& f)
{
    getDataProvider()->getCompressor().writeTree (o, d, f);
}
template <>
inline void SharedPoolBase<SharedFileReference<juce::MidiFile>>::encode (juce::OutputStream& o, const SharedFileReference<juce::MidiFile>& d, const juce::File& f)
{
    getDataProvider()->getCompressor().writeMidi (o, d, f);
}
template <>
inline void SharedPoolBase<SharedFileReference<juce::String>>::encode (juce::OutputStream& o, const SharedFileReference<juce::String>& d, const juce::File& f)
{
    getDataProvider()->getCompressor().writeText (o, d, f);
}

} // namespace tovel
