/*
 * Runs the documentation update on a worker thread and reports back through the dialog. The
 * message thread copies the controls into plain fields, and run() then picks one path: rebuild the
 * caches from the markdown files, download them when the server's hashes differ, or export HTML.
 * Fast mode skips the controls and goes to the download after a connectivity check. The outcome
 * gathers as bits in an atomic result, which threadFinished() and getResultMessage() turn into
 * text. The holder keeps pointers to this dialog and its progress value, so the destructor stops
 * the worker first and then takes them back.
 */
#include "markdown/DocUpdater.h"

#include "markdown/MarkdownHelpButton.h"
#include "resources/FileHandlerBase.h"
#include "tools/FileTools.h"

namespace tovel
{

namespace
{
// Reads a hash that the JSON may hold as a number or as a numeric string, so "123" and 123 compare
// equal. A missing key, or JSON that did not parse to an object, gives 0; a first run without a
// local hash file therefore compares 0 with the server's value.
juce::int64 duHash (const juce::var& json, const char* key)
{
    const auto v = json.getProperty (key, 0);
    return v.isString() ? v.toString().getLargeIntValue() : (juce::int64) v;
}
} // namespace

DocUpdater::DocUpdater (MarkdownDatabaseHolder& h, bool fast, bool edit)
    : DialogWindowWithBackgroundThread ("Update documentation"), MarkdownContentProcessor (h), fastMode (fast), allowEdit (edit)
{
    crawler = std::make_unique<DatabaseCrawler> (holder);
    holder.addContentProcessor (this);

    // Fast mode starts the worker from here and returns, so the combo box, the text editor and
    // both choosers do not exist. Code that touches them has to allow for null.
    if (fastMode)
    {
        addBasicComponents (false);
        runThread();
        return;
    }

    holder.addContentProcessor (crawler.get());

    addComboBox ("action", { "Update local cached file", "Update docs from server", "Create local HTML offline docs" }, "Action");
    auto* action = getComboBoxComponent ("action");
    action->addListener (this);

    // Without edit rights the download, index 1, is preselected. The listener is already attached,
    // hence the change is made without a notification.
    if (! allowEdit)
        action->setSelectedItemIndex (1, juce::dontSendNotification);

    MarkdownHelpButton::attachToComponent (action, "### Action\n"
                                                   "There are three actions available here:  \n"
                                                   "- You can create the cached files from the markdown files on your system\n"
                                                   "- You can choose to download the cached files from the server.\n"
                                                   "- You can create an HTML version of your documentation using the supplied templates");

    addTextEditor ("baseURL", {}, "Base URL");
    MarkdownHelpButton::attachToComponent (getTextEditor ("baseURL"),
                                           "### BaseURL\n"
                                           "You can specify a Base URL that will be used in the generated HTML files to resolve relative links.  \n"
                                           "If you want it to work on your local computer, leave it empty to use the html link to your specified html folder:  \n"
                                           "`file:///{PATH}/`  \n"
                                           "otherwise just add your root URL for the online docs, eg.:  \n"
                                           "`https://docs.quarnwell.com/velmora/`\n"
                                           "> Important: The Base URL **must** end with a slash (`/`), otherwise the links won't work.  \n"
                                           "Also your template header has to have this wildcard (which will be replaced before creating the HTML files...:  \n"
                                           "\n"
                                           "```\n"
                                           "<base href=\"{BASE_URL}\"/>\n"
                                           "```");

    markdownRepository = std::make_unique<juce::FilenameComponent> ("Markdown Repository", holder.getDatabaseRootDirectory(), false, true, false, juce::String(), juce::String(),
                                                                    "No markdown repository specified");
    markdownRepository->setSize (400, 32);

    const auto defaultHtml = holder.getDatabaseRootDirectory().getParentDirectory().getChildFile ("html");
    htmlDirectory = std::make_unique<juce::FilenameComponent> ("Target directory", defaultHtml, true, true, true, juce::String(), juce::String(), "Select a HTML target directory");
    htmlDirectory->setSize (400, 32);
    // Stays disabled until comboBoxChanged() sees the HTML export, index 2, being chosen.
    htmlDirectory->setEnabled (false);

    addCustomComponent (markdownRepository.get());
    addCustomComponent (htmlDirectory.get());

    // Three sources share the dialog's one progress value. The holder and its database outlive the
    // dialog, so the destructor has to reset their pointers.
    crawler->progressCounter = &(DialogWindowWithBackgroundThread::progress);
    holder.setProgressCounter (&(DialogWindowWithBackgroundThread::progress));
    holder.getDatabase().progressCounter = &(DialogWindowWithBackgroundThread::progress);

    addBasicComponents (true);
}

DocUpdater::~DocUpdater()
{
    // The worker uses the crawler, the download and the holder, so it has to end before any of
    // them is taken apart.
    stopWorker();
    // Dropped while the listener part of this object still exists, because the download thread
    // calls progress() and finished() on it.
    currentDownload.reset();
    holder.setProgressCounter (nullptr);
    holder.getDatabase().progressCounter = nullptr;
    holder.removeContentProcessor (this);

    // Unregistered before it is deleted below, or the holder would keep a pointer to a dead
    // crawler.
    if (crawler != nullptr)
        holder.removeContentProcessor (crawler.get());

    crawler.reset();

    if (markdownRepository != nullptr)
        removeCustomComponent (markdownRepository.get());
    if (htmlDirectory != nullptr)
        removeCustomComponent (htmlDirectory.get());
}

void DocUpdater::removeCustomComponent (juce::Component* c)
{
    removeChildComponent (c);
}

bool DocUpdater::checkConditionsBeforeStartingThread()
{
    // The worker reads these; the controls belong to the message thread.
    if (auto* action = getComboBoxComponent ("action"))
        selectedAction = action->getSelectedItemIndex();
    if (auto* base = getTextEditor ("baseURL"))
        baseUrlText = base->getText();
    if (htmlDirectory != nullptr)
        htmlFolder = htmlDirectory->getCurrentFile();

    return true;
}

void DocUpdater::start()
{
    if (checkConditionsBeforeStartingThread())
        runThread();
}

// Items count from 0, so index 2 is the HTML export, the one action that writes into the target
// directory.
void DocUpdater::comboBoxChanged (juce::ComboBox* c)
{
    if (c->getSelectedItemIndex() == 2 && htmlDirectory != nullptr)
        htmlDirectory->setEnabled (true);
}

// Shows the text in either mode, whereas showStatus() stays silent in fast mode. The export's
// crawlers report through here.
void DocUpdater::logMessage (const juce::String& text)
{
    showStatusMessage (text);
}

void DocUpdater::showStatus (const juce::String& text)
{
    if (! fastMode)
        showStatusMessage (text);
}

// Called while a download runs. The byte count is stored even when the total is unknown, because
// downloadAndCheckBlob() compares it with the size limit.
void DocUpdater::progress (juce::URL::DownloadTask*, juce::int64 downloaded, juce::int64 total)
{
    downloadedBytes = downloaded;

    // Without a positive total there is no fraction to show, and the bar keeps its last value. The
    // member needs its class name because this method hides it.
    if (total > 0)
        DialogWindowWithBackgroundThread::progress = (double) downloaded / (double) total;
}

//==============================================================================
void DocUpdater::run()
{
    if (fastMode)
    {
        // Announces the start of the check. Each way out of fast mode that follows sends the
        // closing message with a first argument of false, either here or in updateFromServer().
        holder.sendServerUpdateMessage (true, false);

        bool connected = false;

        // One address that opens is enough to count as connected. An address that does not answer
        // costs up to its 2000 ms timeout, and a stop request is noticed between addresses.
        for (const auto& address : holder.getConnectivityCheckAddresses())
        {
            if (threadShouldExit())
                break;

            if (auto s = juce::URL (address).createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (2000)))
            {
                connected = true;
                break;
            }
        }

        if (! connected)
        {
            // Leaves result at 0, unlike a failed hash request, which sets CantConnect.
            holder.sendServerUpdateMessage (false, false);
            return;
        }

        // The constructor returned before setting these pointers in fast mode, so they are set
        // here, before the download reports progress.
        holder.setProgressCounter (&(DialogWindowWithBackgroundThread::progress));
        holder.getDatabase().progressCounter = &(DialogWindowWithBackgroundThread::progress);
        updateFromServer();

        // Brings the holder in line with the edit right: without it cached data is forced, with it
        // the markdown files are used. The setter is called only on a real change.
        if (! threadShouldExit() && holder.getForceCachedDataUse() != ! allowEdit)
            holder.setForceCachedDataUse (! allowEdit);

        return;
    }

