/*
 * Asks for an archive and a target folder, extracts on a worker thread and reports the outcome on
 * the message thread. The constructor fills the two fields, start() checks them and launches the
 * Worker, run() leaves its outcome in result, and threadFinished() turns that into a message and
 * the follow-up steps. The strings result and error have no lock: the worker writes them, and
 * threadFinished() reads them once the worker has posted its callback. The status text is read
 * while the worker runs, so it sits behind statusLock.
 */
#include "resources/SampleDataImporter.h"

#include "core/controller/GlobalSettingManager.h"
#include "core/controller/MainController.h"
#include "core/controller/ProductInfo.h"
#include "core/controller/UserInteraction.h"
#include "resources/FrontendHandler.h"

namespace tovel
{

namespace
{
const juce::String chooseArchiveTitle ("Choose the Sample Archive");
const juce::String chooseFolderTitle ("Choose the Sample location folder");
const juce::String chooseFolderMessage ("Please select the location where you want to install the samples");
} // namespace

/** The dialog's worker: runs the extraction once, then hands back to the message thread. */
struct SampleDataImporter::Worker : public juce::Thread
{
    // The weak reference is made here, on the message thread, which alone deletes the importer.
    explicit Worker (SampleDataImporter& o) : juce::Thread ("Sample Installer"), owner (o), weakOwner (&o) {}

    void run() override
    {
        owner.run();

        // The importer may be deleted before this message is delivered. The lambda therefore
        // captures the weak reference and not this, and does nothing when it has become null.
        juce::MessageManager::callAsync ([weak = weakOwner] {
            if (auto* importer = weak.get())
                importer->threadFinished();
        });
    }

