/*
 * Draws and edits a label that can hide its text behind stars. Painting, the editor and
 * accessibility each get at the text on their own, so the password flag is honoured separately in
 * all three. The accessibility handler asks the label again for its text at each query, while its
 * role and actions are picked when it is built.
 */
#include "ui/widgets/MultilineLabel.h"

namespace tovel
{

namespace
{
/** The toolkit label's accessibility, reading the text as it is shown. */
class LabelAccessibility : public juce::AccessibilityHandler
{
public:
    explicit LabelAccessibility (MultilineLabel& l)
        : juce::AccessibilityHandler (l, l.isEditable() ? juce::AccessibilityRole::editableText : juce::AccessibilityRole::label,
                                      getActions (l), { std::make_unique<ValueInterface> (l) }),
          label (l)
    {
    }

    juce::String getTitle() const override { return shownText (label); }
    juce::String getHelp() const override { return label.getTooltip(); }

    juce::AccessibleState getCurrentState() const override
    {
        // While editing, the focus belongs to the editor.
        if (label.isBeingEdited())
            return {};

        return juce::AccessibilityHandler::getCurrentState();
    }

    // Title and value both go through here, so neither reads out the hidden text: "abc" is given
    // as "***".
    static juce::String shownText (const MultilineLabel& l)
    {
        return l.isPasswordMode() ? juce::String::repeatedString ("*", l.getText().length()) : l.getText();
    }

private:
    struct ValueInterface : public juce::AccessibilityTextValueInterface
    {
        explicit ValueInterface (MultilineLabel& l) : label (l) {}

        // Clients cannot set the text directly, which is why setValueAsString does nothing; the
        // press action of an editable label opens the editor instead.
        bool isReadOnly() const override { return true; }
        juce::String getCurrentValueAsString() const override { return shownText (label); }
        void setValueAsString (const juce::String&) override {}

        MultilineLabel& label;
    };

    static juce::AccessibilityActions getActions (MultilineLabel& l)
    {
        if (l.isEditable())
            return juce::AccessibilityActions().addAction (juce::AccessibilityActionType::press, [&l] { l.showEditor(); });

        return {};
    }

    MultilineLabel& label;
};
} // namespace

MultilineLabel::MultilineLabel (const juce::String& name) : juce::Label (name)
{
}

void MultilineLabel::setUsePasswordCharacter (bool shouldUsePassword)
{
    passwordMode = shouldUsePassword;
    repaint();
}

void MultilineLabel::paint (juce::Graphics& g)
{
    if (! passwordMode)
    {
        juce::Label::paint (g);
        return;
    }

    // The toolkit's painting would draw the real text, so password mode draws background, stars
    // and outline itself.
    g.fillAll (findColour (backgroundColourId));

    if (! isBeingEdited())
    {
        const auto area = getBorderSize().subtractedFrom (getLocalBounds());

        // A text far wider than the label is squeezed to an ellipsis anyway: never lay out
        // more stars than could be seen, whatever the length of the hidden text.
        const int maxVisible = juce::jmax (1, area.getWidth()) + 1;
        // In an area 80 pixels wide the limit is 81, so 5000 characters give 81 stars and 6
        // characters give 6.
        const int numStars = juce::jmin (getText().length(), maxVisible);

        g.setColour (findColour (textColourId));
        g.setFont (getFont());
        g.drawFittedText (juce::String::repeatedString ("*", numStars), area, getJustificationType(), 1,
                          getMinimumHorizontalScale());
    }

    // Outside the check above, so the outline stays while the editor is open.
    g.setColour (findColour (outlineColourId));
    g.drawRect (getLocalBounds(), 2);
}

juce::TextEditor* MultilineLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();

    if (multiline)
    {
        // The second argument turns on word wrap, so long lines break inside the editor.
        editor->setMultiLine (true, true);
        editor->setReturnKeyStartsNewLine (true);
    }

    // The editor draws its own text, so the stars painted by the label do not cover it and it
    // needs the character too.
    if (passwordMode)
        editor->setPasswordCharacter ((juce::juce_wchar) '*');

    return editor;
}

std::unique_ptr<juce::AccessibilityHandler> MultilineLabel::createAccessibilityHandler()
{
    return std::make_unique<LabelAccessibility> (*this);
}

} // namespace tovel
