#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The label of script label components: optionally edited over several lines, and optionally a
    password field that paints one "*" per character of its text. [message thread] */
class MultilineLabel : public juce::Label
{
public:
    explicit MultilineLabel (const juce::String& name = {});

    /** With a multi-line editor, return starts a new line instead of ending the edit. */
    void setMultiline (bool shouldBeMultiline) noexcept { multiline = shouldBeMultiline; }
    bool isMultiline() const noexcept { return multiline; }

    void setUsePasswordCharacter (bool shouldUsePassword);
    bool isPasswordMode() const noexcept { return passwordMode; }

    /** In password mode: the background, the stars on one line (not while the editor is open)
        and a 2 px outline. Otherwise the toolkit's label painting. */
    void paint (juce::Graphics& g) override;

protected:
    juce::TextEditor* createEditorComponent() override;

private:
    /** The toolkit's label reads its text out to accessibility clients; in password mode this
        one gives the stars instead. */
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    bool passwordMode = false;
    bool multiline = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MultilineLabel)
};

} // namespace tovel
