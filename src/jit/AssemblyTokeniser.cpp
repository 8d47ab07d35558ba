/*
 * Classifies each token of the listing by its first character alone and then swallows the rest of
 * the word, so no state passes from one token to the next. The numbers returned index the entries
 * of the colour scheme built at the end, which must therefore be added in the same order.
 */
#include "jit/AssemblyTokeniser.h"

namespace xova::jit
{

namespace
{
void readWordOn (juce::CodeDocument::Iterator& source)
{
    while (! source.isEOF())
        if (juce::CharacterFunctions::isWhitespace (source.nextChar()))
            return;
}
} // namespace

int AssemblyTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    const auto c = source.nextChar();

    if (c == ';')
    {
        source.skipToEndOfLine();
        return 1;
    }

    if (juce::CharacterFunctions::isDigit (c))
    {
        readWordOn (source);
        return 3;
    }

    if (c == 'L' || c == '[')
    {
        readWordOn (source);
        return 2;
    }

    // Upper-casing leaves capitals, white space and punctuation unchanged, so lower-case letters
    // skip this branch. Apart from ".", such a character is returned alone: "Mov" gives 0 for "M",
    // then "ov" is read as an instruction.
    if (c == juce::CharacterFunctions::toUpperCase (c))
    {
        if (c != '.')
            return 0;

        readWordOn (source);
        return 4;
    }

    readWordOn (source);
    return 5;
}

juce::CodeEditorComponent::ColourScheme AssemblyTokeniser::getDefaultColourScheme()
{
    juce::CodeEditorComponent::ColourScheme scheme;
    scheme.set ("Unknown", juce::Colour (0xffbbbbbb));
    scheme.set ("Comment", juce::Colour (0xff88cc88));
    scheme.set ("Location", juce::Colour (0xffddbb77));
    scheme.set ("Number", juce::Colour (0xffffbbbb));
    scheme.set ("Label", juce::Colour (0xffffffff));
    scheme.set ("Instruction", juce::Colour (0xffbbbbff));
    return scheme;
}

} // namespace xova::jit
