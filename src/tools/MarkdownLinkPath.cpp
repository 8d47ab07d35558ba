#include "tools/MarkdownLinkPath.h"

namespace tovel
{

namespace
{
bool isAsciiDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

/** Every "/NN " (a slash, two digits, a space) becomes "/", scanning left to right without
    overlaps, as a regular-expression replace would. */
juce::String removeNumberingPrefixes (const juce::String& text)
{
    if (! text.containsChar ('/'))
        return text;

    juce::String result;
    result.preallocateBytes (text.getNumBytesAsUTF8());
    auto p = text.getCharPointer();

    while (! p.isEmpty())
    {
        auto c = *p;

        if (c == '/')
        {
            auto q = p;
            const auto d1 = *++q;
            const auto d2 = isAsciiDigit (d1) ? *++q : juce::juce_wchar (0);
            const auto sp = isAsciiDigit (d2) ? *++q : juce::juce_wchar (0);

            if (isAsciiDigit (d1) && isAsciiDigit (d2) && sp == ' ')
            {
                result << '/';
                p = q + 1;
                continue;
            }
        }

        result << juce::String::charToString (c);
        ++p;
    }

    return result;
}
} // namespace

juce::String sanitizeMarkdownLinkPath (const juce::String& text)
{
    if (text.startsWith ("http"))
        return text;

    auto s = text.replaceCharacter ('\\', '/');
    s = s.trimCharactersAtStart ("01234567890 ");
    s = s.removeCharacters ("()[]");
    s = removeNumberingPrefixes (s);
    s = s.removeCharacters ("():,;?");

    if (s.endsWithChar ('/'))
        s = s.dropLastCharacters (1);

    s = s.replace (".md", "");
    s = s.replaceCharacter (' ', '-');
    return s.toLowerCase();
}

} // namespace tovel
