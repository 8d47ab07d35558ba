#pragma once

#include "markdown/MarkdownParser.h"

#include <functional>
#include <vector>

namespace tovel
{

/** The documentation as a tree of folders, pages and headlines, built from a folder of markdown
    files or from the content cache. [the building thread] a built tree is read on the message
    thread only */
class MarkdownDataBase
{
public:
    /** One folder, page or headline. Copying copies the subtree and re-points the children. */
    struct Item
    {
        Item() = default;
        Item (const juce::File& root, const juce::File& f, const juce::StringArray& keywords, const juce::String& description);
        Item (const Item& other);
        Item& operator= (const Item& other);

        int getWeight() const noexcept { return absoluteWeight != -1 ? absoluteWeight + deltaWeight : parentWeight + deltaWeight; }

        void addChild (Item child);
        void sortChildren();
        bool callRecursive (const std::function<bool (Item&)>& f);

        /** Appends a copy of this item, then of every descendant: depth first, each parent
            before its children. */
        void addToList (juce::Array<Item>& list) const;
        void setDefaultColour (juce::Colour parentColour);
        juce::ValueTree createValueTree() const;
        void loadValueTree (const juce::ValueTree& v);
        juce::var toJSON() const;

        /** Prepares searchText in place (lower case, no markup characters or spaces, 64 at
            most) and looks for it in the keywords, the summary and the title. */
        bool matchesSearch (juce::String& searchText) const;

        /** Reads a header "weight" ("80!", "+5", "-5") into the weights. */
        void applyWeight (const juce::String& weight);

        juce::String tocString;
        MarkdownLink url;
        juce::StringArray keywords;
        juce::String description;
        bool isAlwaysOpen = false;
        juce::Colour colour { 0x00000000 };
        juce::String icon;
        int index = -1;
        int deltaWeight = 0;
        int absoluteWeight = -1;
        int parentWeight = 100;
        Item* parent = nullptr;
        std::vector<Item> children;

    private:
        void setParentWeight (int w);
        void repointChildren();
    };

    /** Makes one top-level item of the tree. */
    class ItemGeneratorBase
    {
    public:
        ItemGeneratorBase (const juce::File& root, juce::Colour c) : colour (c), rootDirectory (root) {}
        virtual ~ItemGeneratorBase() = default;

        virtual Item createRootItem (MarkdownDataBase& parent) = 0;

        juce::Colour colour;
        juce::File rootDirectory;
    };

    /** Folders, their readme headers and the ".md" pages below a start folder. */
    class DirectoryItemGenerator : public ItemGeneratorBase
    {
    public:
        DirectoryItemGenerator (const juce::File& start, juce::Colour c) : ItemGeneratorBase (start, c), startDirectory (start) {}

        Item createRootItem (MarkdownDataBase& parent) override;

    private:
        void addFileRecursive (Item& item, const juce::File& f);
        void createItemForFile (const juce::File& root, Item& item, const juce::File& f, juce::Colour c);

        juce::File startDirectory;
    };

    MarkdownDataBase() = default;

    /** Builds rootItem from the cache (useCache, when it expands) or from the generators. */
    void buildDataBase (bool useCache);

    const juce::Array<Item>& getFlatList();
    MarkdownLink getLink (const juce::String& url);
    MarkdownLink getDiscussionLink (const MarkdownLink& page) const;
    juce::File getDatabaseFile() const { return rootDirectory.getChildFile ("content.dat"); }
    juce::var getHtmlSearchDatabaseDump();
    void addItemGenerator (ItemGeneratorBase* g) { itemGenerators.add (g); }
    void clearItemGenerators() { itemGenerators.clear(); }

    /** Takes the tree of another database; the flat list is built again on demand. */
    void swapTreeWith (MarkdownDataBase& other);

    Item rootItem;
    bool createFooter = true;
    juce::Array<std::pair<MarkdownLink, MarkdownLink>> discussionLinks;
    juce::File rootDirectory;
    double* progressCounter = nullptr;
    bool cachedDataMissing = false;

private:
    juce::Array<Item> cachedFlatList;
    bool flatListValid = false;
    juce::OwnedArray<ItemGeneratorBase> itemGenerators;
};

class MarkdownContentProcessor;

namespace TovelSettings
{
class Data;
}

/** Owns the documentation database, decides where the documentation lives, equips every page
    viewer with resolvers and image providers and tells listeners when the tree was rebuilt.
    A rebuild builds on the calling thread and swaps the tree in on the message thread, so the
    browser never reads a half-built tree. */
class MarkdownDatabaseHolder
{
public:
    /** Told after every rebuild. [message thread] */
    class DatabaseListener
    {
    public:
        virtual ~DatabaseListener() = default;
        virtual void databaseWasRebuild() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (DatabaseListener)
    };

