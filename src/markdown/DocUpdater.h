#pragma once

#include "markdown/DatabaseCrawler.h"
#include "ui/widgets/DialogWindowWithBackgroundThread.h"

namespace tovel
{

/** The dialog that keeps the documentation caches current: rebuilds them from the markdown
    files, downloads them from the documentation server when their hashes changed, or exports
    HTML. In fast mode it runs at once without showing anything. Made with new; it deletes
    itself when its task is over. */
class DocUpdater : public DialogWindowWithBackgroundThread,
                   public MarkdownContentProcessor,
                   public DatabaseCrawler::Logger,
                   public juce::URL::DownloadTask::Listener,
                   public juce::ComboBox::Listener
{
public:
    enum Result
    {
        UpToDate = 4,
        ImageUpdated = 5,
        ContentUpdated = 6,
        BothUpdated = 7,
        CantConnect = 8,
        ImageCorrupt = 13,
        ContentCorrupt = 14,
        Aborted = 24
    };

    DocUpdater (MarkdownDatabaseHolder& holder, bool fastMode, bool allowEdit);
    ~DocUpdater() override;

    void comboBoxChanged (juce::ComboBox* c) override;
    void logMessage (const juce::String& text) override;
    void progress (juce::URL::DownloadTask* task, juce::int64 downloaded, juce::int64 total) override;
    void finished (juce::URL::DownloadTask*, bool) override { downloadFinished = true; }

    /** [message thread] Reads the controls and starts the task, as "OK" does. */
    void start();

    int getResult() const noexcept { return result; }

    /** The final message's text for a result; each blob's outcome for a mix the table lacks. */
    juce::String getResultMessage() const;

    /** The base address an empty "Base URL" stands for: the folder as a file address with
        forward slashes, ending in "/". */
    static juce::String createLocalBaseURL (const juce::String& fullPath);

    juce::FilenameComponent* getHtmlTargetChooser() const noexcept { return htmlDirectory.get(); }

    /** [message thread] How long a request to the server may take before it counts as failed. */
    int connectionTimeoutMs = 10000;

    /** [message thread] A downloaded cache larger than this counts as corrupt: a hostile or
        broken server must not fill the disk, nor the memory the check reads it into. */
    juce::int64 maximumBlobSize = (juce::int64) 256 * 1024 * 1024;

    /** The most "hash.json" may hold; a longer answer counts as no answer. */
    static constexpr int maximumHashSize = 64 * 1024;

protected:
    void run() override;
    void threadFinished() override;
    bool checkConditionsBeforeStartingThread() override;

private:
    void updateFromServer();
    /** True when the blob was downloaded whole and installed. */
    bool downloadAndCheckBlob (const juce::String& fileName);
    void removeCustomComponent (juce::Component* c);
    void createHtmlFiles();
    void stopWithStatus (const juce::String& text);
    void showStatus (const juce::String& text);
    juce::String readFromServer (const juce::URL& url);

    bool fastMode, allowEdit;
    std::unique_ptr<juce::FilenameComponent> markdownRepository, htmlDirectory;
    std::unique_ptr<DatabaseCrawler> crawler;
    std::atomic<int> result { 0 };
    juce::String cacheWriteError;
    juce::StringArray blobOutcomes;
    std::unique_ptr<juce::URL::DownloadTask> currentDownload;
    // Told by the download's thread: the task's own getters read its fields unsynchronised.
    std::atomic<bool> downloadFinished { false };
    std::atomic<juce::int64> downloadedBytes { 0 };
    int selectedAction = 0;
    juce::String baseUrlText;
    juce::File htmlFolder;
};

} // namespace tovel
