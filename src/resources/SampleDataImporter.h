#pragma once

#include "codec/MulcArchiver.h"

#include <juce_events/juce_events.h>

#include <atomic>
#include <functional>

namespace tovel
{

class MainController;

/** Installs the instrument's samples from the downloaded sample archive: the user picks the
    archive (".tr1") and a target folder, chooses how existing samples are treated and whether the
    archive goes afterwards, and a worker thread extracts it. On success the target becomes the
    plug-in's sample folder (the link file), the missing-samples state of the editor's overlay is
    cleared and audio processing resumes.

    This is the dialog's logic; its questions go through UserInteraction and its window (fields,
    combo boxes, progress bars; the interface layer's SampleDataImporterWindow) reads and sets the
    public fields below and runs run() on its own worker. The worker reports status texts through
    getStatusMessage and statusListener.

    Threads: [message thread] for everything but run() and the archiver's listener calls, which
    run on the worker thread.
*/
class SampleDataImporter : private mulc::MulcArchiver::Listener
{
public:
    /** The window title. */
    static constexpr const char* title = "Install Sample Archive";

    /** The editor overlay's state the installer clears: samples not installed. */
    static constexpr int samplesNotInstalledState = 9;

    /** [message thread] Asks for the archive and the sample folder (the default folder is the
        music folder's "Quarnwell/<product>/Samples", created when missing) and sets the status
        line. Runs modal loops. */
    explicit SampleDataImporter (MainController* mc);

    /** [message thread] Asks a running worker to stop and waits until it has (the archiver
        stops within one copied chunk and removes its unfinished files). */
    ~SampleDataImporter() override;

    /** The archive field. */
    juce::File archiveFile;

    /** The sample folder field. */
    juce::File sampleFolder;

    /** "overwrite": 0 "Overwrite if newer", 1 "Leave existing files", 2 "Force overwrite". */
    int overwriteIndex = 0;

    /** "deleteArchive": "No" (false, the default) or "Yes". */
    bool deleteArchive = false;

    /** The progress values the window's bars show (written by the worker, read unlocked). */
    double progress = 0.0, partProgress = 0.0, totalProgress = 0.0;

    /** Where the worker writes the progress of the current file: progress, or the window's own
        value. [message thread] set before the worker starts */
    double* fileProgress = &progress;

    /** Told every status text after it is stored, on the thread that reports it (the worker's
        or the message thread). [message thread] set before the worker starts */
    std::function<void (const juce::String&)> statusListener;

    /** Sets or clears a state of the editor's overlay; the editor installs it (without one
        nothing is shown). */
    std::function<void (int state, bool on)> setOverlayState;

    /** Whether the worker may start; tells the user what is missing when not. */
    bool checkConditions();

    /** The OK button: checks the conditions, then extracts on the worker thread and calls
        threadFinished on the message thread. False when nothing was started. */
    bool start();

    /** [worker thread] The extraction. */
    void run();

    /** [message thread] Shows the result and, after a success, makes the samples available. */
    void threadFinished();

    /** True once threadFinished has run. */
    bool isFinished() const noexcept { return finished.load(); }

    /** [any thread] The status line. Takes a lock. */
    juce::String getStatusMessage() const;

    /** The result (empty: success) and the archiver's first critical error. */
    const juce::String& getResultText() const noexcept { return result; }
    const juce::String& getErrorText() const noexcept { return error; }

private:
    struct Worker;

    void showStatus (const juce::String& text) override;
    void logDetail (const juce::String&) override {}
    void reportCriticalError (const juce::String& text) override;

    juce::String archiveMessage() const;

    MainController* mc;
    juce::String result, error;
    mutable juce::CriticalSection statusLock;
    juce::String status;
    std::atomic<bool> finished { false };

    // Last, so it goes first: the worker writes the members above until it ends.
    std::unique_ptr<Worker> worker;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SampleDataImporter)
    JUCE_DECLARE_NON_COPYABLE (SampleDataImporter)
};

} // namespace tovel