    if (selectedAction == 0)
    {
        showStatus ("Rebuilding index");

        // The new cache has to come from the markdown files and not from the old cache.
        // threadFinished() turns the forced use on again after a successful write.
        if (holder.getForceCachedDataUse())
            holder.setForceCachedDataUse (false);

        showStatus ("Create Content cache");
        crawler->clearResolvers();
        holder.addContentProcessor (crawler.get());

        if (! crawler->getContentTree().isValid())
            crawler->createContentTree();

        showStatus ("Create Image cache");
        crawler->createImageTree();

        // Stopping before the write leaves the existing cache files as they were.
        if (threadShouldExit())
            return;

        // Written whole or not at all: each file goes through a temporary file.
        if (auto r = crawler->writeCaches (holder.getCachedDocFolder()); r.failed())
            cacheWriteError = r.getErrorMessage();
    }
    else if (selectedAction == 2)
        createHtmlFiles();
    else
        updateFromServer();
}

// Returns the text behind an address, or an empty string for every failure: no connection, a
// status other than 200, or an answer that is too long. The caller treats empty as no answer.
juce::String DocUpdater::readFromServer (const juce::URL& url)
{
    if (url.isLocalFile())
        return url.getLocalFile().loadFileAsString();

    // Set to -1 for as long as the request may block and to 6000 afterwards;
    // downloadAndCheckBlob() brackets its transfer in the same way.
    timeoutMs = -1;
    juce::String text;

    if (auto s = url.createInputStream (juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withConnectionTimeoutMs (connectionTimeoutMs)))
    {
        auto* web = dynamic_cast<juce::WebInputStream*> (s.get());

        // A stream that is no web stream has no status code and is accepted as it is.
        if (web == nullptr || web->getStatusCode() == 200)
        {
            juce::MemoryBlock bytes;
            // Asking for one byte more than allowed tells a full answer from one that is too long:
            // 65536 bytes pass, while 65537 show that the limit was crossed and the text stays
            // empty.
            s->readIntoMemoryBlock (bytes, maximumHashSize + 1);

            if (bytes.getSize() <= (size_t) maximumHashSize)
                text = bytes.toString();
        }
    }

    timeoutMs = 6000;
    return text;
}

