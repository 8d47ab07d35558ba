#pragma once

#include "resources/SampleDataImporter.h"
#include "ui/widgets/DialogWindowWithBackgroundThread.h"

namespace tovel
{

/** The window of the sample installer ("Install Sample Archive"): the archive and sample folder
    fields, "overwrite", "deleteArchive", the part and total progress bars and the dialog's
    status line, OK and Cancel. Constructing it asks for the archive and the folder (the
    installer's questions); OK extracts on the dialog's worker, and the dialog shows the result
    and closes itself. [message thread] */
class SampleDataImporterWindow : public DialogWindowWithBackgroundThread
{
public:
    explicit SampleDataImporterWindow (MainController* mc);

    /** Waits for a running extraction to stop however long it takes: the archiver removes its
        unfinished files itself, a worker stopped by force would leave them behind. */
    ~SampleDataImporterWindow() override;

    SampleDataImporter& getImporter() noexcept { return importer; }

    juce::FilenameComponent& getArchiveField() noexcept { return archiveField; }
    juce::FilenameComponent& getSampleFolderField() noexcept { return sampleFolderField; }

protected:
    void run() override;
    void threadFinished() override;

    /** Takes the fields' values, then asks the installer (which tells the user what is
        missing). */
    bool checkConditionsBeforeStartingThread() override;

private:
    SampleDataImporter importer;
    juce::FilenameComponent archiveField, sampleFolderField;
    juce::ProgressBar partProgressBar, totalProgressBar;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SampleDataImporterWindow)
};

} // namespace tovel
