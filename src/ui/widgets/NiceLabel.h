#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The editable label of the preset browser: its editor text is indented (4 left, 7 top), and
    return with the text unchanged just closes the editor. [message thread] */
class NiceLabel : public juce::Label
{
public:
    NiceLabel();

protected:
    juce::TextEditor* createEditorComponent() override;

    /** Unchanged text: the editor closes and its content is discarded (no change is
        reported). A changed text takes the toolkit's way. */
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;

private:
    // Set for the label's life; a subclass that wants the toolkit's plain return handling
    // clears it.
    bool closeUnchangedOnReturn = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (NiceLabel)
};

} // namespace tovel