// Compares the server's hashes with the local ones, fetches the blobs that differ, records what
// was installed and rebuilds the indexes. Each way out sends the closing message, whose second
// argument is true only after a rebuild.
void DocUpdater::updateFromServer()
{
    showStatus ("Fetching hash from server");

    const auto serverText = readFromServer (holder.getBaseURL().getChildURL ("cache/hash.json"));

    if (threadShouldExit())
    {
        holder.sendServerUpdateMessage (false, false);
        result = Aborted;
        return;
    }

    // A page that is no hash object (a network's sign-in page, say) is no answer: it would fetch
    // both caches and overwrite the local hashes.
    const auto serverJson = juce::JSON::parse (serverText);

    if (serverText.isEmpty() || serverJson.getDynamicObject() == nullptr)
    {
        holder.sendServerUpdateMessage (false, false);
        result = CantConnect;
        return;
    }

    // The starting value 4 is the base for the bits the downloads add: 4 | 6 is 6 for content, 4 |
    // 5 is 5 for images, and both together give 7.
    result = UpToDate;

    const auto folder = holder.getCachedDocFolder();
    const auto localHashFile = folder.getChildFile ("hash.json");
    const auto localJson = juce::JSON::parse (localHashFile.loadFileAsString());

    const auto localContent = duHash (localJson, "content-hash"), localImage = duHash (localJson, "image-hash");
    bool contentFailed = false, imageFailed = false;

    // The file check covers a cache that was deleted while its hash stayed behind: equal hashes
    // alone would leave it missing.
    if (localContent != duHash (serverJson, "content-hash") || ! folder.getChildFile ("content.dat").existsAsFile())
        contentFailed = ! downloadAndCheckBlob ("content.dat");

    if (! threadShouldExit() && result != Aborted)
        if (localImage != duHash (serverJson, "image-hash") || ! folder.getChildFile ("images.dat").existsAsFile())
            imageFailed = ! downloadAndCheckBlob ("images.dat");

    // An abort returns before the hash file is written, so a blob that was already installed still
    // differs from its recorded hash and is fetched again next time.
    if (threadShouldExit() || result == Aborted)
    {
        holder.sendServerUpdateMessage (false, false);
        result = Aborted;
        return;
    }

    // A blob that did not install keeps its old hash, so the next update fetches it again.
    auto recorded = serverJson;

    if (auto* o = recorded.getDynamicObject())
    {
        if (contentFailed)
            o->setProperty ("content-hash", localContent);
        if (imageFailed)
            o->setProperty ("image-hash", localImage);
    }

    folder.createDirectory();
    localHashFile.replaceWithText (juce::JSON::toString (recorded, false, 15));

    showStatus ("Rebuilding indexes");
    holder.rebuildDatabase();
    holder.sendServerUpdateMessage (false, true);
}

