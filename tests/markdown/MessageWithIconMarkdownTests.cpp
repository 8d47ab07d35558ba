// The alert windows' message component with the markdown renderer installed: its layout, its
// bold face and text that is not well-formed markdown.

#include "markdown/MarkdownRenderer.h"
#include "markdown/MarkdownTextViewRenderer.h"
#include "support/ComponentImages.h"
#include "ui/widgets/MessageWithIcon.h"
#include "ui/widgets/SharedFontSet.h"

#include <gtest/gtest.h>

using namespace tovel;

namespace
{
// A window look whose message and title fonts are chosen by the test.
struct MessageFontsLook : public juce::LookAndFeel_V4
{
    MessageFontsLook (juce::Font message, juce::Font title) : messageFont (message), titleFont (title) {}

    juce::Font getAlertWindowFont() override { return messageFont; }
    juce::Font getAlertWindowTitleFont() override { return titleFont; }

    juce::Font messageFont, titleFont;
};

// Calls paint() directly, so no window is needed. The image starts out transparent, which lets the
// callers tell drawn pixels from untouched ones by their alpha.
juce::Image paintMessage (MessageWithIcon& m)
{
    juce::Image image (juce::Image::ARGB, m.getWidth(), m.getHeight(), true);
    juce::Graphics g (image);
    m.paint (g);
    return image;
}

// Compares the area pixel by pixel and stops at the first difference. The right and bottom edges
// are exclusive, so an empty area counts as equal.
bool samePixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;

    return true;
}

// The columns that hold a visible pixel.
juce::Range<int> inkColumns (const juce::Image& image)
{
    // An alpha of 40 out of 255 is the limit, so faint antialiased edges do not widen the range.
    return velmora::test::columnsWhere (image, [] (juce::Colour p) { return p.getAlpha() > 40; });
}
} // namespace

TEST (MessageWithMarkdown, BoldTextIsDrawnInTheWindowsTitleFont)
{
    MarkdownTextViewRenderer::install();

    const auto regular = SharedFontSet::copyRegularFont();
    MessageFontsLook sameFaces (regular, regular);
    // The monospace face serves as title font because its glyphs differ clearly from the regular
    // ones; a word drawn in it cannot match the same word in the message font.
    MessageFontsLook monospaceTitle (regular, SharedFontSet::copyMonospaceFont());

    // With the message font as title font the markers vanish and the text reads as plain.
    MessageWithIcon marked (-1, &sameFaces, "**Samples** missing");
    MessageWithIcon plain (-1, &sameFaces, "Samples missing");
    // Equal heights are required before the pixels are compared, since the area used below is
    // taken from the marked message and must mean the same rows in both images.
    ASSERT_EQ (marked.getHeight(), plain.getHeight());
    const auto markedImage = paintMessage (marked);
    const auto plainImage = paintMessage (plain);
    // Limits the comparison to the word that carries the markers. Four asterisks drawn as text
    // would push the letters to the right and show up inside this area.
    const int firstWord = (int) regular.withHeight (14.0f).getStringWidthFloat ("Samples");
    EXPECT_TRUE (samePixels (markedImage, plainImage, { 0, 0, firstWord, marked.getHeight() })) << "no asterisks drawn";

    // Another title font changes the first word only where it is marked bold.
    MessageWithIcon markedMono (-1, &monospaceTitle, "**Samples** missing");
    MessageWithIcon plainMono (-1, &monospaceTitle, "Samples missing");
    // The same marked text under two title fonts must differ in its first word. The unmarked text
    // in the next check must stay identical over its full area, which shows that the title font is
    // used for bold text and nothing else.
    EXPECT_FALSE (samePixels (markedImage, paintMessage (markedMono), { 0, 0, firstWord, marked.getHeight() }));
    EXPECT_TRUE (samePixels (plainImage, paintMessage (plainMono), { 0, 0, plain.getWidth(), plain.getHeight() }));

    EXPECT_EQ (marked.getStyle().fontSize, 14.0f);
    EXPECT_EQ (marked.getStyle().textColour, juce::Colours::white.withAlpha (0.8f));
}

TEST (MessageWithMarkdown, ALongLineWrapsAtTheWidestMessageAndUnbalancedMarkersStillShowTheText)
{
    MarkdownTextViewRenderer::install();
    MessageFontsLook look (SharedFontSet::copyRegularFont(), SharedFontSet::copyBoldFont());

    juce::String longText;

    for (int i = 0; i < 150; ++i)
        longText << "word" << i << " ";

    MessageWithIcon longMessage (MessageWithIcon::Warning, &look, longText);

    // A second renderer with the same text and style gives the expected height, so the test holds
    // for whatever metrics the font has. The style is set before parse(), and the height is then
    // asked for at the text width of 600.
    MarkdownRenderer reference (longText);
    reference.setStyleData (longMessage.getStyle());
    reference.parse();
    const float wrappedHeight = reference.getHeightForWidth (600.0f);

    // A message at its widest is 600 pixels of text plus 74 for the icon column. Its height is the
    // text height cut to whole pixels, but at least 82: text 50 high gives 82, text 210.6 high
    // gives 210.
    EXPECT_EQ (longMessage.getWidth(), 600 + 74);
    EXPECT_EQ (longMessage.getHeight(), juce::jmax ((int) wrappedHeight, 82));
    EXPECT_GT (longMessage.getHeight(), 82) << "150 words wrap beyond the icon's height";

    // Each text has a marker without its partner. The parser may draw the marker or drop it, so
    // the checks ask just for ink that starts near the left edge and spans more than 70 % of the
    // width of the two words.
    for (const auto* text : { "**Samples missing", "Samples` missing", "[Samples missing", "Samples missing_*" })
    {
        MessageWithIcon m (-1, &look, text);
        const auto ink = inkColumns (paintMessage (m));
        EXPECT_LT (ink.getStart(), 10) << text;
        EXPECT_GT (ink.getLength(), (int) (SharedFontSet::copyRegularFont().withHeight (14.0f).getStringWidthFloat ("Samples missing") * 0.7f)) << text;
    }
}

