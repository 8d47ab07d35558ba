#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** A place in a script text: the text itself (shared, so nodes that keep a location keep their
    text alive), the name of the included file it came from (empty for the main script and for
    evaluated texts) and the position in it. The parser copies the location of the current token
    into every tree node it makes. [any thread] Copying takes no lock.
*/
struct CodeLocation
{
    CodeLocation() = default;

    explicit CodeLocation (const juce::String& code, const juce::String& externalFileName = {})
        : program (code), externalFile (externalFileName), location (program.getCharPointer())
    {
    }

    /** Line and column (both from 1) and the character index of the position. */
    struct LineAndColumn
    {
        int line = 1, column = 1, charIndex = 0;
    };

    /** Walks the text from its start to the position: every character adds 1 to the column, a
        newline adds 1 to the line and resets the column to 1; the walk stops at the end of the
        text. [any thread] Linear in the position. */
    LineAndColumn getLineAndColumn() const noexcept;

    juce::String program;
    juce::String externalFile;
    juce::String::CharPointerType location { program.getCharPointer() };
};

/** Where a name was declared: the file it came from (empty for the main script) and the
    character offset of the name in that text. */
struct DeclarationLocation
{
    juce::String fileName;
    int charNumber = 0;
};

} // namespace tovel
