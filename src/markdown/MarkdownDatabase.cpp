/*
 * Builds the documentation tree and keeps the page viewers in step with it. Item generators walk
 * markdown folders and turn files, their headers and their headlines into nested items; a cached
 * value tree can stand in for that walk. The holder builds each new tree in a separate database,
 * then copies it into its own on the message thread, gives the content processors fresh resolvers
 * and finally tells the listeners. Items hold raw pointers to their parents, so code that copies
 * or reorders items must re-point them. Weights flow from parent to child when an item is added.
 */
#include "markdown/MarkdownDatabase.h"

#include "core/controller/TovelSettingsData.h"

#include "markdown/MarkdownElements.h"
#include "markdown/MarkdownProviders.h"
#include "resources/DictionaryProviders.h"
#include "tools/FileTools.h"

namespace tovel
{

namespace
{
juce::String mdbHex6 (juce::Colour c)
{
    // Alpha is masked off before printing, and the padding restores leading zeros: 0xff00a0ff
    // becomes 0x00a0ff, prints as "A0FF" and ends as "#00A0FF".
    return "#" + juce::String::toHexString ((int) (c.getARGB() & 0xffffffu)).toUpperCase().paddedLeft ('0', 6);
}

bool mdbStopRequested()
{
    // The message thread never counts as stopped, so a rebuild running there goes through to the
    // end.
    if (juce::MessageManager::existsAndIsCurrentThread())
        return false;

    // A thread that JUCE did not start has no Thread object; it gets null here and is treated as
    // not stopped.
    auto* t = juce::Thread::getCurrentThread();
    return t != nullptr && t->threadShouldExit();
}

// Parsing measures text with the shared fonts the message thread draws with (their faces are
// not thread-safe): a worker parses under the message-manager lock; a worker that cannot gain it
// leaves the page out.
template <typename Fn>
void mdbParseUnderMessageLock (Fn&& parse)
{
    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        parse();
        return;
    }

    // Handing over the current thread lets the wait for the lock end when that thread is asked to
    // exit; otherwise stopping a worker from the message thread could leave both waiting.
    const juce::MessageManagerLock mml (juce::Thread::getCurrentThread());

    if (mml.lockWasGained())
        parse();
}

juce::String mdbPrepareSearch (const juce::String& s)
{
    // The 64 character limit applies after the markup characters and spaces are gone. "Load
    // Buffer()" becomes "loadbuffer", so spacing, case and brackets do not affect a match.
    return s.toLowerCase().removeCharacters ("\\/[]()`* ").substring (0, 64);
}
} // namespace

//==============================================================================
MarkdownDataBase::Item::Item (const juce::File& root, const juce::File& f, const juce::StringArray& k, const juce::String& d)
    : url (root, f.getRelativePathFrom (root).replaceCharacter ('\\', '/')), keywords (k), description (d)
{
}

// A member-wise copy of the children would leave them pointing at the source item, hence the
// re-pointing. The parent pointer is copied as it stands, and whoever stores the copy elsewhere
// must set it. A new field has to be added here and in the assignment operator, or copies lose it.
MarkdownDataBase::Item::Item (const Item& other)
    : tocString (other.tocString), url (other.url), keywords (other.keywords), description (other.description), isAlwaysOpen (other.isAlwaysOpen), colour (other.colour), icon (other.icon), index (other.index), deltaWeight (other.deltaWeight), absoluteWeight (other.absoluteWeight), parentWeight (other.parentWeight), parent (other.parent), children (other.children)
{
    repointChildren();
}

MarkdownDataBase::Item& MarkdownDataBase::Item::operator= (const Item& other)
{
    if (this != &other)
    {
        tocString = other.tocString;
        url = other.url;
        keywords = other.keywords;
        description = other.description;
        isAlwaysOpen = other.isAlwaysOpen;
        colour = other.colour;
        icon = other.icon;
        index = other.index;
        deltaWeight = other.deltaWeight;
        absoluteWeight = other.absoluteWeight;
        parentWeight = other.parentWeight;
        parent = other.parent;
        children = other.children;
        repointChildren();
    }

    return *this;
}

// Walks the whole subtree, because moving one item changes the address that its children have to
// point at.
void MarkdownDataBase::Item::repointChildren()
{
    for (auto& c : children)
    {
        c.parent = this;
        c.repointChildren();
    }
}

