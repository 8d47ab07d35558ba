/*
 * Turns script text into token types, which are pointers to the texts the header declares. A word
 * is looked up in a table picked by its length, and an operator by walking the header's list in
 * order until one matches in full. Both lookups return the listed pointer itself, or null when
 * nothing matches, so callers can go on comparing types by address.
 */
#include "scripting/engine/ScriptTokens.h"

namespace tovel::TokenTypes
{

namespace
{
/** Compares the word with the ASCII keyword; both have the same length. */
bool wordIs (juce::String::CharPointerType word, const char* keyword) noexcept
{
    // The keyword's terminator ends the loop: the word is a stretch of a longer text and need not
    // be terminated where it ends.
    while (*keyword != 0)
        if (word.getAndAdvance() != (juce::juce_wchar) (unsigned char) *keyword++)
            return false;

    return true;
}

template <size_t N>
TokenType findIn (const TokenType (&candidates)[N], juce::String::CharPointerType word) noexcept
{
    for (auto* k : candidates)
        if (wordIs (word, k))
            return k;

    return nullptr;
}
} // namespace

TokenType findKeyword (juce::String::CharPointerType start, int numChars) noexcept
{
    // A keyword must stand in the table of its exact length. wordIs looks at no more characters
    // than the keyword has, so "in" listed under length 3 would match the word "int".
    static constexpr TokenType length2[] = { if_, in, do_ };
    static constexpr TokenType length3[] = { var, for_, reg, new_ };
    static constexpr TokenType length4[] = { else_, null_, true_, case_ };
    static constexpr TokenType length5[] = { break_, false_, local, const_, while_ };
    static constexpr TokenType length6[] = { return_, switch_, inline_, extern_, global, typeof_ };
    static constexpr TokenType length7[] = { include_, default_ };
    static constexpr TokenType length8[] = { continue_, readLock, function };
    static constexpr TokenType length9[] = { undefined, writeLock, isDefined, namespace_ };
    static constexpr TokenType length13[] = { loadJITModule };

    switch (numChars)
    {
        case 2: return findIn (length2, start);
        case 3: return findIn (length3, start);
        case 4: return findIn (length4, start);
        case 5: return findIn (length5, start);
        case 6: return findIn (length6, start);
        case 7: return findIn (length7, start);
        case 8: return findIn (length8, start);
        case 9: return findIn (length9, start);
        case 13: return findIn (length13, start);
        default: return nullptr;
    }
}

TokenType findOperator (juce::String::CharPointerType position) noexcept
{
    for (auto* op : operators)
    {
        // Operators are ASCII; comparing bytes stops at the text's terminator, which matches no
        // operator character.
        auto* text = position.getAddress();
        auto* o = op;

        // For the text "<=5", "<<=" fails at its second character, then "<=" is matched to its end
        // and returned before "<" is tried.
        while (*o != 0 && *text == *o)
        {
            ++text;
            ++o;
        }

        if (*o == 0)
            return op;
    }

    return nullptr;
}

juce::String describe (TokenType type)
{
    // An address comparison: another text that merely reads "$identifier" would fall through to
    // the quoted form.
    if (type == identifier)
        return "an identifier";

    if (type == literal)
        return "a literal";

    if (type == eof)
        return "the end of the text";

    return "\"" + juce::String (type) + "\"";
}

} // namespace tovel::TokenTypes
