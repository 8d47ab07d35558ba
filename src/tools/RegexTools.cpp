/*
 * Runs ECMAScript searches over the UTF-8 bytes of JUCE strings. Each call compiles its pattern
 * afresh, searches a local copy of the text and converts captures back to JUCE strings. Standard
 * exceptions from compiling or matching become false or an empty array, so callers can't tell a
 * bad pattern from no match.
 */
#include "RegexTools.h"

#include <optional>
#include <regex>

namespace tovel
{

namespace
{
std::optional<std::regex> compile (const juce::String& pattern)
{
    try
    {
        return std::regex (pattern.toStdString(), std::regex::ECMAScript);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

juce::String toJuceString (const std::ssub_match& m)
{
    // An optional group that took no part still yields an entry, keeping later groups at their
    // index.
    if (! m.matched)
        return {};

    const auto bytes = m.str();
    return juce::String::fromUTF8 (bytes.data(), (int) bytes.size());
}
} // namespace

bool RegexTools::matches (const juce::String& pattern, const juce::String& text)
{
    auto re = compile (pattern);

    if (! re)
        return false;

    // Matching can still fail at run time (std::regex_error for complexity or stack limits).
    try
    {
        const auto s = text.toStdString();
        return std::regex_search (s, *re);
    }
    catch (const std::exception&)
    {
        return false;
    }
}

juce::StringArray RegexTools::search (const juce::String& pattern, const juce::String& text, int groupIndex)
{
    juce::StringArray result;
    auto re = compile (pattern);

    if (! re)
        return result;

    try
    {
        // Matches hold iterators into this copy, so it must outlive the loop.
        const auto s = text.toStdString();

        for (std::sregex_iterator it (s.begin(), s.end(), *re), end; it != end; ++it)
        {
            const auto& match = *it;

            // A negative index adds one empty string per match; an index past the last group adds
            // nothing.
            if (groupIndex < 0)
                result.add ({});
            else if ((size_t) groupIndex < match.size())
                result.add (toJuceString (match[(size_t) groupIndex]));
        }
    }
    catch (const std::exception&)
    {
        return {};
    }

    return result;
}

juce::StringArray RegexTools::findAllMatches (const juce::String& pattern, const juce::String& text)
{
    juce::StringArray result;
    auto re = compile (pattern);

    if (! re)
        return result;

    try
    {
        const auto s = text.toStdString();
        std::smatch match;

        // Only the first match is read: "(a)(b)" on "abab" gives "ab", "a", "b".
        if (std::regex_search (s, match, *re))
            for (size_t i = 0; i < match.size(); ++i)
                result.add (toJuceString (match[i]));
    }
    catch (const std::exception&)
    {
        // Drops anything already collected.
        return {};
    }

    return result;
}

} // namespace tovel