// Stores the inherited base weight and passes this item's resulting weight minus 10 down the
// subtree. With the default base of 100 and no header weights, children get 90 and grandchildren
// 80. An item marked "50!" gives its children 40, whatever its own base is.
void MarkdownDataBase::Item::setParentWeight (int w)
{
    parentWeight = w;

    for (auto& c : children)
        c.setParentWeight (getWeight() - 10);
}

// Takes the child by value, so the caller's item stays detached and later changes to it do not
// reach the tree. Weights are worked out from this item's present weight, so its own weight should
// be set before children are added.
void MarkdownDataBase::Item::addChild (Item child)
{
    child.parent = this;
    child.setParentWeight (getWeight() - 10);

    // A child without a known root takes over the link type of its parent; other types are kept.
    if (child.url.getType() == MarkdownLink::Rootless)
        child.url.setType (url.getType());

    children.push_back (child);
    // The array may have moved its items: every child's children point at the new places.
    repointChildren();
}

// Puts items with an index first in ascending order, then those without one (-1) by title in
// natural order, ignoring case. Indices 2, -1, 0 end as 0, 2, -1, and "Page 2" comes before "Page
// 10". The sort is stable, so items with equal indices keep the order in which they were added.
// Grandchildren are not sorted here.
void MarkdownDataBase::Item::sortChildren()
{
    std::stable_sort (children.begin(), children.end(), [] (const Item& a, const Item& b) {
        if (a.index != -1 && b.index == -1)
            return true;
        if (a.index == -1 && b.index != -1)
            return false;
        if (a.index != -1)
            return a.index < b.index;

        return a.tocString.compareNatural (b.tocString, false) < 0;
    });
    // Sorting assigns items to new slots, so the parent pointers below them have to be renewed.
    repointChildren();
}

// Visits this item before its children. A callback that returns true ends the entire walk, not
// just the current branch, so one that must see each item returns false throughout.
bool MarkdownDataBase::Item::callRecursive (const std::function<bool (Item&)>& f)
{
    if (f (*this))
        return true;

    for (auto& c : children)
        if (c.callRecursive (f))
            return true;

    return false;
}

void MarkdownDataBase::Item::addToList (juce::Array<Item>& list) const
{
    list.add (*this);

    for (const auto& c : children)
        c.addToList (list);
}

// Zero alpha marks a colour as unset. Each item passes on its own resulting colour, so a page
// takes the colour of its nearest coloured ancestor.
void MarkdownDataBase::Item::setDefaultColour (juce::Colour parentColour)
{
    if (colour.getAlpha() == 0)
        colour = parentColour;

    for (auto& c : children)
        c.setDefaultColour (colour);
}

// Parent weights are not stored, because loading adds the children through addChild, which works
// them out again. Property names must match those read in loadValueTree.
juce::ValueTree MarkdownDataBase::Item::createValueTree() const
{
    juce::ValueTree v ("Item");
    v.setProperty ("Description", description, nullptr);
    v.setProperty ("Keywords", keywords.joinIntoString (";"), nullptr);
    v.setProperty ("URL", url.toString (MarkdownLink::Everything), nullptr);
    v.setProperty ("LinkType", url.getType(), nullptr);
    v.setProperty ("TocString", tocString, nullptr);
    v.setProperty ("Colour", juce::String::toHexString ((int) colour.getARGB()), nullptr);
    v.setProperty ("Icon", icon, nullptr);
    v.setProperty ("AlwaysOpen", isAlwaysOpen, nullptr);
    v.setProperty ("Index", index, nullptr);
    v.setProperty ("DeltaWeight", deltaWeight, nullptr);
    v.setProperty ("AbsoluteWeight", absoluteWeight, nullptr);

    for (const auto& c : children)
        v.addChild (c.createValueTree(), -1, nullptr);

    return v;
}

void MarkdownDataBase::Item::loadValueTree (const juce::ValueTree& v)
{
    keywords = juce::StringArray::fromTokens (v["Keywords"].toString(), ";", "");
    description = v["Description"].toString();
    url = MarkdownLink (juce::File(), v["URL"].toString());
    // The link is rebuilt without a root folder, so its saved type is put back explicitly. An
    // entry without a saved type becomes Rootless and then takes its parent's type in addChild.
    url.setType ((int) v.getProperty ("LinkType", (int) MarkdownLink::Rootless));
    tocString = v["TocString"].toString();
    colour = juce::Colour ((juce::uint32) v["Colour"].toString().getHexValue64());
    icon = v.getProperty ("Icon", "").toString();
    isAlwaysOpen = (bool) v.getProperty ("AlwaysOpen", false);
    deltaWeight = (int) v.getProperty ("DeltaWeight", 0);
    absoluteWeight = (int) v.getProperty ("AbsoluteWeight", -1);
    index = (int) v.getProperty ("Index", -1);

    for (const auto& c : v)
    {
        // The child's subtree is complete before it is added; addChild then corrects the weights
        // through all its levels.
        Item child;
        child.loadValueTree (c);
        addChild (child);
    }
}