    // Usable throughout run(), because the importer's destructor waits for this thread before the
    // members go.
    SampleDataImporter& owner;
    juce::WeakReference<SampleDataImporter> weakOwner;
};

SampleDataImporter::SampleDataImporter (MainController* mc) : mc (mc)
{
    auto& user = UserInteraction::getCurrent();

    user.showMessageWindow (chooseArchiveTitle, archiveMessage(), UserInteraction::Info);
    archiveFile = user.chooseFile (chooseArchiveTitle, juce::File::getSpecialLocation (juce::File::userHomeDirectory), "*.tr1", false);

    user.showMessageWindow (chooseFolderTitle, chooseFolderMessage, UserInteraction::Info);

    sampleFolder = juce::File::getSpecialLocation (juce::File::userMusicDirectory).getChildFile (juce::String (ProductInfo::companyName) + "/" + ProductInfo::productName + "/Samples");

    // Created before the question, so that the folder dialog has an existing place to start from.
    if (! sampleFolder.isDirectory())
        sampleFolder.createDirectory();

    // An empty File means no choice was made, and the default folder stays.
    if (const auto chosen = user.chooseDirectory (chooseFolderTitle, sampleFolder, {}); chosen != juce::File())
        sampleFolder = chosen;

    // The archive is tested first, so when both are missing the status line asks for the archive.
    if (! archiveFile.existsAsFile())
        showStatus ("Please choose the Sample Archive file");
    else if (sampleFolder.isDirectory())
        showStatus ("Press OK to extract the samples");
    else
        showStatus ("Please choose the target directory");
}

SampleDataImporter::~SampleDataImporter()
{
    // The dialog's close waits for its worker however long the archive is: the archiver polls
    // the exit request between the chunks it copies and removes its unfinished files itself. A
    // worker stopped by force would leave them behind.
    if (worker != nullptr)
    {
        worker->signalThreadShouldExit();
        worker->waitForThreadToExit (-1);
    }
}

juce::String SampleDataImporter::archiveMessage() const
{
    return "Please select the " + juce::String (ProductInfo::productName) + " Resources " + "1.0.0" + ".tr1 file that you've downloaded";
}

bool SampleDataImporter::checkConditions()
{
    if (! archiveFile.existsAsFile())
    {
        UserInteraction::getCurrent().showMessageWindow ("No Sample Archive selected", archiveMessage(), UserInteraction::Warning);
        return false;
    }

    if (! sampleFolder.isDirectory())
    {
        UserInteraction::getCurrent().showMessageWindow ("No Sample Location selected", chooseFolderMessage, UserInteraction::Warning);
        return false;
    }

    return true;
}

bool SampleDataImporter::start()
{
    // The worker is not reset after it ends, so start() launches at most one extraction per
    // importer.
    if (worker != nullptr || ! checkConditions())
        return false;

    worker = std::make_unique<Worker> (*this);
    worker->startThread();
    return true;
}

void SampleDataImporter::run()
{
    // One copy serves the extraction and the link, so both name the same folder.
    const auto target = sampleFolder;

    // Tested again here because the folder can disappear after checkConditions(), and run() is
    // public and can be called without start().
    if (! target.isDirectory())
    {
        result = "You haven't specified a valid target directory";
        return;
    }

    // Stays when the worker is stopped before the end.
    result = "User pressed cancel";

    showStatus ("Reading metadata");
    showStatus ("Importing Samples");

    mulc::MulcArchiver::ExtractionRequest request;
    // The index is clamped before the cast, so the policy stays within 0 to 2: -1 becomes 0 and 7
    // becomes 2.
    request.overwriteOption = (mulc::MulcArchiver::ExistingFilePolicy) juce::jlimit (0, 2, overwriteIndex);
    request.supportFullDynamics = false;
    request.sourceFile = archiveFile;
    request.targetFolder = target;
    // May point to a value of the window, which then has to outlive the extraction.
    request.progress = fileProgress;
    request.partProgress = &partProgress;
    request.totalProgress = &totalProgress;

    mulc::MulcArchiver archiver (juce::Thread::getCurrentThread());
    archiver.setListener (this);

    if (archiver.extractArchive (request))
    {
        // The samples are there, but the plug-in finds them only through the link.
        result = FrontendHandler::setSampleFolder (target) ? juce::String() : juce::String ("The sample folder could not be stored");
    }
    else if (juce::Thread::getCurrentThread() == nullptr || ! juce::Thread::getCurrentThread()->threadShouldExit())
    {
        // Reached only when no stop was requested; after a stop request the cancel text set above
        // stays. A thread JUCE does not know yields null and counts as not stopped.
        result = "Something went wrong during extraction";
    }
}

void SampleDataImporter::threadFinished()
{
    auto& user = UserInteraction::getCurrent();

    // A critical error outranks result: even if the extraction returned success, the error is
    // shown and the follow-up steps are skipped.
    if (error.isNotEmpty())
    {
        user.showMessageWindow ("Error during sample installation", error, UserInteraction::Info);
    }
    else if (result.isNotEmpty())
    {
        user.showMessageWindow ("Error during sample installation", result, UserInteraction::Info);
    }
    else
    {
        user.showMessageWindow ("Samples imported", "All samples were imported successfully. Please relaunch the instrument.", UserInteraction::Info);

        if (setOverlayState)
            setOverlayState (samplesNotInstalledState, false);

        // With a null mc the cast yields null, so this step and the next are skipped.
        if (auto* settings = dynamic_cast<GlobalSettingManager*> (mc))
            settings->setSamplesFound (true);

        if (auto* fh = mc != nullptr ? mc->getFrontendHandler() : nullptr)
        {
            fh->setAllSampleReferencesCorrect();
            fh->checkSampleAvailability();
        }

        // Only the chosen first part goes; further parts stay with the user.
        if (deleteArchive && archiveFile.existsAsFile())
            archiveFile.deleteFile();
    }

    // Set last and on every path, so isFinished() says that the message has been shown, not that
    // the installation succeeded.
    finished = true;
}

juce::String SampleDataImporter::getStatusMessage() const
{
    const juce::ScopedLock sl (statusLock);
    return status;
}

void SampleDataImporter::showStatus (const juce::String& text)
{
    {
        const juce::ScopedLock sl (statusLock);
        status = text;
    }

    // Called after the lock is released, so a slow listener does not block getStatusMessage() on
    // another thread.
    if (statusListener)
        statusListener (text);
}

void SampleDataImporter::reportCriticalError (const juce::String& text)
{
    showStatus (text);

    // Keeps the first error, while later ones reach only the status line.
    if (error.isEmpty())
        error = text;
}

} // namespace tovel
