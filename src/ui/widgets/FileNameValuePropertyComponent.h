#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** A property-panel row for a folder: a text field and a button that asks for a folder. Only an
    empty text or the absolute path of an existing folder reaches the value. [message thread] */
class FileNameValuePropertyComponent : public juce::PropertyComponent
{
public:
    /** The text field and the chooser button of the row. */
    class MyFunkyFilenameComponent : public juce::Component,
                                     private juce::TextEditor::Listener,
                                     private juce::Button::Listener
    {
    public:
        MyFunkyFilenameComponent (FileNameValuePropertyComponent& owner, const juce::Value& value);
        ~MyFunkyFilenameComponent() override;

        /** The button 60 px on the right, a 5 px gap, the text field the rest. */
        void resized() override;

        /** The value's text, without notification. */
        void refresh();

        juce::TextEditor& getEditor() noexcept { return editor; }
        juce::TextButton& getButton() noexcept { return button; }

        static constexpr int buttonWidth = 60;
        static constexpr int gap = 5;

    private:
        void textEditorTextChanged (juce::TextEditor&) override;

        /** Asks for a folder through the user interaction ("Select Folder"). */
        void buttonClicked (juce::Button*) override;

        FileNameValuePropertyComponent& owner;
        juce::Value value;
        juce::TextEditor editor;
        juce::TextButton button { "..." };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MyFunkyFilenameComponent)
    };

    FileNameValuePropertyComponent (const juce::String& propertyName, const juce::Value& valueToControl);

    void refresh() override;

    MyFunkyFilenameComponent& getFilenameComponent() noexcept { return component; }

private:
    MyFunkyFilenameComponent component;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FileNameValuePropertyComponent)
};

} // namespace tovel
