/*
 * Keeps the list of loaded expansions and tells listeners when it or the current expansion
 * changes. A scan walks the sub-folders of the expansion folder, makes an expansion for each new
 * one through createExpansion and sorts the list; an install extracts an archive on the loading
 * thread and then lets a scan on the message thread pick up the result. Failed expansions are
 * owned by a list of their own. Three locks divide the shared state: listLock for the list and its
 * settings, folderLock for the cached folder and listenerLock for the listeners.
 */
#include "ExpansionHandler.h"

#include "FrontendHandler.h"
#include "PoolCollection.h"
#include "core/controller/MainController.h"
#include "core/controller/SampleManager.h"
#include "core/threading/KillStateHandler.h"
#include "tools/FileTools.h"

namespace tovel
{

namespace
{
bool isOnMessageThread()
{
    // Asking must not create a message manager as a side effect; without one the answer is false.
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}
} // namespace

ExpansionHandler::ExpansionHandler (MainController* m) : mc (m) {}

ExpansionHandler::~ExpansionHandler()
{
    // From here on the notifier delivers nothing. Clearing the master reference then makes a scan
    // that installJob posted find a null handler and do nothing.
    notifier.setEnabled (false);
    masterReference.clear();
}

void ExpansionHandler::setExpansionType (const juce::String& type)
{
    {
        // The lock covers just the change of settings. The scan below takes it again for short
        // steps, so readers on other threads don't wait while folders are read.
        const juce::ScopedLock sl (listLock);

        if (type == "FilesOnly")
        {
            createExpansion = [this] (const juce::File& folder) { return new Expansion (mc, folder); };
            enabled = true;
        }
        else if (type == "Disabled")
        {
            // Expansions that are already loaded stay in the list; without a creation function the
            // scan below merely adds none.
            createExpansion = nullptr;
            enabled = false;
        }
    }

    scanForNewExpansions();
}

void ExpansionHandler::setAllowedExpansionTypes (const juce::Array<int>& types)
{
    {
        const juce::ScopedLock sl (listLock);
        allowedTypes = types;
    }

    scanForNewExpansions();
}

bool ExpansionHandler::scanForNewExpansions()
{
    bool added = false;

    if (! allowedTypes.contains (0))
        return false;

    for (const auto& folder : getExpansionFolder().findChildFiles (juce::File::findDirectories, false, "*"))
    {
        bool loaded = false;

        for (auto* e : expansions)
            loaded = loaded || e->getRootFolder() == folder;

        // A folder whose expansion failed to initialise is not in the list, so it doesn't count as
        // loaded and each later scan tries it again.
        if (loaded || ! Expansion::isExpansionFolder (folder))
            continue;

        // createExpansionForFile also returns an expansion that failed, and failedExpansions owns
        // that one already. Adding it here as well would give it two owners and delete it twice.
        if (auto* e = createExpansionForFile (folder); e != nullptr && ! failedExpansions.contains (e))
        {
            const juce::ScopedLock sl (listLock);
            expansions.add (e);
            added = true;
        }
    }

    if (added)
    {
        {
            const juce::ScopedLock sl (listLock);
            // Sorting moves the pointers, not the expansions, so pointers held elsewhere stay
            // valid while indices may change. Names that differ only in letter case keep their
            // order: "bass", "Alto", "Bass" becomes "Alto", "bass", "Bass".
            std::stable_sort (expansions.begin(), expansions.end(), [] (const Expansion* a, const Expansion* b) {
                return a->getName().compareIgnoreCase (b->getName()) < 0;
            });
        }

        // A synchronous notification runs the listeners on the calling thread, so it is used only
        // when that is the message thread.
        notifier.sendNotification (Notifier::ExpansionCreated, isOnMessageThread() ? juce::sendNotificationSync : juce::sendNotificationAsync);
    }

    return added;
}

bool ExpansionHandler::hasFoldersToLoad()
{
    {
        const juce::ScopedLock sl (listLock);

        if (createExpansion == nullptr || ! allowedTypes.contains (0))
            return false;
    }

    for (const auto& folder : getExpansionFolder().findChildFiles (juce::File::findDirectories, false, "*"))
    {
        if (! Expansion::isExpansionFolder (folder))
            continue;

        // The lock is taken anew for each folder and not held during the directory search. A
        // folder whose expansion failed is in no list searched here, so it keeps the answer true.
        const juce::ScopedLock sl (listLock);

        if (getExpansionForRootFolder (folder) == nullptr)
            return true;
    }

    return false;
}

// Ownership depends on the outcome: a failed expansion belongs to failedExpansions on return,
// while a successful one belongs to nobody until the caller adds it to the list. A non-null result
// therefore doesn't mean success, and callers have to check failedExpansions.
ExpansionHandler::Expansion* ExpansionHandler::createExpansionForFile (const juce::File& folder)
{
    if (createExpansion == nullptr)
        return nullptr;

    auto* e = createExpansion (folder);

    if (e == nullptr)
        return nullptr;

    const auto result = e->initialise();

    if (result.failed())
    {
        bool recorded = false;

        for (const auto& r : initialisationErrors)
            recorded = recorded || r.expansion.get() == e;

        if (! recorded)
            initialisationErrors.add ({ e, result.getErrorMessage() });

        failedExpansions.add (e);
        sendLogMessage (result.getErrorMessage(), false);
    }

    return e;
}

std::vector<std::pair<juce::String, juce::String>> ExpansionHandler::getFailedExpansionErrors() const
{
    std::vector<std::pair<juce::String, juce::String>> list;

    for (auto* e : failedExpansions)
    {
        juce::String error;

        // The two lists are matched by pointer; an expansion without a matching record gets an
        // empty error text.
        for (const auto& r : initialisationErrors)
            if (r.expansion.get() == e)
                error = r.error;

        list.emplace_back (e->getName(), error);
    }

    return list;
}

Expansion* ExpansionHandler::createNewExpansion (const juce::File& folder)
{
    if (! folder.isDirectory() || Expansion::isExpansionFolder (folder))
        return nullptr;

    auto* e = createExpansionForFile (folder);

    // A failed expansion needs no deletion here, as failedExpansions has taken it.
    if (e == nullptr || failedExpansions.contains (e))
        return nullptr;

    {
        const juce::ScopedLock sl (listLock);
        // The new expansion goes to the end, out of name order, until a scan that adds another one
        // sorts the list.
        expansions.add (e);
    }

    notifier.sendNotification (Notifier::ExpansionCreated, juce::sendNotificationAsync);
    return e;
}

juce::StringArray ExpansionHandler::getInitialisationErrors() const
{
    juce::StringArray errors;

    for (const auto& r : initialisationErrors)
        errors.add (r.error);

    return errors;
}

juce::File ExpansionHandler::getExpansionFolder()
{
    const juce::ScopedLock sl (folderLock);

    // The resolved folder is cached, but only for as long as it exists: when it has been deleted
    // or its volume is gone, the next call works it out again.
    if (! expansionFolder.isDirectory())
    {
        auto folder = FrontendHandler::getAppDataDirectory().getChildFile ("Expansions");

        if (! folder.isDirectory())
            folder.createDirectory();

        // This name on every platform.
        const auto link = folder.getChildFile ("LinkOSX");
        juce::String linked;

        // A link file that can't be read or holds a relative path is ignored, and the default
        // folder stays in use.
        if (FileHandlerBase::readLinkFile (link, linked).wasOk() && juce::File::isAbsolutePath (linked))
        {
            folder = juce::File (linked);

            if (! folder.isDirectory())
                folder.createDirectory();
        }

        expansionFolder = folder;
    }

    return expansionFolder;
}

ExpansionHandler::Expansion* ExpansionHandler::getExpansionForWildcardReference (const juce::String& referenceText) const
{
    if (! enabled || ! referenceText.startsWith ("{EXP::"))
        return nullptr;

    // The name runs to the last "}" (the greedy "^\{EXP::(.*)\}").
    const auto afterPrefix = referenceText.substring (6);

    if (! afterPrefix.containsChar ('}'))
        return nullptr;

    // "{EXP::Strings}loops/a.wav" leaves "Strings}loops/a.wav" after the six-character prefix and
    // gives "Strings". With a second brace, "{EXP::A}b}c" gives "A}b". An empty name, as in
    // "{EXP::}x", names no expansion.
    const auto name = afterPrefix.upToLastOccurrenceOf ("}", false, false);

    return name.isEmpty() ? nullptr : getExpansionFromName (name);
}

ExpansionHandler::Expansion* ExpansionHandler::getExpansionForRootFolder (const juce::File& folder) const
{
    // Compared as text: File's own comparison ignores letter case where the file system does.
    for (auto* e : expansions)
        if (e->getRootFolder().getFullPathName() == folder.getFullPathName())
            return e;

    return nullptr;
}

ExpansionHandler::Expansion* ExpansionHandler::getExpansionFromName (const juce::String& name) const
{
    // The comparison is exact, letter case included. When two expansions share a name, the first
    // in list order wins.
    for (auto* e : expansions)
        if (e->getName() == name)
            return e;

    return nullptr;
}

juce::StringArray ExpansionHandler::getNamesOfExpansionsInUse() const
{
    juce::StringArray names;

    for (auto* e : expansions)
        if (e->isInUse())
            names.add (e->getName());

    return names;
}

void ExpansionHandler::setCurrentExpansion (Expansion* e, juce::NotificationType n)
{
    // Choosing the expansion that is already current sends no notification.
    if (currentExpansion.get() == e)
        return;

    currentExpansion = e;
    notifier.sendNotification (Notifier::ExpansionLoaded, n);
}

bool ExpansionHandler::setCurrentExpansionByName (const juce::String& name)
{
    if (currentExpansion != nullptr && name.isEmpty())
    {
        currentExpansion = nullptr;
        notifier.sendNotification (Notifier::ExpansionLoaded, juce::sendNotificationAsync);
        return true;
    }

    // Clearing first makes setCurrentExpansion see a change even when the same expansion is chosen
    // again, so the listeners hear of that too. A name that no expansion has leaves none current.
    currentExpansion = nullptr;

    for (auto* e : expansions)
    {
        if (e->getName() == name)
        {
            setCurrentExpansion (e, juce::sendNotificationAsync);
            return true;
        }
    }

    return false;
}

SharedPoolBase<juce::Image>::ManagedPtr ExpansionHandler::loadImageReference (const PoolHelpers::Reference& reference, PoolLoadPolicy loadMode)
{
    FileHandlerBase* handler = getExpansionForWildcardReference (reference.getReferenceText());

    // A reference without a known expansion, or one used while expansions are disabled, goes to
    // the plug-in's own image pool.
    if (handler == nullptr)
        handler = mc->getFrontendHandler();

    if (handler == nullptr || handler->getPoolCollection()->getImagePool() == nullptr)
        return {};

    return handler->getPoolCollection()->getImagePool()->loadFromReference (reference, loadMode);
}

bool ExpansionHandler::installFromResourceFile (const juce::File& archive)
{
    const auto name = mulc::MulcArchiver::readArchiveMetadata (archive).getProperty ("TxiName", {}).toString();

    if (name.isEmpty())
        return false;

    // The name becomes a folder: from outside, it may only name one folder in the expansions.
    if (! mulc::MulcArchiver::isPlainFileName (name))
    {
        sendLogMessage ("Read error", true);
        return false;
    }

    // The job runs later on another thread, so it captures the archive and the name by value. The
    // true returned below means that the install was queued, not that it succeeded.
    mc->getKillStateHandler().deferToThread (
        mc->getMainSynthChainProcessor(), [this, archive, name] (Processor*) {
            installJob (archive, name);
            return SafeFunctionCall::OK;
        },
        MainController::KillStateHandler::TargetThread::SampleLoadingThread);

    return true;
}

void ExpansionHandler::installJob (const juce::File& archive, const juce::String& name)
{
    const auto root = getExpansionFolder();
    const auto folder = root.getChildFile (name);

    // getChildFile follows ".." in a path: from a root "/E", the name "../x" leads to "/x", whose
    // parent is not the root. This check comes before any folder is created.
    if (folder.getParentDirectory() != root)
    {
        sendLogMessage ("Read error", true);
        return;
    }

    folder.createDirectory();
    const auto samples = folder.getChildFile ("Samples");
    samples.createDirectory();

    mulc::MulcArchiver archiver (juce::Thread::getCurrentThread());
    archiver.setListener (this);

    mulc::MulcArchiver::ExtractionRequest request;
    request.overwriteOption = mulc::MulcArchiver::ReplaceOlder;
    request.supportFullDynamics = false;
    request.sourceFile = archive;
    request.targetFolder = samples;
    // The request points at members of this handler, so the progress values outlive this
    // function's locals, and showStatus reads installProgress while the extraction reports.
    request.progress = &installProgress;
    request.partProgress = &installPartProgress;
    request.totalProgress = &installTotalProgress;

    // A half-installed expansion must not turn into one that looks complete.
    if (! archiver.extractArchive (request))
    {
        sendLogMessage ("The expansion " + name + " could not be installed from " + archive.getFullPathName(), true);
        return;
    }

    // The info file comes last because it is what makes the folder an expansion: until it is in
    // place, scans pass the folder over.
    const auto header = samples.getChildFile ("header.dat");

    // An existing info file is replaced in one step: a failed move keeps it.
    if (! header.existsAsFile() || ! replaceFileAtomically (header, Expansion::getExpansionInfoFile (folder, 1)))
        return;

    // The expansion list belongs to the message thread: readers there walk it without a lock.
    if (isOnMessageThread())
    {
        scanForNewExpansions();
    }
    else
    {
        // The handler may be gone by the time the message thread gets to the posted call, so the
        // call holds only a weak reference.
        juce::WeakReference<ExpansionHandler> safeThis (this);

        juce::MessageManager::callAsync ([safeThis] {
            if (safeThis != nullptr)
                safeThis->scanForNewExpansions();
        });
    }
}

void ExpansionHandler::showStatus (const juce::String& text)
{
    auto& samples = mc->getSampleManager();
    samples.setCurrentPreloadMessage (text);
    samples.setPreloadProgress (installProgress);
    sendLogMessage (text, false);
}

void ExpansionHandler::sendLogMessage (const juce::String& message, bool isCritical)
{
    const juce::ScopedLock sl (listenerLock);

    // The list holds weak references, so a listener that was deleted without being removed is
    // skipped. The callbacks run with the lock held; adding or removing a listener from another
    // thread waits until they return.
    for (auto& l : listeners)
        if (auto* listener = l.get())
            listener->onExpansionLog (message, isCritical);
}

void ExpansionHandler::addListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    // Adding a listener twice has no effect, so each one hears an event once.
    for (auto& r : listeners)
        if (r.get() == l)
            return;

