#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

/** The path form of a documentation link or a named icon: a text starting with "http" is kept as
    it is; otherwise backslashes become "/", leading digits and spaces go, "()[]" go, numbering
    prefixes of path segments ("/01 ") shrink to "/", "():,;?" go, a trailing "/" goes, every
    ".md" goes, spaces become "-" and the result is lower-cased. Plain lower-case names made of
    letters and "-" pass unchanged.
    [any thread] may allocate */
juce::String sanitizeMarkdownLinkPath (const juce::String& text);

} // namespace tovel
