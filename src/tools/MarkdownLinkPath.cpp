#include "tools/MarkdownLinkPath.h"

#include <string>

namespace tovel
{

namespace
{
bool isAsciiDigit (char c) noexcept
{
    return c >= '0' && c <= '9';
}

// Both edits below look only for ASCII bytes, which never occur inside a multi-byte UTF-8
// sequence, so they can work on the bytes. They build the result in one pass: appending to a
// juce::String one character at a time, or replacing through it, costs the whole text each time.

/** Every "/NN " (a slash, two digits, a space) becomes "/", scanning left to right without
    overlaps, as a regular-expression replace would. */
std::string removeNumberingPrefixes (const std::string& text)
{
    std::string result;
    result.reserve (text.size());

    for (size_t i = 0; i < text.size(); ++i)
    {
        result += text[i];

        if (text[i] == '/' && i + 3 < text.size() && isAsciiDigit (text[i + 1]) && isAsciiDigit (text[i + 2]) && text[i + 3] == ' ')
            i += 3;
    }

    return result;
}

/** Every ".md" goes, left to right; one formed by a removal stays. */
std::string removeMarkdownExtensions (const std::string& text)
{
    std::string result;
    result.reserve (text.size());

    for (size_t i = 0; i < text.size(); ++i)
    {
        if (text.compare (i, 3, ".md") == 0)
            i += 2;
        else
            result += text[i];
    }

    return result;
}

std::string toUtf8 (const juce::String& s)
{
    return s.toStdString();
}

juce::String fromUtf8 (const std::string& s)
{
    return juce::String (juce::CharPointer_UTF8 (s.data()), juce::CharPointer_UTF8 (s.data() + s.size()));
}
} // namespace

juce::String sanitizeMarkdownLinkPath (const juce::String& text)
{
    if (text.startsWith ("http"))
        return text;

    auto s = text.replaceCharacter ('\\', '/');
    s = s.trimCharactersAtStart ("01234567890 ");
    s = s.removeCharacters ("()[]");
    s = fromUtf8 (removeNumberingPrefixes (toUtf8 (s)));
    s = s.removeCharacters ("():,;?");

    if (s.endsWithChar ('/'))
        s = s.dropLastCharacters (1);

    s = fromUtf8 (removeMarkdownExtensions (toUtf8 (s)));
    s = s.replaceCharacter (' ', '-');
    return s.toLowerCase();
}

} // namespace tovel
