#include "ui/frontend/PresetBrowser.h"

#include "resources/FrontendHandler.h"

namespace tovel
{

void PresetBrowser::ModalWindow::addActionToStack (int type, const juce::String& preEnteredText, int columnIndex, int rowIndex)
{
    Action a;
    a.type = type;
    a.text = preEnteredText;
    a.columnIndex = columnIndex;
    a.rowIndex = rowIndex;
    actions.add (a);
}

void PresetBrowser::ModalWindow::confirmDelete (int columnIndex, const juce::File& fileToDelete)
{
    Action a;
    a.type = Delete;
    a.fileB = fileToDelete;
    a.columnIndex = columnIndex;
    actions.add (a);
}

void PresetBrowser::ModalWindow::confirmReplacement (const juce::File& newFile, const juce::File& target)
{
    Action a;
    a.type = Replace;
    a.fileA = target;
    a.fileB = newFile;
    actions.add (a);
}

//==============================================================================
PresetBrowser::PresetBrowser (MainController* mc) : ControlledObject (mc)
{
    setName ("Preset Browser");

    rootFile = FrontendHandler::getUserPresetDirectory();
    presetDatabase = loadPresetDatabase (rootFile);
    addChildComponent (modalWindow);
    setLookAndFeel (&lookAndFeel);
}

PresetBrowser::~PresetBrowser()
{
    if (rootFile.isDirectory())
        savePresetDatabase (rootFile, presetDatabase);

    setLookAndFeel (nullptr);
}

PresetBrowserLookAndFeelMethods& PresetBrowser::getPresetBrowserLookAndFeel()
{
    if (auto* own = dynamic_cast<PresetBrowserLookAndFeelMethods*> (&getLookAndFeel()))
        return *own;

    return lookAndFeel;
}

} // namespace tovel
