#include "ui/frontend/JuceUserInteraction.h"

#include "ui/widgets/AlertWindowLookAndFeel.h"
#include "ui/widgets/MessageWithIcon.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

namespace
{
/** Shows the engine's alert window with the given buttons (text, result, key) and returns the
    result of the button that closed it. */
int runAlertWindow (const juce::String& title, const juce::String& message, int iconKind,
                    std::initializer_list<std::tuple<const char*, int, juce::KeyPress>> buttons)
{
    JUCE_ASSERT_MESSAGE_THREAD

    // Declared first, so the window and its component let go of it before it is deleted.
    auto laf = createAlertLookAndFeel();
    MessageWithIcon content (iconKind, laf.get(), message);

    juce::AlertWindow window (title, {}, juce::MessageBoxIconType::NoIcon);
    window.setLookAndFeel (laf.get());
    window.addCustomComponent (&content);

    for (const auto& [text, result, key] : buttons)
        window.addButton (text, result, key);

    const int result = window.runModalLoop();
    window.setLookAndFeel (nullptr);
    return result;
}
} // namespace

void JuceUserInteraction::showMessageWindow (const juce::String& title, const juce::String& message, int iconKind)
{
    runAlertWindow (title, message, iconKind, { { "OK", 1, juce::KeyPress (juce::KeyPress::returnKey) } });
}

bool JuceUserInteraction::showOkCancelWindow (const juce::String& title, const juce::String& message, int iconKind)
{
    const juce::MessageManagerLock mm;

    return runAlertWindow (title, message, iconKind, { { "OK", 1, juce::KeyPress (juce::KeyPress::returnKey) }, { "Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey) } }) == 1;
}

juce::File JuceUserInteraction::chooseDirectory (const juce::String& title, const juce::File& initialFolder, const juce::String& filePatterns)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::FileChooser chooser (title, initialFolder, filePatterns);
    return chooser.browseForDirectory() ? chooser.getResult() : juce::File();
}

juce::File JuceUserInteraction::chooseFile (const juce::String& title, const juce::File& initialFileOrFolder, const juce::String& filePatterns, bool forSaving)
{
    JUCE_ASSERT_MESSAGE_THREAD

    juce::FileChooser chooser (title, initialFileOrFolder, filePatterns);
    const bool chosen = forSaving ? chooser.browseForFileToSave (false) : chooser.browseForFileToOpen();
    return chosen ? chooser.getResult() : juce::File();
}

} // namespace tovel