juce::var MarkdownDataBase::Item::toJSON() const
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("URL", url.toString (MarkdownLink::FormattedLinkHtml));
    o->setProperty ("Title", tocString);
    o->setProperty ("Colour", mdbHex6 (colour));

    juce::Array<juce::var> list;
    for (const auto& c : children)
        list.add (c.toJSON());

    o->setProperty ("Children", list);
    return juce::var (o);
}

// Preparing an already prepared text changes nothing, so a caller can pass the same string to one
// item after another. Candidates go through the same preparation, otherwise a title with capitals
// or spaces could not match.
bool MarkdownDataBase::Item::matchesSearch (juce::String& searchText) const
{
    searchText = mdbPrepareSearch (searchText);

    juce::StringArray candidates (keywords);
    candidates.add (description);
    candidates.add (tocString);

    for (const auto& c : candidates)
        if (mdbPrepareSearch (c).contains (searchText))
            return true;

    return false;
}

// "80!" sets the absolute weight to 80, "+5" sets the delta to 5 and "-5" sets it to -5. The
// exclamation mark is tested first, and a text with none of the three signs changes nothing.
void MarkdownDataBase::Item::applyWeight (const juce::String& w)
{
    if (w.contains ("!"))
        absoluteWeight = w.upToFirstOccurrenceOf ("!", false, false).trim().getIntValue();
    else if (w.contains ("+"))
        deltaWeight = w.fromFirstOccurrenceOf ("+", false, false).trim().getIntValue();
    else if (w.contains ("-"))
        deltaWeight = -w.fromFirstOccurrenceOf ("-", false, false).trim().getIntValue();
}

//==============================================================================
namespace
{
// Copies header values into the item. Empty colour, index and weight entries leave the item's
// present values alone, while the icon is overwritten in any case. Folders ask for the text fields
// too; pages have set theirs already.
void mdbApplyHeader (MarkdownDataBase::Item& item, const MarkdownHeader& header, bool withTextFields)
{
    if (withTextFields)
    {
        item.keywords = header.getKeywords();
        // The first keyword serves as the title; JUCE returns an empty string when there are no
        // keywords.
        item.tocString = item.keywords[0];
        item.description = header.getSummary();
    }

    item.icon = header.getKeyValue ("icon");

    const auto colourText = header.getKeyValue ("colour");
    if (colourText.isNotEmpty())
    {
        // The first character is skipped and the rest read as ARGB, so "#FF336699" gives an opaque
        // colour. A value whose alpha comes out as zero is ignored, since that means unset in the
        // tree.
        const juce::Colour c ((juce::uint32) colourText.substring (1).getHexValue64());
        if (c.getAlpha() != 0)
            item.colour = c;
    }

    const auto indexText = header.getKeyValue ("index");
    if (indexText.isNotEmpty())
        item.index = indexText.getIntValue();

    const auto weight = header.getKeyValue ("weight");
    if (weight.isNotEmpty())
        item.applyWeight (weight);
}
} // namespace

MarkdownDataBase::Item MarkdownDataBase::DirectoryItemGenerator::createRootItem (MarkdownDataBase& db)
{
    // The generator starts out with its own start folder as root. Taking the database's root
    // instead makes the links relative to the whole documentation.
    rootDirectory = db.rootDirectory;
    Item item;
    addFileRecursive (item, startDirectory);

    // A colour from the start folder's readme wins over the one given to the generator, and then
    // fills each item below that has none.
    if (item.colour.getAlpha() > 0)
        colour = item.colour;

    item.setDefaultColour (colour);
    return item;
}

