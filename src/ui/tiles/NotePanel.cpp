/*
 * Wraps a text editor as a tile whose only setting of its own is the text. Loading puts the stored
 * text into the editor and saving reads it back from there, so the editor itself is the single
 * place where the text lives.
 */
#include "ui/tiles/NotePanel.h"

#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

const juce::Identifier& Note::getPanelId()
{
    static const juce::Identifier id ("Note");
    return id;
}

Note::Note (FloatingTile* parent) : FloatingTileContent (parent)
{
    addAndMakeVisible (editor);
    editor.setLookAndFeel (&plaf);
    // A JUCE text editor applies its font to text inserted afterwards, so this has to come before
    // fromDynamicObject sets the text.
    editor.setFont (SharedFontSet::copyBoldFont());
    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::transparentBlack);
    editor.setColour (juce::TextEditor::textColourId, juce::Colours::white.withAlpha (0.8f));
    editor.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::white.withAlpha (0.5f));
    editor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0xff90ffb1));
    editor.setColour (juce::CaretComponent::caretColourId, juce::Colours::white);
    editor.setMultiLine (true, true);
    editor.setReturnKeyStartsNewLine (true);
    editor.addListener (this);
}

juce::var Note::getDefaultProperty (int index) const
{
    // An empty string, not a void var: storePropertyIfChanged writes every value whose default is
    // void, and would then save empty notes too.
    return index == Text ? juce::var (juce::String()) : FloatingTileContent::getDefaultProperty (index);
}

juce::Identifier Note::getDefaultablePropertyId (int index) const
{
    return index == Text ? juce::Identifier ("Text") : FloatingTileContent::getDefaultablePropertyId (index);
}

juce::var Note::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyIfChanged (object, Text, editor.getText(), juce::String());
    return object;
}

void Note::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);
    // A layout without the key yields the empty default, which clears any earlier text.
    editor.setText (readPropertyOrDefault (data, Text).toString(), true);
}

void Note::resized()
{
    // The top 16 px stay free of the editor; a lower tile leaves it with no height.
    editor.setBounds (getLocalBounds().withTrimmedTop (16));
}

} // namespace tovel
