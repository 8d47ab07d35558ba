#include "tools/MemoryBlockText.h"

namespace tovel
{

namespace
{
/** The 6-bit value of one character of the toolkit's alphabet, -1 for any other. */
int getDigitValue (juce::juce_wchar c) noexcept
{
    if (c == '.')
        return 0;
    if (c >= 'A' && c <= 'Z')
        return 1 + (int) (c - 'A');
    if (c >= 'a' && c <= 'z')
        return 27 + (int) (c - 'a');
    if (c >= '0' && c <= '9')
        return 53 + (int) (c - '0');
    if (c == '+')
        return 63;

    return -1;
}
} // namespace

bool MemoryBlockText::decode (const juce::String& text, juce::MemoryBlock& result, size_t maxBytes)
{
    result.reset();

    const auto trimmed = text.trim();
    const int dot = trimmed.indexOfChar ('.');

    // Ten digits hold every count a block of this engine may have.
    if (dot <= 0 || dot > 10 || ! trimmed.substring (0, dot).containsOnly ("0123456789"))
        return false;

    const auto numBytes = trimmed.substring (0, dot).getLargeIntValue();

    if (numBytes < 1 || (juce::uint64) numBytes > (juce::uint64) maxBytes)
        return false;

    const auto numChars = (juce::int64) trimmed.length() - dot - 1;

    if (numChars != (numBytes * 8 + 5) / 6)
        return false;

    result.setSize ((size_t) numBytes, true);
    auto* bytes = static_cast<juce::uint8*> (result.getData());
    auto p = trimmed.getCharPointer() + (dot + 1);
    size_t bitPosition = 0;

    for (juce::int64 i = 0; i < numChars; ++i)
    {
        const int digit = getDigitValue (p.getAndAdvance());

        if (digit < 0)
        {
            result.reset();
            return false;
        }

        // The toolkit packs each digit's bits from the lowest bit of the current byte upwards.
        for (int b = 0; b < 6; ++b, ++bitPosition)
        {
            const size_t byteIndex = bitPosition >> 3;

            if (byteIndex < (size_t) numBytes && ((digit >> b) & 1) != 0)
                bytes[byteIndex] = (juce::uint8) (bytes[byteIndex] | (1u << (bitPosition & 7)));
        }
    }

    return true;
}

} // namespace tovel