// Fills the item from a folder or a page. A folder takes its texts and first children from its
// readme, then recurses into subfolders and ".md" files. An item whose link is still invalid
// afterwards tells the caller to leave it out.
void MarkdownDataBase::DirectoryItemGenerator::addFileRecursive (Item& item, const juce::File& f)
{
    if (f.isDirectory())
    {
        item.url = MarkdownLink (rootDirectory, f.getRelativePathFrom (rootDirectory).replaceCharacter ('\\', '/'));
        const auto readme = item.url.getMarkdownFile (rootDirectory);

        if (readme.existsAsFile())
        {
            // Read before the lock: a readme that is no regular file (a FIFO) must not hold the
            // message thread.
            juce::String text;
            loadRegularFileAsText (readme, text);

            mdbParseUnderMessageLock ([&] {
                MarkdownParser p (text);
                p.parse();
                mdbApplyHeader (item, p.getHeader(), true);
            });

            // The readme is read as a page into a temporary item to collect its headlines, which
            // then become direct children of the folder, so the readme gets no entry of its own.
            Item temp;
            temp.colour = item.colour;
            createItemForFile (rootDirectory, temp, readme, item.colour);

            if (temp.url.getType() != MarkdownLink::Invalid)
            {
                item.description = temp.description;
                item.keywords = temp.keywords;

                for (auto c : temp.children)
                {
                    // Index 0 places the readme's headlines ahead of entries without an index, and
                    // the stable sort keeps their document order. Their links are moved from the
                    // readme to the folder with the same anchor.
                    c.callRecursive ([&item] (Item& i) {
                        i.index = 0;
                        i.url = item.url.withAnchor (i.url.toString (MarkdownLink::AnchorWithoutHashtag));
                        return false;
                    });
                    item.addChild (c);
                }
            }
        }

        auto entries = f.findChildFiles (juce::File::findFilesAndDirectories, false);
        struct PathSorter
        {
            static int compareElements (const juce::File& a, const juce::File& b) { return a.getFullPathName().compare (b.getFullPathName()); }
        } sorter;
        // Directory listings come in no guaranteed order. Sorting by path first makes the outcome
        // repeatable where sortChildren finds two entries equal.
        entries.sort (sorter);

        for (const auto& e : entries)
        {
            if (e.isDirectory() || e.hasFileExtension (".md"))
            {
                Item child;
                addFileRecursive (child, e);

                // A readme met in this loop is skipped by the recursive call, so its item has no
                // link and is dropped here, as is a page that could not be parsed.
                if (child.url.getType() != MarkdownLink::Invalid)
                    item.addChild (child);
            }
        }

        item.sortChildren();
    }
    else if (f.getFileName().toLowerCase() != "readme.md")
    {
        // Left unset, so setDefaultColour gives the page its folder's colour.
        createItemForFile (rootDirectory, item, f, juce::Colour());
    }
}

// Reads the text before the lock is requested, then parses and fills the item under it. If the
// lock is not gained, the item stays as it was passed in. Each headline becomes a child that
// carries the page's keywords and summary.
void MarkdownDataBase::DirectoryItemGenerator::createItemForFile (const juce::File& root, Item& item, const juce::File& f, juce::Colour c)
{
    juce::String text;
    loadRegularFileAsText (f, text);

    auto build = [&] {
        MarkdownParser p (text);
        p.parse();

        // The parser keeps what it read before a fault; the page keeps those fields.
        const auto& header = p.getHeader();
        // The next assignment replaces the whole item, so a link the caller has set is saved first
        // and restored afterwards.
        const auto previous = item.url;
        item = Item (root, f, header.getKeywords(), header.getSummary());

        if (previous.getType() != MarkdownLink::Invalid)
            item.url = previous;

        // The colour is set before the header is applied, so a colour in the page's own header
        // wins.
        item.colour = c;
        item.tocString = item.keywords[0];
        mdbApplyHeader (item, header, false);

        for (auto* e : p.getElements())
        {
            auto* h = dynamic_cast<Headline*> (e);

            if (h == nullptr)
                continue;

            Item child (root, f, item.keywords, item.description);
            child.tocString = h->content.getText().trim();

            // A headline that repeats the page title would list the page twice.
            if (child.tocString == item.tocString)
                continue;

            child.url = MarkdownLink (item.url.getRoot(), item.url.toString (MarkdownLink::UrlFull) + "/" + h->anchorURL);
            // Headlines get the colour passed in, not the one from the header. For a page that is
            // transparent, so setDefaultColour later gives them the page's final colour.
            child.colour = c;

            // Headlines from level 3 down stay in the tree for links and searches but lose their
            // title, which also keeps them out of the HTML search dump.
            if (h->level >= 3)
                child.tocString = {};

            item.addChild (child);
        }
    };

    mdbParseUnderMessageLock (build);
}

