/*
 * Parses JSON only after a scan of the raw text has shown that its brackets nest no deeper than
 * allowed. The scan is a loop with a counter, so it uses no stack per level itself.
 */
#include "tools/SafeJson.h"

namespace tovel
{

namespace
{
/** The deepest bracket nesting outside quoted strings (the toolkit accepts either quote). */
bool nestsDeeperThan (const juce::String& text, int limit)
{
    int depth = 0;
    juce::juce_wchar quote = 0;
    bool escaped = false;

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto c = p.getAndAdvance();

        // Brackets inside a string don't count, so ["[["] measures 1; an escaped quote doesn't end
        // the string.
        if (quote != 0)
        {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == quote)
                quote = 0;
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
        }
        else if (c == '[' || c == '{')
        {
            if (++depth > limit)
                return true;
        }
        else if (c == ']' || c == '}')
        {
            --depth;
        }
    }

    return false;
}
} // namespace

juce::Result SafeJson::parse (const juce::String& text, juce::var& result)
{
    // Cleared first, so a refusal for depth can't leave the caller's old value behind.
    result = juce::var();

    if (nestsDeeperThan (text, maxNestingDepth))
        return juce::Result::fail ("JSON nested deeper than " + juce::String (maxNestingDepth) + " levels");

    auto r = juce::JSON::parse (text, result);

    // Drops whatever the parser may have stored before it failed.
    if (r.failed())
        result = juce::var();

    return r;
}

juce::var SafeJson::parse (const juce::String& text)
{
    juce::var result;
    parse (text, result);
    return result;
}

juce::var SafeJson::parse (const juce::String& text, int maxDepth)
{
    // A caller can tighten the limit but not raise it: 20 stays 20, 1000 becomes 512.
    if (nestsDeeperThan (text, juce::jmin (maxDepth, maxNestingDepth)))
        return {};

    juce::var result;
    return juce::JSON::parse (text, result).wasOk() ? result : juce::var();
}

} // namespace tovel
