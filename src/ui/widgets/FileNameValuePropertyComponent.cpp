#include "ui/widgets/FileNameValuePropertyComponent.h"

#include "core/controller/UserInteraction.h"

namespace tovel
{

namespace
{
/** A path that names the same folder from any working directory, as typed. The toolkit's own
    test also takes the home shorthand "~" and, on Windows, a drive-relative "C:name" and a
    rootless "\name" (relative to the current drive). */
bool isFullAbsolutePath (const juce::String& text)
{
#if JUCE_WINDOWS
    const bool driveRoot = text.length() >= 3 && juce::CharacterFunctions::isLetter (text[0]) && text[1] == ':' && (text[2] == '\\' || text[2] == '/');
    return driveRoot || text.startsWith ("\\\\");
#else
    return text.startsWithChar ('/');
#endif
}
} // namespace

FileNameValuePropertyComponent::MyFunkyFilenameComponent::MyFunkyFilenameComponent (FileNameValuePropertyComponent& o,
                                                                                    const juce::Value& v)
    : owner (o)
{
    value.referTo (v);

    addAndMakeVisible (editor);
    addAndMakeVisible (button);
    editor.addListener (this);
    button.addListener (this);
    refresh();
}

FileNameValuePropertyComponent::MyFunkyFilenameComponent::~MyFunkyFilenameComponent()
{
    editor.removeListener (this);
    button.removeListener (this);
}

void FileNameValuePropertyComponent::MyFunkyFilenameComponent::resized()
{
    auto area = getLocalBounds();
    button.setBounds (area.removeFromRight (buttonWidth));
    area.removeFromRight (gap);
    editor.setBounds (area);
}

void FileNameValuePropertyComponent::MyFunkyFilenameComponent::refresh()
{
    editor.setText (value.toString(), juce::dontSendNotification);
}

void FileNameValuePropertyComponent::MyFunkyFilenameComponent::textEditorTextChanged (juce::TextEditor&)
{
    const auto text = editor.getText();

    if (text.isEmpty())
    {
        value = juce::String();
        return;
    }

    // A half-typed or relative path, or a file, must not become the folder.
    if (isFullAbsolutePath (text) && juce::File (text).isDirectory())
        value = text;
}

void FileNameValuePropertyComponent::MyFunkyFilenameComponent::buttonClicked (juce::Button*)
{
    const auto current = value.toString();
    const auto initial = juce::File::isAbsolutePath (current) ? juce::File (current) : juce::File();
    const auto chosen = UserInteraction::getCurrent().chooseDirectory ("Select Folder", initial, "*");

    if (chosen == juce::File())
        return;

    value = chosen.getFullPathName();
    owner.refresh();
}

FileNameValuePropertyComponent::FileNameValuePropertyComponent (const juce::String& propertyName,
                                                                const juce::Value& valueToControl)
    : juce::PropertyComponent (propertyName), component (*this, valueToControl)
{
    addAndMakeVisible (component);
}

void FileNameValuePropertyComponent::refresh()
{
    component.refresh();
}

} // namespace tovel