//==============================================================================
void MarkdownDataBase::buildDataBase (bool useCache)
{
    rootItem = {};
    rootItem.url = MarkdownLink (rootDirectory, "/");
    // The flat list holds copies of the old items, so it has to be rebuilt on its next use.
    flatListValid = false;

    if (useCache && getDatabaseFile().existsAsFile())
    {
        juce::ValueTree v;
        PlainCompressor compressor;

        // A cache that fails to expand is not fatal: the generators below build the tree instead.
        // A cached tree is taken in its stored order, without sorting.
        if (compressor.expand (getDatabaseFile(), v).wasOk() && v.isValid())
        {
            rootItem = {};
            rootItem.loadValueTree (v);
            return;
        }
    }

    for (int i = 0; i < itemGenerators.size(); ++i)
    {
        // Progress is the share of generators already finished; with four of them it reads 0,
        // 0.25, 0.5 and 0.75.
        if (progressCounter != nullptr)
            *progressCounter = (double) i / (double) itemGenerators.size();

        // Stopping here leaves a partial tree, which rebuildDatabase discards by checking for the
        // stop request again.
        if (mdbStopRequested())
            break;

        rootItem.addChild (itemGenerators[i]->createRootItem (*this));
    }

    rootItem.sortChildren();
}

// The list starts with the root item. The returned reference stays the same, but its contents are
// replaced on the first call after a rebuild, so pointers to entries should not be kept.
const juce::Array<MarkdownDataBase::Item>& MarkdownDataBase::getFlatList()
{
    if (! flatListValid)
    {
        cachedFlatList.clearQuick();
        rootItem.addToList (cachedFlatList);
        flatListValid = true;
    }

    return cachedFlatList;
}

// Looks up a rootless link in the tree by its full address and returns the first matching item's
// link. Without a match, the link comes back still rootless; other link types are returned without
// a search.
MarkdownLink MarkdownDataBase::getLink (const juce::String& link)
{
    MarkdownLink l (juce::File(), link);

    if (l.getType() == MarkdownLink::Rootless)
    {
        const auto wanted = l.toString (MarkdownLink::UrlFull);
        rootItem.callRecursive ([&] (Item& i) {
            if (i.url.toString (MarkdownLink::UrlFull) == wanted)
            {
                l = i.url;
                return true;
            }
            return false;
        });
    }

    return l;
}

MarkdownLink MarkdownDataBase::getDiscussionLink (const MarkdownLink& page) const
{
    for (const auto& p : discussionLinks)
        if (p.first == page)
            return p.second;

    return {};
}

// Writes one entry for each titled child of a titled parent, so an item's key names both levels.
// An API method "load" under "Engine" becomes "Engine.load()", while a headline "Setup" under
// "Intro" becomes "Intro: Setup".
juce::var MarkdownDataBase::getHtmlSearchDatabaseDump()
{
    juce::Array<juce::var> list;
    const MarkdownLink apiRoot (rootDirectory, "/scripting/scripting-api/");
    const bool apiKnown = apiRoot.getType() == MarkdownLink::Rootless || apiRoot.getType() == MarkdownLink::Folder;
    const auto apiPath = apiRoot.toString (MarkdownLink::UrlWithoutAnchor);

    rootItem.callRecursive ([&] (Item& item) {
        if (item.children.empty() || item.tocString.isEmpty())
            return false;

        for (const auto& c : item.children)
        {
            if (c.tocString.isEmpty())
                continue;

            // A method is recognised by an address below the API folder together with an anchor; a
            // class page there has no anchor and keeps the colon form.
            const bool isMethod = apiKnown && c.url.toString (MarkdownLink::UrlWithoutAnchor).startsWith (apiPath) && c.url.hasAnchor();
            auto* o = new juce::DynamicObject();
            o->setProperty ("key", isMethod ? item.tocString + "." + c.tocString + "()" : item.tocString + ": " + c.tocString);
            o->setProperty ("url", c.url.toString (MarkdownLink::FormattedLinkHtml));
            o->setProperty ("weight", c.getWeight());
            o->setProperty ("color", mdbHex6 (c.colour));
            list.add (juce::var (o));
        }

        return false;
    });

    return list;
}