// Downloads into a temporary file beside the target, checks that it decodes, and then moves it
// over the old cache. On failure the old file stays, and the temporary one is deleted when temp
// goes out of scope.
bool DocUpdater::downloadAndCheckBlob (const juce::String& fileName)
{
    showStatus ("Downloading " + fileName);

    auto url = holder.getBaseURL().getChildURL ("cache/" + fileName);
    const auto folder = holder.getCachedDocFolder();
    folder.createDirectory();
    const auto target = folder.getChildFile (fileName);

    // A name of its own per download: two updaters never write into the same temporary file.
    juce::TemporaryFile temp (target, juce::TemporaryFile::useHiddenFile);

    timeoutMs = -1;
    // Both values are left over from the previous blob, so they are cleared before the new task
    // can call back.
    downloadFinished = false;
    downloadedBytes = 0;
    currentDownload = url.downloadToFile (temp.getFile(), juce::URL::DownloadTaskOptions().withListener (this));

    if (currentDownload == nullptr)
    {
        timeoutMs = 6000;
        // Bit 8 marks failure and the low bits name the blob: 4 | 8 | 6 is 14, ContentCorrupt, and
        // 4 | 8 | 5 is 13, ImageCorrupt.
        result = result | 8 | (fileName == "content.dat" ? 6 : 5);
        blobOutcomes.add (fileName == "content.dat" ? "The Content.dat file is corrupt" : "The Image.dat file is corrupt");
        return false;
    }

    // Polls every 50 ms, so a stop request or a transfer that grows too large ends the wait
    // without the download having to finish.
    while (! threadShouldExit())
    {
        const bool tooLarge = downloadedBytes.load() > maximumBlobSize;

        if (! downloadFinished && ! tooLarge)
        {
            juce::Thread::sleep (50);
            continue;
        }

        // The task is released before the file is read, since it is what writes to it.
        currentDownload.reset();
        timeoutMs = 6000;

        if (threadShouldExit())
            break;

        showStatus ("Check file integrity");

        juce::ValueTree tree;
        const bool isContent = fileName == "content.dat";
        bool installed = false;

        // finished() ignores its success flag, so the file itself decides: a cut-off transfer or
        // an error page does not decode to a valid tree. The size is tested first, which keeps an
        // oversized file from being read into memory. It is measured again on disk because the
        // last progress call may have come before the final bytes.
        if (tooLarge || temp.getFile().getSize() > maximumBlobSize || DatabaseCrawler::expandToValueTree (temp.getFile(), tree).isNotEmpty() || ! tree.isValid())
        {
            result = result | 8;
            blobOutcomes.add (isContent ? "The Content.dat file is corrupt" : "The Image.dat file is corrupt");
        }
        else if (replaceFileAtomically (temp.getFile(), target))
        {
            installed = true;
            blobOutcomes.add (isContent ? "Updated Content blob" : "Updated Image blob");
        }
        else
        {
            result = result | 8;
            blobOutcomes.add ("Can't replace " + target.getFullPathName());
        }

        // Added on success and on failure alike, as it says which blob was handled; bit 8 tells
        // the two outcomes apart.
        result = result | (isContent ? 6 : 5);
        return installed;
    }

    result = Aborted;
    // Ends the transfer before temp is destroyed and its file deleted.
    currentDownload.reset();
    timeoutMs = 6000;
    return false;
}

