#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** The one way the engine parses JSON from outside (values stored in presets, archive metadata).

    The toolkit's parser, and the code that later copies, prints or frees the result, recurse once
    per nesting level, so a hostile text of deeply nested arrays would overflow the stack. The
    nesting is measured first, in one pass over the text; deeper than maxNestingDepth is refused
    before the toolkit's parser runs. [any thread] Allocates.
*/
struct SafeJson
{
    /** Deepest nesting of arrays and objects accepted. */
    static constexpr int maxNestingDepth = 512;

    /** Parses the text into result; on failure (broken text or too deep) result is void and the
        reason is in the returned result. */
    static juce::Result parse (const juce::String& text, juce::var& result);

    /** The parsed text, or void when it does not parse. */
    static juce::var parse (const juce::String& text);

    /** The parsed text, or void when it does not parse or nests deeper than maxDepth. */
    static juce::var parse (const juce::String& text, int maxDepth);
};

} // namespace tovel