// Copies in one direction, and the other database keeps its tree. The generators, footer flag,
// discussion links and progress pointer of this database are not touched.
void MarkdownDataBase::swapTreeWith (MarkdownDataBase& other)
{
    rootItem = other.rootItem;
    rootDirectory = other.rootDirectory;
    cachedDataMissing = other.cachedDataMissing;
    flatListValid = false;
}

//==============================================================================
MarkdownDatabaseHolder::MarkdownDatabaseHolder() = default;

MarkdownDatabaseHolder::~MarkdownDatabaseHolder() = default;

juce::URL MarkdownDatabaseHolder::getBaseURL() const
{
    return juce::URL (getDocumentationAddress (TovelSettings::DocAddressIds::DocumentationServer));
}

// Settings are looked up on each call through the virtual getter, so a changed address takes
// effect at the next use.
juce::String MarkdownDatabaseHolder::getDocumentationAddress (const juce::Identifier& key) const
{
    if (auto* settings = getSettingsData())
        return settings->getSetting (key).toString();

    return TovelSettings::Data::getDefaultDocumentationAddress (key);
}

juce::StringArray MarkdownDatabaseHolder::getConnectivityCheckAddresses() const
{
    using namespace TovelSettings::DocAddressIds;
    juce::StringArray addresses;

    // Blank addresses are left out, so the list can hold fewer than six entries or none.
    for (const auto& key : { ConnectivityCheck1, ConnectivityCheck2, ConnectivityCheck3, ConnectivityCheck4, ConnectivityCheck5, ConnectivityCheck6 })
        if (auto a = getDocumentationAddress (key); a.isNotEmpty())
            addresses.add (a);

    return addresses;
}

namespace
{
/** The tree a rebuild on this thread registers its generators into: per thread, since two
    rebuilds of one holder may run at once (an updater's worker and the message thread). */
struct MdbBuildTarget
{
    const MarkdownDatabaseHolder* holder = nullptr;
    MarkdownDataBase* tree = nullptr;
};

thread_local MdbBuildTarget mdbBuildTarget;
} // namespace

// Passes ownership of the generator to a database. While this holder is registering on this
// thread, that is the tree being built; at other times it is the live database, whose generators
// are cleared when the next tree is installed.
void MarkdownDatabaseHolder::addItemGenerator (MarkdownDataBase::ItemGeneratorBase* g)
{
    (mdbBuildTarget.holder == this && mdbBuildTarget.tree != nullptr ? *mdbBuildTarget.tree : db).addItemGenerator (g);
}

void MarkdownDatabaseHolder::rebuildDatabase()
{
    // The tree is built aside and swapped in on the message thread: the browser reads the
    // database there while an updater rebuilds it on its worker.
    MarkdownDataBase built;
    built.createFooter = db.createFooter;
    built.discussionLinks = db.discussionLinks;

    if (progress != nullptr)
        *progress = 0.0;

    // The root must be set before building, because both the cache file and the generators' links
    // are derived from it.
    built.rootDirectory = shouldUseCachedData() ? getCachedDocFolder() : getDatabaseRootDirectory();
    mdbBuildTarget = { this, &built };
    registerItemGenerators();
    // The target points at a local variable, so it is reset as soon as registration ends; a later
    // call would otherwise reach a destroyed tree.
    mdbBuildTarget = {};

    if (mdbStopRequested())
        return;

    built.progressCounter = progress;
    built.buildDataBase (shouldUseCachedData());
    // Records that cached content was wanted but its file is absent; the generators were then run
    // on the cache folder.
    built.cachedDataMissing = shouldUseCachedData() && ! built.getDatabaseFile().existsAsFile();

    if (mdbStopRequested())
        return;

    if (juce::MessageManager::existsAndIsCurrentThread())
    {
        installBuiltTree (built);
        return;
    }

    auto* t = juce::Thread::getCurrentThread();
    const juce::MessageManagerLock mml (t);

    if (mml.lockWasGained())
        installBuiltTree (built);
}

