// The bold font of the markdown style: the shared faces' own bold, another face boldened, or the
// style's own bold font when asked for.

#include "ui/markdown/MarkdownStyleData.h"

#include <gtest/gtest.h>

using namespace tovel;

TEST (MarkdownStyleBold, EachRegularFontGetsItsBoldCounterpart)
{
    const auto fonts = SharedFontSet::acquire();
    // Height is left out of this comparison because it is checked on its own against the style's
    // font size.
    const auto sameFace = [] (const juce::Font& a, const juce::Font& b) { return a.getTypefaceName() == b.getTypefaceName() && a.getTypefaceStyle() == b.getTypefaceStyle(); };

    struct Case
    {
        const char* name;
        juce::Font regular, expected;
    };

    // The monospace row expects the very same face back, and a font that is already bold stays as
    // it is. Arial is not taken from the shared set, so it must come back as its own bold style.
    const Case cases[] = {
        { "Oxygen", SharedFontSet::copyRegularFont(), SharedFontSet::copyBoldFont() },
        { "Source Code Pro", SharedFontSet::copyMonospaceFont(), SharedFontSet::copyMonospaceFont() },
        { "Oxygen Bold", SharedFontSet::copyBoldFont(), SharedFontSet::copyBoldFont() },
        { "Arial", juce::Font ("Arial", 12.0f, juce::Font::plain), juce::Font ("Arial", 12.0f, juce::Font::bold) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MarkdownStyleData style;
        style.f = c.regular;
        // 18 differs from the 12 of the Arial row, so there the height check passes only if the
        // size comes from fontSize.
        style.fontSize = 18.0f;
        const auto bold = style.getBoldFont();
        EXPECT_TRUE (sameFace (bold, c.expected)) << bold.getTypefaceName() << " " << bold.getTypefaceStyle();
        EXPECT_EQ (bold.getHeight(), 18.0f);
    }

    MarkdownStyleData own;
    own.boldFont = juce::Font ("Own", 30.0f, juce::Font::italic);
    own.useSpecifiedBoldFont = true;
    EXPECT_EQ (own.getBoldFont(), own.boldFont) << "taken as it is, size and style included";
}