juce::String DocUpdater::createLocalBaseURL (const juce::String& fullPath)
{
    auto s = "file:///" + fullPath.replaceCharacter ('\\', '/').trimCharactersAtStart ("/");

    if (! s.endsWithChar ('/'))
        s << "/";

    return s;
}

void DocUpdater::stopWithStatus (const juce::String& text)
{
    showStatusMessage (text);
    resetCalled = true;

    // This just raises the flag; the worker keeps running, so callers have to return right after
    // this method.
    if (auto* t = getThread())
        t->signalThreadShouldExit();

    DialogWindowWithBackgroundThread::progress = 0.0;
}

void DocUpdater::createHtmlFiles()
{
    showStatusMessage ("Create local HTML files");

    const auto htmlDir = htmlFolder;
    auto base = baseUrlText;

    // An empty field means a local export. The address made here ends in a slash, so the check
    // below can fail only for typed text.
    if (base.isEmpty())
        base = createLocalBaseURL (htmlDir.getFullPathName());

    if (! base.endsWithChar ('/'))
    {
        stopWithStatus ("The base URL needs to end with a slash!");
        return;
    }

    // The template is copied first and the wildcard is replaced in the copy, which leaves the
    // source header usable for the next export with another base.
    holder.getDatabaseRootDirectory().getChildFile ("template").copyDirectoryTo (htmlDir.getChildFile ("template"));
    const auto headerFile = htmlDir.getChildFile ("template/header.html");
    auto header = headerFile.loadFileAsString();

    if (! header.contains ("{BASE_URL}"))
    {
        stopWithStatus ("Your header file doesn't contain the {BASE_URL} wildcard");
        return;
    }

    headerFile.replaceWithText (header.replace ("{BASE_URL}", base));

    const auto cache = holder.getCachedDocFolder();

    {
        // The block destroys the image crawler, with the trees it loaded, before the page crawler
        // loads the caches again.
        DatabaseCrawler images (holder);
        // Passed as not owned: the crawler would otherwise delete this dialog along with itself.
        images.setLogger (this, false);
        images.progressCounter = &(DialogWindowWithBackgroundThread::progress);
        images.loadDataFiles (cache);
        images.writeImagesToSubDirectory (htmlDir);
    }

    if (threadShouldExit())
        return;

    DatabaseCrawler pages (holder);
    pages.setLogger (this, false);
    pages.progressCounter = &(DialogWindowWithBackgroundThread::progress);
    pages.loadDataFiles (cache);
    pages.createJsonFiles (htmlDir);
    pages.createHtmlFiles (htmlDir, htmlDir);
}

//==============================================================================
juce::String DocUpdater::getResultMessage() const
{
    switch (result.load())
    {
        case UpToDate: return "Everything is up to date";
        case ImageUpdated: return "Updated Image blob";
        case ContentUpdated: return "Updated Content blob";
        case BothUpdated: return "Updated Content and Image blob";
        case CantConnect: return "Can't connect to server";
        case ImageCorrupt: return "The Image.dat file is corrupt";
        case ContentCorrupt: return "The Content.dat file is corrupt";
        case Aborted: return "Operation aborted by user";
        // Reached by mixed outcomes. Content installed (6) with a corrupt image blob (13) gives 6
        // | 13 = 15, which has no entry, so the text collected for each blob is shown. A result of
        // 0 gives an empty text.
        default: return blobOutcomes.joinIntoString ("\n");
    }
}

void DocUpdater::threadFinished()
{
    if (! fastMode && selectedAction == 0)
    {
        if (cacheWriteError.isNotEmpty())
            showMessageWindow ("Cache was not updated", cacheWriteError, 3);
        else
        {
            showMessageWindow ("Cache was updated", "Press OK to rebuild the indexes", 0);

            // Undoes the switch made at the start of the rebuild, so the holder reads the new
            // cache.
            if (! holder.getForceCachedDataUse())
                holder.setForceCachedDataUse (true);
        }
    }

    // A rebuild or an HTML export leaves result at 0 and shows nothing here. Bit 8 is set in
    // CantConnect, both corrupt results, mixed failures and Aborted, and selects the other icon.
    if (result != 0 && ! fastMode)
        showMessageWindow ("Update finished", getResultMessage(), (result & 8) != 0 ? 3 : 0);
}

} // namespace tovel
