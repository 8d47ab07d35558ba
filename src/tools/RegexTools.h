#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** Regular-expression helpers over juce::String (processor-id wildcards, include statements,
    code snippets, clipboard data).

    ECMAScript grammar, case-sensitive; pattern and text are matched as their UTF-8 bytes. A
    malformed pattern never escapes as an exception: matches gives false, the others an empty
    list. Each call compiles the expression anew and keeps nothing.
    [any thread] May allocate: for the message or scripting thread, not the audio thread.
*/
struct RegexTools
{
    /** True when the pattern is found anywhere in the text (search, not whole-text match). */
    static bool matches (const juce::String& pattern, const juce::String& text);

    /** For every successive match that has the given group (0 = whole match), that group's text;
        an unmatched optional group gives an empty entry, a negative index an empty entry per
        match. Matches with fewer groups add nothing. */
    static juce::StringArray search (const juce::String& pattern, const juce::String& text, int groupIndex);

    /** The first match only: its whole text followed by each capture group (unmatched ones
        empty); empty when nothing matches. */
    static juce::StringArray findAllMatches (const juce::String& pattern, const juce::String& text);
};

} // namespace tovel
