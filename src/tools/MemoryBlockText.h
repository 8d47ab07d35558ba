#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** A checked reader of the toolkit's memory-block text ("byte count" "." then one character of
    its 64-character alphabet per 6 bits, as juce::MemoryBlock::toBase64Encoding writes it).

    The toolkit's own reader takes the count on trust (it sizes the block by whatever the text
    says), skips characters it does not know and leaves the bytes a short text does not reach as
    zeros, so a damaged text decodes to plausible numbers. This one accepts only text whose count
    lies in 1..maxBytes and whose characters, all of the alphabet, are exactly as many as the
    count needs. [any thread] May allocate (the result block only).
*/
struct MemoryBlockText
{
    /** True and the bytes in result for a well-formed text; false and an empty result for any
        other (surrounding white space is ignored). */
    static bool decode (const juce::String& text, juce::MemoryBlock& result, size_t maxBytes);
};

} // namespace tovel
