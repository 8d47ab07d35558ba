#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace tovel
{

/** The one way the engine reads XML from outside (settings files, sample maps, presets,
    expansion infos, XML inside a state).

    The toolkit's own XML parser never returns on some malformed input and expands entities
    declared in the document; this one checks well-formedness first with a parser that works in
    time linear in the input, then builds the toolkit's elements from that parse. Entities other
    than the five predefined ones and character references stay as written. Whitespace-only text
    is dropped, as the toolkit's parser does. Invalid UTF-8, nesting deeper than maxNestingDepth
    and files larger than maxFileSize are refused.
    [any thread] Allocates.
*/
struct SafeXml
{
    /** The document element, or null with the reason in error. */
    struct Parsed
    {
        std::unique_ptr<juce::XmlElement> xml;
        juce::String error;

        explicit operator bool() const noexcept { return xml != nullptr; }
    };

    /** Parses bytes in any encoding the declaration or a byte-order mark names (UTF-8 when none
        does). */
    static Parsed parse (const void* data, size_t numBytes);

    /** Parses a text. */
    static Parsed parse (const juce::String& text);

    /** Parses a file; a missing, unreadable or too large file gives an error too. */
    static Parsed parse (const juce::File& file);

    /** Deepest nesting of elements accepted (the toolkit's element and tree code recurses). */
    static constexpr int maxNestingDepth = 512;

    /** Largest file read (sample maps of many thousands of samples stay far below it). */
    static constexpr juce::int64 maxFileSize = (juce::int64) 64 * 1024 * 1024;
};

} // namespace tovel
