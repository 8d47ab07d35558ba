#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** Text from outside (files, states, expanded frames) as UTF-8: the toolkit's UTF-8 reader trusts
    its input, and broken sequences make it read or write past the bytes it was given.
    [any thread] */
struct Utf8Text
{
    /** True when the bytes are well-formed UTF-8: no overlong forms (an encoded zero among them),
        no surrogates, nothing above U+10FFFF, no sequence cut off at the end. A zero byte is
        allowed (it ends the text for the toolkit). Wait-free. */
    static bool isValid (const char* data, size_t numBytes) noexcept;

    /** The bytes as a text (up to the first zero byte), or false when they are not well-formed
        UTF-8; the target is then unchanged. Allocates. */
    static bool toString (const char* data, size_t numBytes, juce::String& target);

    /** A text file's bytes as a text (a UTF-8 byte-order mark skipped; UTF-16 with its mark read
        as the toolkit reads it), or false when they are not well-formed UTF-8; the target is
        then unchanged. Allocates. */
    static bool fromFileData (const void* data, size_t numBytes, juce::String& target);

    /** A text file's contents (a UTF-8 byte-order mark skipped; UTF-16 with its mark read as
        the toolkit reads it), or false when the file cannot be read or is not well-formed
        UTF-8; the target is then unchanged. Allocates. */
    static bool loadFile (const juce::File& file, juce::String& target);
};

} // namespace tovel
