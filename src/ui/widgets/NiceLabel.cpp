/*
 * Checks the return key against the label's current text before the toolkit's handler runs,
 * because hideEditor (true) drops the editor's content while that handler would commit it.
 */
#include "ui/widgets/NiceLabel.h"

namespace tovel
{

NiceLabel::NiceLabel() : juce::Label ({}, {})
{
}

juce::TextEditor* NiceLabel::createEditorComponent()
{
    auto* editor = juce::Label::createEditorComponent();
    editor->setIndents (4, 7);
    return editor;
}

void NiceLabel::textEditorReturnKeyPressed (juce::TextEditor& editor)
{
    if (closeUnchangedOnReturn && editor.getText() == getText())
    {
        hideEditor (true);
        return;
    }

    juce::Label::textEditorReturnKeyPressed (editor);
}

} // namespace tovel
