/*
 * Lets the user pick a sample archive, a target folder and two options, then runs the extraction
 * on the dialog's worker thread. The importer holds the settings: the constructor fills the
 * controls from it, and the check before the start copies the controls back into it. Progress
 * flows the other way, with two bars reading values held by the importer and the importer
 * reporting file progress through the dialog's own variable.
 */
#include "ui/frontend/SampleDataImporterWindow.h"

namespace tovel
{

// The importer has to be constructed first, because the fields take their start values from it and
// the bars keep references to its progress values. The order of the members in the class ensures
// this.
SampleDataImporterWindow::SampleDataImporterWindow (MainController* mc) : DialogWindowWithBackgroundThread (SampleDataImporter::title),
                                                                          importer (mc),
                                                                          archiveField ("Sample Archive Location", importer.archiveFile, true, false, false, "*.tr1", {},
                                                                                        "Choose the Sample Archive"),
                                                                          sampleFolderField ("Sample Folder", importer.sampleFolder, true, true, true, {}, {},
                                                                                             "Choose the Sample location folder"),
                                                                          partProgressBar (importer.partProgress),
                                                                          totalProgressBar (importer.totalProgress)
{
    timeoutMs = -1;

    for (auto* field : { &archiveField, &sampleFolderField })
    {
        field->setSize (400, 24);
        addCustomComponent (field);
    }

    addComboBox ("overwrite", { "Overwrite if newer", "Leave existing files", "Force overwrite" }, "Overwrite existing samples");
    getComboBoxComponent ("overwrite")->setSelectedItemIndex (importer.overwriteIndex, juce::dontSendNotification);
    addComboBox ("deleteArchive", { "No", "Yes" }, "Delete Sample Archive after extraction");
    getComboBoxComponent ("deleteArchive")->setSelectedItemIndex (importer.deleteArchive ? 1 : 0, juce::dontSendNotification);

    partProgressBar.setTextToDisplay ("Part Progress");
    totalProgressBar.setTextToDisplay ("Total Progress");

    for (auto* bar : { &partProgressBar, &totalProgressBar })
    {
        bar->setSize (300, 24);
        addCustomComponent (bar);
    }

    addBasicComponents (true);

    importer.fileProgress = &progress;
    getTextEditor ("state")->setText (importer.getStatusMessage(), juce::dontSendNotification);
    importer.statusListener = [this] (const juce::String& text) { showStatusMessage (text); };
}

SampleDataImporterWindow::~SampleDataImporterWindow()
{
    // The worker reads the installer and the fields, which go before the dialog's own
    // destructor runs; so does the window's list of the fields and bars.
    stopWorker();

    // Removing index 0 moves the rest down, so the loop empties the list without skipping an
    // entry.
    while (getNumCustomComponents() > 0)
        removeCustomComponent (0);
}

bool SampleDataImporterWindow::checkConditionsBeforeStartingThread()
{
    importer.archiveFile = archiveField.getCurrentFile();
    importer.sampleFolder = sampleFolderField.getCurrentFile();
    // An empty selection gives -1, which becomes 0 here, "Overwrite if newer". In the next box -1
    // counts as "No", so the archive is kept.
    importer.overwriteIndex = juce::jmax (0, getComboBoxComponent ("overwrite")->getSelectedItemIndex());
    importer.deleteArchive = getComboBoxComponent ("deleteArchive")->getSelectedItemIndex() == 1;

    return importer.checkConditions();
}

void SampleDataImporterWindow::run()
{
    importer.run();
}

void SampleDataImporterWindow::threadFinished()
{
    importer.threadFinished();
}

} // namespace tovel
