// Script texts as a user types them, through the code editor's tokeniser: every token of the whole
// text and of the text from a line picked by the first byte (the editor starts reading at line
// starts), then the editor itself paints the text at its top and scrolled to its last line. Every
// token must move the reader on unless the text has ended; a stall, a read outside the text, an
// overflow or a leak is the finding.
#include "FuzzSupport.h"
#include "ui/widgets/JavascriptCodeEditor.h"
#include "ui/widgets/JavascriptTokeniser.h"

using namespace tovel;

namespace
{
/** Texts are at most this long: every token is read once, so longer texts find nothing new. */
constexpr size_t maxTextSize = 16 * 1024;

std::vector<juce::MemoryBlock> makeSeeds()
{
    const char* texts[] = {
        "\x00reg x = 0x1F; const var f = .5f + 1e-3 - 017;\nfunction onNoteOn()\n{\n\tif (a >>= b) Console.print(\"x\");\n}\n",
        "\x01#define X 1 \\\r\n  + 2\r\ny // c\r/* open",
        "\x02\"never closed \\",
        "\x03namespace Foo\n{\n\tinline function bar(a, b) { return a <= b ? 'q' : \"\xf0\x9f\x8e\xb9\"; }\n}\n#x \\",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (auto* t : texts)
        seeds.emplace_back (t, 1 + std::strlen (t + 1));

    return seeds;
}

void readAll (juce::CodeDocument& document, juce::CodeDocument::Iterator source)
{
    JavascriptTokeniser tokeniser;
    const int length = document.getNumCharacters();

    while (! source.isEOF())
    {
        const int before = source.getPosition();
        const int type = tokeniser.readNextToken (source);
        const int after = source.getPosition();

        if (type < JavascriptTokeniser::tokenType_error || type > JavascriptTokeniser::tokenType_preprocessor || after > length)
            abort();

        if (after == before)
        {
            // Only the end of the text may hold the reader still.
            if (after != length || source.peekNextChar() != 0)
                abort();

            break;
        }
    }
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::getEnvironment();
    velmora::fuzz::writeSeedsIfAsked (makeSeeds);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || size > maxTextSize)
        return 0;

    // Every kind of line break, control character and multi-byte character reaches the tokeniser.
    // The toolkit's strings hold valid UTF-8 only (its own iteration runs past the end of a
    // broken sequence), so bytes that are not valid UTF-8 are read one character each.
    const auto* bytes = reinterpret_cast<const char*> (data + 1);
    const auto numBytes = (int) size - 1;
    juce::String text;

    if (juce::CharPointer_UTF8::isValidString (bytes, numBytes))
    {
        text = juce::String::fromUTF8 (bytes, numBytes);
    }
    else
    {
        std::vector<juce::juce_wchar> characters (data + 1, data + size);
        characters.push_back (0);
        text = juce::String (juce::CharPointer_UTF32 (characters.data()));
    }
    juce::CodeDocument document;
    document.replaceAllContent (text);

    readAll (document, juce::CodeDocument::Iterator (document));

    const int line = data[0] % juce::jmax (1, document.getNumLines());
    readAll (document, juce::CodeDocument::Iterator (juce::CodeDocument::Position (document, line, 0)));

    JavascriptTokeniser tokeniser;
    JavascriptCodeEditor editor (document, &tokeniser, nullptr, "onInit");
    editor.setBounds (0, 0, 200, 120);
    juce::Image image (juce::Image::RGB, 200, 120, false);

    {
        juce::Graphics g (image);
        editor.paintEntireComponent (g, false);
        editor.scrollToLine (document.getNumLines());
        editor.paintEntireComponent (g, false);
    }

    velmora::fuzz::pumpMessages();
    return 0;
}