    /** Told when a documentation download starts and ends. [the updater's thread] */
    class ServerUpdateListener
    {
    public:
        virtual ~ServerUpdateListener() = default;
        virtual void serverUpdateStarted() {}
        virtual void serverUpdateFinished (bool successful) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (ServerUpdateListener)
    };

    MarkdownDatabaseHolder();
    virtual ~MarkdownDatabaseHolder();

    virtual juce::Component* getRootComponent() { return nullptr; }

    /** The documentation server; the default reads the "DocumentationServer" setting. */
    virtual juce::URL getBaseURL() const;
    virtual void registerContentProcessor (MarkdownContentProcessor* p) = 0;
    virtual void registerItemGenerators() = 0;
    virtual juce::File getCachedDocFolder() const = 0;
    virtual juce::File getDatabaseRootDirectory() const = 0;
    virtual bool shouldUseCachedData() const { return forceCachedDataUse || ! getDatabaseRootDirectory().isDirectory(); }
    bool databaseDirectoryInitialised() const { return getDatabaseRootDirectory().isDirectory(); }

    /** [message thread or a worker] Builds the tree; on a worker the new tree is swapped in and
        the processors and listeners are told on the message thread. A worker asked to stop
        leaves the old tree. */
    void rebuildDatabase();

    void addContentProcessor (MarkdownContentProcessor* p);
    void removeContentProcessor (MarkdownContentProcessor* p);
    void addDatabaseListener (DatabaseListener* l);
    void removeDatabaseListener (DatabaseListener* l);
    void addServerUpdateListener (ServerUpdateListener* l);
    void removeServerUpdateListener (ServerUpdateListener* l);
    void sendServerUpdateMessage (bool started, bool successful);
    void setProgressCounter (double* p) noexcept { progress = p; }
    void setForceCachedDataUse (bool shouldUse);
    bool getForceCachedDataUse() const noexcept { return forceCachedDataUse; }

    /** [message thread] */
    MarkdownDataBase& getDatabase() noexcept { return db; }

    /** The settings the documentation addresses come from (keys of "DocSettings"); null reads
        their defaults. The settings outlive the holder or are unset first. [message thread] */
    void setSettingsData (const TovelSettings::Data* s) noexcept { settingsData = s; }
    virtual const TovelSettings::Data* getSettingsData() const { return settingsData; }

    /** A documentation address setting (TovelSettings::DocAddressIds) or its default, read
        when it is used. [any thread, while the settings do not change] */
    juce::String getDocumentationAddress (const juce::Identifier& key) const;

    /** The six addresses of which one answering means the machine is online. */
    juce::StringArray getConnectivityCheckAddresses() const;

    /** Hands the item generators to the database being built. */
    void addItemGenerator (MarkdownDataBase::ItemGeneratorBase* g);

protected:
    MarkdownDataBase db;
    double* progress = nullptr;
    bool forceCachedDataUse = false;

private:
    void installBuiltTree (MarkdownDataBase& built);

    const TovelSettings::Data* settingsData = nullptr;
    juce::Array<juce::WeakReference<ServerUpdateListener>> serverUpdateListeners;
    juce::Array<juce::WeakReference<MarkdownContentProcessor>> contentProcessors;
    juce::Array<juce::WeakReference<DatabaseListener>> databaseListeners;

    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownDatabaseHolder)
};

/** Every page viewer, the crawler and the updater: owns the resolvers and image providers its
    holder gives it. */
class MarkdownContentProcessor : public MarkdownDatabaseHolder::DatabaseListener
{
public:
    explicit MarkdownContentProcessor (MarkdownDatabaseHolder& h);
    ~MarkdownContentProcessor() override;

    void databaseWasRebuild() override {}
    virtual void resolversUpdated() {}

    /** Inserted by descending priority. */
    void addLinkResolver (MarkdownParser::LinkResolver* r);
    void addImageProvider (MarkdownParser::ImageProvider* p);
    virtual void clearResolvers();

    const juce::OwnedArray<MarkdownParser::LinkResolver>& getLinkResolvers() const noexcept { return linkResolvers; }
    const juce::OwnedArray<MarkdownParser::ImageProvider>& getImageProviders() const noexcept { return imageProviders; }
    MarkdownDatabaseHolder& getHolder() noexcept { return holder; }

protected:
    juce::OwnedArray<MarkdownParser::ImageProvider> imageProviders;
    juce::OwnedArray<MarkdownParser::LinkResolver> linkResolvers;
    MarkdownDatabaseHolder& holder;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (MarkdownContentProcessor)
};

} // namespace tovel