    listeners.add (l);
}

void ExpansionHandler::removeListener (Listener* l)
{
    const juce::ScopedLock sl (listenerLock);

    // Walking backwards keeps the indices still to be visited valid after a removal.
    for (int i = listeners.size(); --i >= 0;)
        if (listeners.getReference (i).get() == l)
            listeners.remove (i);
}

void ExpansionHandler::Notifier::sendNotification (Event e, juce::NotificationType n)
{
    if (! enabled || n == juce::dontSendNotification)
        return;

    int previous = pending.load();

    // Only a larger event replaces the pending one. With ExpansionCreated (2) pending,
    // ExpansionLoaded (1) changes nothing; with Nothing (0) pending, it is stored. When another
    // thread changes the value in between, the failed exchange reloads previous and the test runs
    // again. Listeners that don't override onExpansionCreated still get onExpansionLoaded through
    // its default.
    while (previous < (int) e && ! pending.compare_exchange_weak (previous, (int) e))
    {
    }

    if (n == juce::sendNotificationAsync)
        triggerAsyncUpdate();
    else
        deliver();
}

void ExpansionHandler::Notifier::deliver()
{
    // Taking the event and clearing it is one atomic step, so it is delivered once: if a
    // synchronous call gets there before a waiting asynchronous update, the update finds Nothing
    // and returns.
    const int event = pending.exchange (Nothing);

    if (event == Nothing || ! enabled)
        return;

    auto* current = handler.getCurrentExpansion();
    const juce::ScopedLock sl (handler.listenerLock);

    for (auto& l : handler.listeners)
    {
        if (auto* listener = l.get())
        {
            if (event == ExpansionLoaded)
                listener->onExpansionLoaded (current);
            else
                listener->onExpansionCreated (current);
        }
    }
}

} // namespace tovel
