#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace xova::jit
{

/** Colours the machine-code listing of a compilation in the playground's assembly view.
    Tokens: 0 "Unknown" (one character that starts nothing else, so a second white-space
    character in a row), 1 "Comment" (";" to the end of the line), 2 "Location" (a word that
    starts with "L" or "["), 3 "Number" (a word that starts with a digit), 4 "Label" (a word that
    starts with "."), 5 "Instruction" (a word that starts with a character that changes when
    upper-cased). A word runs up to and including the first white-space character after it.
    [message thread] */
class AssemblyTokeniser : public juce::CodeTokeniser
{
public:
    int readNextToken (juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
};

} // namespace xova::jit
