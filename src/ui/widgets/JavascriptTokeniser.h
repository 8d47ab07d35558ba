#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

namespace tovel
{

/** Splits script code into the coloured tokens of the code editors. Stateless. [message thread] */
class JavascriptTokeniser : public juce::CodeTokeniser
{
public:
    /** The token types: the indexes of the colour scheme's entries. */
    enum TokenType
    {
        tokenType_error = 0,
        tokenType_comment,
        tokenType_keyword,
        tokenType_operator,
        tokenType_identifier,
        tokenType_integer,
        tokenType_float,
        tokenType_string,
        tokenType_bracket,
        tokenType_punctuation,
        tokenType_preprocessor
    };

    int readNextToken (juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;

    /** True when the word of that length is one of the script language's keywords or global
        objects. */
    static bool isReservedKeyword (juce::CharPointer_UTF32 token, int tokenLength) noexcept;
};

} // namespace tovel