TEST (MessageWithMarkdown, HostileMarkdownKeepsTheWidestMessageAndShowsItsStart)
{
    MarkdownTextViewRenderer::install();
    MessageFontsLook look (SharedFontSet::copyRegularFont(), SharedFontSet::copyBoldFont());

    // Line i is indented by 2 * i spaces, so each item is one step deeper than the one before and
    // the last one starts after 598 spaces.
    juce::String deepList;

    for (int i = 0; i < 300; ++i)
        deepList << juce::String::repeatedString ("  ", i) << "- item\n";

    // The sizes strain different things: a single word of 1,048,576 characters that has no place
    // to wrap, about 100 KB of ordinary words, 360,000 characters of opened and unclosed markers,
    // 5000 nested quotes, 300 list levels, and links or images that lead nowhere.
    const juce::StringArray texts { juce::String::repeatedString ("x", 1024 * 1024),
                                    juce::String::repeatedString ("word ", 20 * 1024),
                                    juce::String::repeatedString ("**a *b _c `d [e ](", 20000),
                                    juce::String::repeatedString ("> ", 5000) + "deep",
                                    deepList,
                                    "![missing](nowhere.png) [link](/no/such/page) ![](::) ![x](http://example.invalid/a.png)" };

    for (const auto& text : texts)
    {
        MessageWithIcon m (MessageWithIcon::Error, &look, text);
        // Twelve characters name the case in a failure; printing the full text could put a
        // megabyte into the log.
        const auto label = text.substring (0, 12);
        EXPECT_LE (m.getWidth(), 600 + 74) << label;
        EXPECT_GE (m.getHeight(), 82) << label;

        // The window shows the top of the message: some of it is drawn right of the icon.
        juce::Image top (juce::Image::ARGB, m.getWidth(), 82, true);
        {
            // The image has just the 82 top rows, so its size does not grow with the height of the
            // message. Painting below them is clipped.
            juce::Graphics g (top);
            m.paint (g);
        }

        // The search starts at column 74, right of the icon, so the icon's own pixels cannot pass
        // for text.
        bool inked = false;

        for (int y = 0; y < top.getHeight() && ! inked; ++y)
            for (int x = 74; x < top.getWidth() && ! inked; ++x)
                inked = top.getPixelAt (x, y).getAlpha() > 40;

        EXPECT_TRUE (inked) << label;
    }
}

TEST (MessageWithMarkdown, CodeAndTextTheRendererCannotParseShowInThePaintedMessage)
{
    MarkdownTextViewRenderer::install();
    MessageFontsLook look (SharedFontSet::copyRegularFont(), SharedFontSet::copyBoldFont());

    // Code blocks, an unclosed fence and blocks the parser refuses: the named file must be drawn.
    const juce::String file ("sample-file-that-went-missing.wav");
    // The fence appears inline, as a block, with a language name, and twice without its end. The
    // last two texts begin like a table and like a header block but do not go on as one.
    const juce::StringArray texts { "Missing: ```" + file,
                                    "Missing:\n\n```\n" + file + "\n```\n",
                                    "```cpp\n" + file + "\n```\n\nafter the code",
                                    "```" + file,
                                    "Missing:\n\n```\n" + file,
                                    "| " + file,
                                    "---\n" + file };

    const float fileWidth = SharedFontSet::copyRegularFont().withHeight (14.0f).getStringWidthFloat (file);

    for (const auto& text : texts)
    {
        // No icon: its 82 px would hide a message that measures 0 high.
        MessageWithIcon m (-1, &look, text);
        // Less than 14 pixels cannot hold a line of the 14-pixel font. The failure is recorded and
        // the loop goes on, so no image without height is painted and the remaining texts are
        // still checked.
        if (m.getHeight() < 14)
        {
            ADD_FAILURE() << "measures " << m.getHeight() << " high: " << text;
            continue;
        }

        const auto image = paintMessage (m);
        // Text is light, the code box's background dark: only the glyphs count.
        const auto glyphs = velmora::test::columnsWhere (image, [] (juce::Colour p) { return p.getAlpha() > 40 && p.getBrightness() > 0.6f; });

        // The file name has 33 characters, so 70 % of its width is about 23 of them. Neither
        // "Missing:" nor "after the code" is that long, so the check fails when the words around
        // the code are drawn but the name is not.
        EXPECT_GT (glyphs.getLength() - 1, (int) (fileWidth * 0.7f)) << text;
    }
}