// Runs on the message thread or under its lock. The tree goes in first, so resolvers registered
// next find the new content, and listeners are called last, when the processors are ready.
void MarkdownDatabaseHolder::installBuiltTree (MarkdownDataBase& built)
{
    db.swapTreeWith (built);
    db.clearItemGenerators();

    if (progress != nullptr)
        *progress = 0.5;

    contentProcessors.removeIf ([] (auto& p) { return p.get() == nullptr; });
    // At least 1, so the progress step never divides by zero. With four processors each adds
    // 0.125, taking progress from 0.5 to 1.
    const auto n = juce::jmax (1, contentProcessors.size());

    // The loop runs over a copy, since a callback may add or remove processors. The weak
    // references turn null for one deleted along the way.
    for (auto& wp : juce::Array<juce::WeakReference<MarkdownContentProcessor>> (contentProcessors))
    {
        if (auto* p = wp.get())
        {
            // Old resolvers are removed first, or each rebuild would add a second set.
            p->clearResolvers();

            if (progress != nullptr)
                *progress += 0.5 / (double) n;

            registerContentProcessor (p);
            p->resolversUpdated();
        }
    }

    for (auto& wl : juce::Array<juce::WeakReference<DatabaseListener>> (databaseListeners))
        if (auto* l = wl.get())
            l->databaseWasRebuild();
}

// Equips the processor at once, so it need not wait for the next rebuild. The holder keeps a weak
// reference and does not own it.
void MarkdownDatabaseHolder::addContentProcessor (MarkdownContentProcessor* p)
{
    contentProcessors.add (p);
    p->clearResolvers();
    registerContentProcessor (p);
}

void MarkdownDatabaseHolder::removeContentProcessor (MarkdownContentProcessor* p)
{
    contentProcessors.removeIf ([p] (auto& r) { return r.get() == p || r.get() == nullptr; });
}

void MarkdownDatabaseHolder::addDatabaseListener (DatabaseListener* l)
{
    // A listener that is already registered is not added again, so it is called once for each
    // rebuild.
    for (auto& r : databaseListeners)
        if (r.get() == l)
            return;

    databaseListeners.add (l);
}

void MarkdownDatabaseHolder::removeDatabaseListener (DatabaseListener* l)
{
    databaseListeners.removeIf ([l] (auto& r) { return r.get() == l; });
}

void MarkdownDatabaseHolder::addServerUpdateListener (ServerUpdateListener* l)
{
    serverUpdateListeners.addIfNotAlreadyThere (l);
}

void MarkdownDatabaseHolder::removeServerUpdateListener (ServerUpdateListener* l)
{
    serverUpdateListeners.removeIf ([l] (auto& r) { return r.get() == l; });
}

// The success flag is passed on for the end of an update and ignored for its start.
void MarkdownDatabaseHolder::sendServerUpdateMessage (bool started, bool successful)
{
    for (auto& wl : juce::Array<juce::WeakReference<ServerUpdateListener>> (serverUpdateListeners))
    {
        if (auto* l = wl.get())
        {
            if (started)
                l->serverUpdateStarted();
            else
                l->serverUpdateFinished (successful);
        }
    }
}

void MarkdownDatabaseHolder::setForceCachedDataUse (bool shouldUse)
{
    if (shouldUse == forceCachedDataUse)
        return;

    forceCachedDataUse = shouldUse;
    // Rebuilds on the calling thread before returning; setting the same value again costs nothing.
    rebuildDatabase();
}

//==============================================================================
MarkdownContentProcessor::MarkdownContentProcessor (MarkdownDatabaseHolder& h) : holder (h)
{
    // This registers for rebuild messages alone. Resolvers arrive once the processor is passed to
    // the holder's addContentProcessor. The holder must outlive the processor, whose destructor
    // calls it.
    holder.addDatabaseListener (this);
}

MarkdownContentProcessor::~MarkdownContentProcessor()
{
    holder.removeDatabaseListener (this);
}

// Takes ownership and inserts after the entries of equal or higher priority. With priorities 10,
// 5, 5 a new 7 goes to position 1 and a new 5 to the end, so equals keep the order in which they
// were added.
void MarkdownContentProcessor::addLinkResolver (MarkdownParser::LinkResolver* r)
{
    int i = 0;
    while (i < linkResolvers.size() && linkResolvers[i]->getPriority() >= r->getPriority())
        ++i;
    linkResolvers.insert (i, r);
}

void MarkdownContentProcessor::addImageProvider (MarkdownParser::ImageProvider* p)
{
    int i = 0;
    while (i < imageProviders.size() && imageProviders[i]->getPriority() >= p->getPriority())
        ++i;
    imageProviders.insert (i, p);
}

// Deletes the resolvers and providers as well, so pointers taken from the getters must not be kept
// across a rebuild.
void MarkdownContentProcessor::clearResolvers()
{
    linkResolvers.clear();
    imageProviders.clear();
}

} // namespace tovel
