// Documentation pages (shipped or downloaded) through the markdown parser, every element measured
// and drawn at a width the first byte picks, searched, copied and written as HTML, and the links' files
// asked for below a root. Any input ends with a page or an error text; a read outside the text,
// an overflow, a leak or a hang is the finding.
#include "FuzzSupport.h"
#include "markdown/MarkdownElements.h"

using namespace tovel;

namespace
{
/** Pages are at most this long: the scan is single-pass, longer pages find nothing new. */
constexpr size_t maxTextSize = 64 * 1024;

std::vector<juce::MemoryBlock> makeSeeds()
{
    const char* pages[] = {
        "\x40---\nkeywords: Title\nsummary: A page\nauthor: me\n---\n# Head ![i](/images/icon_a:64px) **bold**\n"
        "Text with `code|bar`, *italic*, [a link](03 Folder/01 Page.md#Anchor) and [x] done  \nnext line\n",
        "\x10## Two\n- item [l](http://host:8080/x)\n- two\n1. one\ngoes on\n2. two\n> comment [Button: Go](/a)\n",
        "\x20| h1 | ![img](pic.PNG) |\n|---|:200|\n| a | `b|c` |\n\n```javascript\nvar x;\n```\n$[Label](/action) after\n",
        "\x00![alt](../../secret.md)\n```never closed",
        "\x30| a | b | c |\n|:99999|-|:-7|\n| x | ![i](/images/x.gif) | z |\n\n- one\n  - two\n\n1. a\n2. b\n",
    };

    std::vector<juce::MemoryBlock> seeds;

    for (auto* p : pages)
        seeds.emplace_back (p, 1 + std::strlen (p + 1));

    return seeds;
}

juce::File getRoot()
{
    static const juce::File root = [] {
        auto f = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora_fuzz_markdown/docs");
        f.getChildFile ("folder/page.md").create();
        return f;
    }();
    return root;
}
} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    velmora::fuzz::getEnvironment();
    velmora::fuzz::writeSeedsIfAsked (makeSeeds);
    getRoot();
    // One open use of the fonts, as the interface holds: without it every layout re-reads them.
    static auto fonts = SharedFontSet::acquire();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    if (size < 1 || size > maxTextSize)
        return 0;

    // The first byte picks the width, zero included.
    const float width = (float) (data[0] & 0x7f) * 8.0f;
    // Pages are read as the file loader reads them, whatever their bytes.
    const auto text = juce::String::createStringFromData (data + 1, (int) size - 1);

    MarkdownParser parser (text);
    parser.setCreateFooter ((data[0] & 0x80) != 0);
    parser.parse();

    if (! parser.getLastResult().wasOk() && parser.getLastResult().getErrorMessage().isEmpty())
        abort();

    // Drawn too: a layout may place text where the toolkit's renderer cannot draw it.
    juce::Image canvas (juce::Image::ARGB, 64, 64, true);
    juce::Graphics g (canvas);

    for (auto* e : parser.getElements())
    {
        e->draw (g, { 0.0f, 0.0f, width, e->getHeightForWidthCached (width) });
        e->searchInContent (text.substring (0, 3));
        e->getTextToCopy();
        e->generateHtml();

        for (auto& link : e->hyperLinks)
        {
            const auto resolved = link.url.withRoot (getRoot(), true);

            for (int type = 0; type < 4; ++type)
            {
                const auto f = resolved.toFile (type, getRoot());
                if (f != juce::File() && ! f.isAChildOf (getRoot()) && f != getRoot())
                    abort();
            }
        }
    }

    return 0;
}
