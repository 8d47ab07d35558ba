#pragma once

#include "core/controller/TovelSettingsData.h"
#include "markdown/DatabaseCrawler.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmora::test
{

/** A documentation folder written from a table of relative path -> text, with a cache folder
    beside it; both deleted afterwards. */
struct DocFolder
{
    explicit DocFolder (const juce::StringPairArray& files = {})
    {
        base.createDirectory();
        root.createDirectory();
        cache.createDirectory();

        for (const auto& k : files.getAllKeys())
            write (k, files[k]);
    }

    ~DocFolder() { base.deleteRecursively(); }

    void write (const juce::String& path, const juce::String& text) const
    {
        const auto f = root.getChildFile (path);
        f.getParentDirectory().createDirectory();
        f.replaceWithText (text);
    }

    // A name no other test process can pick at the same moment (a free name found by looking is
    // free for every process that looks at once).
    juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora-docs-" + juce::Uuid().toString());
    juce::File root = base.getChildFile ("md");
    juce::File cache = base.getChildFile ("cache");
};

/** A holder over a documentation folder: pages from the files unless cached data is forced,
    then from the cache folder. */
struct FolderHolder : public tovel::MarkdownDatabaseHolder
{
    FolderHolder (const juce::File& r, const juce::File& c) : root (r), cache (c) {}

    void registerContentProcessor (tovel::MarkdownContentProcessor* p) override
    {
        if (shouldUseCachedData())
        {
            p->addLinkResolver (new tovel::DatabaseCrawler::Resolver (cache));
            p->addImageProvider (new tovel::DatabaseCrawler::Provider (cache, nullptr));
        }
        else
        {
            p->addLinkResolver (new tovel::MarkdownParser::FileLinkResolver (root));
            p->addImageProvider (new tovel::MarkdownParser::FileBasedImageProvider (nullptr, root));
        }
    }

    void registerItemGenerators() override
    {
        if (! shouldUseCachedData())
            addItemGenerator (new tovel::MarkdownDataBase::DirectoryItemGenerator (root, juce::Colours::white));
        if (extraGenerator)
            addItemGenerator (extraGenerator());
    }

    juce::File getCachedDocFolder() const override { return cache; }
    juce::File getDatabaseRootDirectory() const override { return root; }
    juce::URL getBaseURL() const override { return baseURL.isEmpty() ? MarkdownDatabaseHolder::getBaseURL() : baseURL; }

    juce::File root, cache;
    juce::URL baseURL;
    std::function<tovel::MarkdownDataBase::ItemGeneratorBase*()> extraGenerator;
};

/** Finds the item whose full url is the given one. */
inline const tovel::MarkdownDataBase::Item* findItem (tovel::MarkdownDataBase& db, const juce::String& url)
{
    for (const auto& i : db.getFlatList())
        if (i.url.toString (tovel::MarkdownLink::UrlFull) == url)
            return &i;

    return nullptr;
}

/** A red PNG of a size. */
inline juce::MemoryBlock redPng (int w, int h)
{
    juce::Image img (juce::Image::ARGB, w, h, true);
    img.clear (img.getBounds(), juce::Colours::red);
    juce::MemoryBlock mb;
    juce::MemoryOutputStream out (mb, false);
    juce::PNGImageFormat().writeImageToStream (img, out);
    out.flush();
    return mb;
}

/** A settings model whose "DocSettings" group holds the addresses a test sets. */
struct DocAddressSettings
{
    DocAddressSettings() { data.getRoot().appendChild (juce::ValueTree (tovel::TovelSettings::FileIds::DocSettings), nullptr); }

    void set (const juce::Identifier& key, const juce::String& value)
    {
        auto group = data.getRoot().getChildWithName (tovel::TovelSettings::FileIds::DocSettings);
        group.getOrCreateChildWithName (key, nullptr).setProperty ("value", value, nullptr);
    }

    /** Only these connectivity addresses, the rest empty. */
    void setConnectivityChecks (const juce::StringArray& addresses)
    {
        using namespace tovel::TovelSettings::DocAddressIds;
        int i = 0;

        for (const auto& key : { ConnectivityCheck1, ConnectivityCheck2, ConnectivityCheck3, ConnectivityCheck4, ConnectivityCheck5, ConnectivityCheck6 })
            set (key, addresses[i++]);
    }

    tovel::TovelSettings::Data data { nullptr };
};

} // namespace velmora::test
