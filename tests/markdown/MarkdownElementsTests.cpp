/*
 * Parses short markdown texts and checks what the resulting elements report: heights, copied text,
 * HTML, image links and child components. A typical test builds a Page, picks an element by index,
 * casts it to the expected type and stops if the cast fails. Row areas, cell widths, link areas
 * and the GIF flag are read after a getHeightForWidth call, so keep that order when adding checks.
 * Code blocks are tested both through a parsed page and through components made directly by
 * create. FixedImageProvider stands in for picture lookup, so no test here needs an image file.
 */
#include "DocumentationFixture.h"
#include "markdown/MarkdownCodeComponent.h"
#include "markdown/MarkdownElements.h"
#include "markdown/MarkdownProviders.h"
#include "markdown/MarkdownRenderer.h"

#include <gtest/gtest.h>

#include <typeinfo>

using namespace tovel;

namespace
{
// Parses in the constructor, so the elements can be read as soon as a Page exists. The parser
// holds the elements that get returns, so a pointer from get must not be used after its Page is
// gone.
struct Page
{
    explicit Page (const juce::String& text) : parser (text) { parser.parse(); }

    // Gives null when the element at that index has another type. Callers therefore check with
    // ASSERT_NE before they use the pointer.
    template <typename T>
    T* get (int i) const
    {
        return dynamic_cast<T*> (parser.getElements()[i]);
    }

    MarkdownParser parser;
};

/** Serves one fixed picture for every link and records what it was asked for. */
struct FixedImageProvider : public MarkdownParser::ImageProvider
{
    // The list of requests is optional and not owned. When one is passed, it must outlive the
    // provider and its clones, which write to it through a plain pointer.
    FixedImageProvider (juce::Image i, juce::StringArray* asked = nullptr) : ImageProvider (nullptr), image (i), requests (asked) {}

    int getPriority() const override { return 5; }
    juce::Image getImage (const MarkdownLink& link, float) override
    {
        // The address is noted before the picture is returned, even if that picture is a null
        // image. A test can thus see what was asked for when no picture was found.
        if (requests != nullptr)
            requests->add (link.getOriginalURL());
        return image;
    }
    // The clone gets the same requests pointer, so whatever is asked of a clone lands in the same
    // list. The image is a reference-counted handle, so its pixels are shared and not copied.
    ImageProvider* clone (MarkdownParser*) const override { return new FixedImageProvider (image, requests); }
    juce::Identifier getId() const override { return "Fixed"; }

    juce::Image image;
    juce::StringArray* requests;
};

// Makes exactly n lines with no line break after the last one: lines (2) gives "x = 0;" and "x =
// 1;" joined by a single break. The collapse tests rely on this exact count.
juce::String lines (int n)
{
    juce::StringArray a;
    for (int i = 0; i < n; ++i)
        a.add ("x = " + juce::String (i) + ";");
    return a.joinIntoString ("\n");
}

// Builds a single click without dragging, at position zero and without modifiers. The component is
// passed both as the receiver and as the originator, so mouseDown can be called directly without a
// window or a real mouse.
juce::MouseEvent clickOn (juce::Component& c)
{
    const auto now = juce::Time::getCurrentTime();
    return { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &c, &c, now, {}, now, 1, false };
}
} // namespace

TEST (MarkdownLists, HeightMarkersAndPlainText)
{
    const auto fonts = SharedFontSet::acquire();
    Page bullets ("- first item\n- second item\n");
    auto* list = bullets.get<BulletPointList> (0);
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->rows.size(), 2);

    // The indent is 1.2 times the font size of 18, which is 21.6. Item text is therefore laid out
    // in 400 - 21.6 = 378.4 pixels.
    const float width = 400.0f, indent = 1.2f * 18.0f;
    // Each item is measured on its own at the indented width, so the expected sum does not depend
    // on the list's own arithmetic.
    const float h1 = MarkdownLayout (list->rows[0].content, false, width - indent).getHeight();
    const float h2 = MarkdownLayout (list->rows[1].content, false, width - indent).getHeight();
    // Besides the text there are 16 pixels for the list and 10 before each item, which makes 36
    // fixed pixels for two items.
    EXPECT_FLOAT_EQ (list->getHeightForWidth (width), 16.0f + 10.0f + h1 + 10.0f + h2);
    EXPECT_EQ (list->getTextToCopy(), "- first item\n- second item\n");
    EXPECT_EQ (list->generateHtml(), "<ul><li>first item</li>\n<li>second item</li>\n</ul>\n");

    // The same width answers from the cache: a changed item shows only at a new width.
    const float before = list->getHeightForWidth (width);
    // The content is changed behind the list's back. Nothing tells the list to drop its stored
    // height, so the next call at width 400 must still return the old number, while 401 forces a
    // new layout.
    list->rows.getReference (0).content.append (" and many more words so that the item wraps onto a second line at this width");
    EXPECT_EQ (list->getHeightForWidth (width), before);
    EXPECT_GT (list->getHeightForWidth (width + 1.0f), before);

    // Numbers count from 1 whatever the source wrote.
    Page numbers ("3. a\n7. b\n9. c\n");
    auto* enumeration = numbers.get<EnumerationList> (0);
    ASSERT_NE (enumeration, nullptr);
    EXPECT_EQ (enumeration->getTextToCopy(), "1. a\n2. b\n3. c\n");
    EXPECT_TRUE (enumeration->generateHtml().startsWith ("<ol>"));
}

TEST (MarkdownLists, LinkAreasFollowTheirRow)
{
    const auto fonts = SharedFontSet::acquire();
    Page page ("- one\n- two [link](/target)\n");
    auto* list = page.get<BulletPointList> (0);
    ASSERT_NE (list, nullptr);
    // The returned height is not needed here. The call lays out the rows, and the link areas are
    // read from that layout.
    list->getHeightForWidth (400.0f);
    ASSERT_EQ (list->hyperLinks.size(), 1);
    const auto area = list->hyperLinks[0].area;
    // Below the first row (top margin, padding, gap and its layout), right of the indent.
    EXPECT_GT (area.getCentreY(), 10.0f + 8.0f + 10.0f + list->rows[0].layout.getHeight());
    EXPECT_GE (area.getX(), 1.2f * 18.0f);
}

TEST (MarkdownTables, ColumnWidthsHeightTextAndHtml)
{
    const auto fonts = SharedFontSet::acquire();

    struct Case
    {
        // The text is a header row, a separator row that sets the column widths, and one body row.
        // The widths field holds what the cells of that body row must measure at tableWidth.
        const char* text;
        float tableWidth;
        std::vector<float> widths;
    };

    // Dashes share the width by their count: three against one splits 400 into 300 and 100. A
    // number after a colon is a width in pixels, and a separator without dashes gives columns of
    // zero width. The right edge is capped at 16384, so when the first column takes all of it, the
    // second starts at the cap and gets 0 even in a table 400 wide. A negative width counts as 0
    // and leaves the full 400 to its neighbour.
    const Case cases[] = {
        { "| a | b |\n|---|-|\n| x | y |\n", 400.0f, { 300.0f, 100.0f } },
        { "| a | b |\n|:150|-|\n| x | y |\n", 977.0f, { 150.0f, 977.0f } },
        { "| a | b |\n| |\n| x | y |\n", 400.0f, { 0.0f, 0.0f } },
        // Widths written any size: no column reaches past the widest page, none is negative.
        { "| a | b |\n|:99999999|-|\n| x | y |\n", 0.0f, { 16384.0f, 0.0f } },
        { "| a | b |\n|:2147483647|-|\n| x | y |\n", 400.0f, { 16384.0f, 0.0f } },
        { "| a | b |\n|:-999999|-|\n| x | y |\n", 400.0f, { 0.0f, 400.0f } },
    };

    for (auto& c : cases)
    {
        Page page (c.text);
        auto* table = page.get<MarkdownTable> (0);
        ASSERT_NE (table, nullptr) << c.text;
        table->getHeightForWidth (c.tableWidth);
        // The count must match before the loop below indexes the cells by the expected widths.
        ASSERT_EQ (table->rows[0].cells.size(), (int) c.widths.size()) << c.text;

        for (size_t i = 0; i < c.widths.size(); ++i)
            EXPECT_FLOAT_EQ (table->rows[0].cells[(int) i].area.getWidth(), c.widths[i]) << c.text << " cell " << i;

        // Nothing reads this picture. The table is drawn to show that columns of zero width, or
        // far wider than the 64 pixel image, get through drawing.
        juce::Image img (juce::Image::ARGB, 64, 64, true);
        juce::Graphics g (img);
        table->draw (g, { 0.0f, 0.0f, c.tableWidth, table->getHeightForWidth (c.tableWidth) });
    }

    Page page ("| h1 | h2 |\n|--|--|\n| a | b |\n| c | d |\n");
    auto* table = page.get<MarkdownTable> (0);
    ASSERT_NE (table, nullptr);
    const float height = table->getHeightForWidth (500.0f);
    // The sum starts with the header, which is kept apart from the body rows. The whole table must
    // then be 20 pixels higher than all its rows together.
    float rows = table->headerRow.height;
    EXPECT_GE (table->headerRow.height, 16.0f);
    for (auto& r : table->rows)
    {
        EXPECT_GE (r.height, 16.0f);
        rows += r.height;
    }
    EXPECT_FLOAT_EQ (height, 20.0f + rows);
    // Copying a table yields this fixed word and none of the cell texts.
    EXPECT_EQ (table->getTextToCopy(), "Table");

    const auto html = table->generateHtml();
    EXPECT_TRUE (html.startsWith ("<table><thead><td>")) << html;
    EXPECT_TRUE (html.contains ("</thead>\n<tr><td>a")) << html;
    EXPECT_TRUE (html.endsWith ("</td>\n</tr>\n</table>\n")) << html;
    // Counts the opening row tags by searching on from one character past the last hit. The header
    // cells sit directly inside thead without a row tag, so two body rows must give exactly 2.
    int bodyRows = 0;
    for (int i = html.indexOf ("<tr>"); i >= 0; i = html.indexOf (i + 1, "<tr>"))
        ++bodyRows;
    EXPECT_EQ (bodyRows, 2);
    EXPECT_FALSE (html.contains ("tbody"));
}

TEST (MarkdownImages, PlaceholderGifPlayerAndHtml)
{
    const auto fonts = SharedFontSet::acquire();
    Page page ("![alt](/images/pic.png)\n");
    auto* image = page.get<ImageElement> (0);
    ASSERT_NE (image, nullptr);
    // No provider was set, so the element falls back to a placeholder 40 pixels high and as wide
    // as the page. Its inside is grey, and the corner pixel belongs to a black edge.
    EXPECT_FLOAT_EQ (image->getHeightForWidth (300.0f), 40.0f);
    EXPECT_EQ (image->image.getWidth(), 300);
    EXPECT_EQ (image->image.getPixelAt (3, 3), juce::Colour (0xff808080));
    EXPECT_EQ (image->image.getPixelAt (0, 0), juce::Colour (0xff000000));
    // A page without width needs no height, not even that of the placeholder.
    EXPECT_FLOAT_EQ (image->getHeightForWidth (0.0f), 0.0f);
    EXPECT_EQ (image->getTextToCopy(), "alt");
    // A still picture is drawn by the element itself and has no child component. The GIFs below do
    // get one.
    EXPECT_EQ (image->createComponent (300), nullptr);

    // Each pair is the picture size and the expected player size. The player is 50 pixels higher
    // than the picture and at least 50 wide: 300 x 200 becomes 300 x 250, while 20 x 10 becomes 50
    // x 60.
    const std::pair<juce::Point<int>, juce::Point<int>> gifs[] = { { { 300, 200 }, { 300, 250 } }, { { 20, 10 }, { 50, 60 } } };

    for (auto& [size, player] : gifs)
    {
        Page gif ("![a](/images/anim.gif)\n");
        // The text is already parsed at this point, but the provider still comes in time, because
        // the picture is needed when the height is measured.
        gif.parser.setImageProvider (new FixedImageProvider (juce::Image (juce::Image::ARGB, size.x, size.y, true)));
        auto* e = gif.get<ImageElement> (0);
        ASSERT_NE (e, nullptr);
        e->getHeightForWidth (600.0f);
        EXPECT_TRUE (e->isGif);
        auto* c = e->createComponent (600);
        ASSERT_NE (c, nullptr);
        EXPECT_EQ (c->getWidth(), player.x);
        EXPECT_EQ (c->getHeight(), player.y);
    }

    // The part after the colon limits the width: 0.5 becomes 50%, 300px stays in pixels, and
    // without it there is no style at all. The HTML carries the marker {LINK0} where the address
    // belongs.
    const std::pair<const char*, const char*> html[] = {
        { "![a](/images/pic.png:0.5)", "<img style=\"max-width:50%;\" src=\"{LINK0}\"></img>\n" },
        { "![a](/images/pic.png:300px)", "<img style=\"max-width:300px;\" src=\"{LINK0}\"></img>\n" },
        { "![a](/images/pic.png)", "<img src=\"{LINK0}\"></img>\n" },
    };

    for (auto& [text, expected] : html)
    {
        Page p (text);
        ASSERT_NE (p.get<ImageElement> (0), nullptr) << text;
        EXPECT_EQ (p.get<ImageElement> (0)->generateHtml(), expected) << text;
    }
}

TEST (MarkdownImages, ClickingThePlayerRegistersItOnce)
{
    Page gif ("![a](/images/anim.gif)\n");
    gif.parser.setImageProvider (new FixedImageProvider (juce::Image (juce::Image::ARGB, 100, 100, true)));
    auto* e = gif.get<ImageElement> (0);
    ASSERT_NE (e, nullptr);
    e->getHeightForWidth (400.0f);
    auto* player = e->createComponent (400);
    ASSERT_NE (player, nullptr);

    // The player gets no reference to the viewport. It can reach it only through its parents,
    // which is why it has to sit inside the viewed content before it is clicked.
    ViewportWithScrollCallback viewport;
    juce::Component content;
    content.setSize (400, 400);
    content.addAndMakeVisible (player);
    // Passing false leaves ownership with the test. The content is a local variable, so the
    // viewport must not delete it.
    viewport.setViewedComponent (&content, false);

    player->mouseDown (clickOn (*player));
    // The second click must not add the player again, or it would receive each scroll callback
    // twice.
    player->mouseDown (clickOn (*player));
    EXPECT_EQ (viewport.getNumScrollListeners(), 1);
    // Takes the player out of its parent while both still exist. Locals are destroyed in reverse
    // order, so content goes before the page that made the player.
    content.removeChildComponent (player);
}

TEST (MarkdownCode, CollapseExpandAndHeights)
{
    const auto fonts = SharedFontSet::acquire();

    // Twenty lines is the longest code that still starts open. Its height is the 20 lines plus two
    // more line heights, hence 22.
    auto twenty = MarkdownCodeComponentBase::create (2, lines (20), nullptr, 18.0f, false);
    twenty->setSize (400, twenty->getPreferredHeight());
    const int lh = twenty->getEditor().getLineHeight();
    EXPECT_FALSE (twenty->isCollapsed());
    EXPECT_EQ (twenty->getPreferredHeight(), 22 * lh);
    EXPECT_FALSE (twenty->getExpandButton().isVisible());

    // One line more and the code starts collapsed. It is then just two line heights high, whatever
    // its real length.
    auto longer = MarkdownCodeComponentBase::create (2, lines (21), nullptr, 18.0f, false);
    longer->setSize (400, longer->getPreferredHeight());
    EXPECT_TRUE (longer->isCollapsed());
    EXPECT_EQ (longer->getPreferredHeight(), 2 * lh);
    EXPECT_TRUE (longer->getOverlay().isVisible());
    EXPECT_TRUE (longer->getExpandButton().isVisible());
    EXPECT_EQ (longer->getExpandButton().getButtonText(), "Expand this code");
    EXPECT_EQ (longer->getExpandButton().getWidth(), 130);
    EXPECT_EQ (longer->getOverlay().getRight(), longer->getWidth());
    EXPECT_TRUE (longer->getOverlay().getBounds().contains (longer->getExpandButton().getBounds()));

    // Expanding inside a page lays the page out again: what follows moves down.
    MarkdownRenderer page ("before\n\n```javascript\n" + lines (21) + "\n```\n\nafter\n");
    page.parse();
    // Index 1 is the code, between the paragraphs "before" and "after".
    auto* block = dynamic_cast<CodeBlock*> (page.getElements()[1]);
    ASSERT_NE (block, nullptr);
    // Measured before the click, as the growth of the whole page is compared with this value at
    // the end.
    const float collapsedHeight = page.getHeightForWidth (500.0f);
    auto* component = dynamic_cast<MarkdownCodeComponentBase*> (block->createComponent (500));
    ASSERT_NE (component, nullptr);
    // The block adds 20 pixels around its component, so the two heights differ by exactly that
    // much.
    EXPECT_EQ ((float) component->getHeight() + 20.0f, block->getHeightForWidth (500.0f));
    // The handler is called directly, because triggerClick would only post the click and the
    // checks below would run too early.
    component->buttonClicked (&component->getExpandButton());
    EXPECT_FALSE (component->isCollapsed());
    EXPECT_FALSE (component->getOverlay().isVisible());
    EXPECT_FALSE (component->getExpandButton().isVisible());
    EXPECT_EQ (component->getHeight(), 23 * lh);
    // The component grows from 2 to 23 line heights, so the page must grow by 21.
    EXPECT_FLOAT_EQ (page.getHeightForWidth (500.0f), collapsedHeight + (float) (21 * lh));
}

TEST (MarkdownCode, HtmlClassesAndEscapedCode)
{
    // The class follows the word after the fence: cpp becomes clike, and a fence without a word
    // counts as javascript. Angle brackets, ampersands and quotes must be escaped, or the browser
    // would read the code as markup.
    const std::pair<const char*, const char*> cases[] = {
        { "```xml\n<a/>\n```", "<pre><code class=\"language-xml line-numbers\">&lt;a/&gt;</code></pre>\n" },
        { "```cpp\nstd::vector<float> v;\n```", "<pre><code class=\"language-clike line-numbers\">std::vector&lt;float&gt; v;</code></pre>\n" },
        { "```\na & \"b\"\n```", "<pre><code class=\"language-javascript line-numbers\">a &amp; &quot;b&quot;</code></pre>\n" },
        { "```javascript\nvar x;\n```", "<pre><code class=\"language-javascript line-numbers\">var x;</code></pre>\n" },
    };

    for (auto& [text, expected] : cases)
    {
        Page p (text);
        auto* block = p.get<CodeBlock> (0);
        ASSERT_NE (block, nullptr) << text;
        EXPECT_EQ (block->generateHtml(), expected) << text;
    }

    // The component writes the same HTML for this code as the block does in the cpp case above.
    auto c = MarkdownCodeComponentBase::create (1, "std::vector<float> v;", nullptr, 18.0f, false);
    EXPECT_EQ (c->getHtml(), "<pre><code class=\"language-clike line-numbers\">std::vector&lt;float&gt; v;</code></pre>\n");
}

TEST (MarkdownCode, SearchFindsEveryLineOfTheCode)
{
    const auto fonts = SharedFontSet::acquire();
    Page page ("```javascript\nvar foo = 1;\nfoo = 2;\n```\n");
    auto* block = page.get<CodeBlock> (0);
    ASSERT_NE (block, nullptr);
    block->getHeightForWidth (500.0f);

    block->searchInContent ("foo");
    // The word stands once on each of the two lines, so there is one rectangle per line, ordered
    // from top to bottom.
    ASSERT_EQ (block->searchResults.getNumRectangles(), 2);
    const auto first = block->searchResults.getRectangle (0), second = block->searchResults.getRectangle (1);
    EXPECT_GT (second.getY(), first.getY());
    // The code starts below the block's upper margin of 10 pixels, and the rectangles must include
    // that offset.
    EXPECT_GE (first.getY(), 10.0f);

    // A text the code lacks keeps the previous results.
    block->searchInContent ("absent");
    EXPECT_EQ (block->searchResults.getNumRectangles(), 2);
}

TEST (MarkdownCode, FloatingTileSnapshotLinkAndFallbackHeight)
{
    const auto fonts = SharedFontSet::acquire();
    juce::StringArray asked;
    Page page ("```floating-tile\n{ \"Width\": 100 }\n```\n");
    // A null image means the lookup is recorded but finds nothing, which leads to the fallback
    // height.
    page.parser.setImageProvider (new FixedImageProvider ({}, &asked));
    auto* block = page.get<CodeBlock> (0);
    ASSERT_NE (block, nullptr);

    // A tile without a picture is 50 pixels high, plus the 20 pixels that a code block adds.
    EXPECT_FLOAT_EQ (block->getHeightForWidth (600.0f), 50.0f + 20.0f);
    ASSERT_FALSE (asked.isEmpty());
    // The JSON has a Width but no Type, so nothing stands between the underscore and the
    // extension.
    EXPECT_EQ (asked[0], "/images/floating-tile_.png");

    juce::Array<MarkdownLink> links;
    block->addImageLinks (links);
    ASSERT_EQ (links.size(), 1);
    EXPECT_EQ (links[0].getOriginalURL(), "/images/floating-tile_.png");
    // The link carries the block's code along, so the tile's JSON can be read from the link
    // itself.
    EXPECT_EQ (links[0].getExtraData(), block->code);
}

TEST (MarkdownCode, AFloatingTileBlockOfDeeplyNestedTextGetsTheUntypedLink)
{
    // A page's text is outside input: brackets nested this deep would exhaust the stack of a
    // recursive JSON parser. One per line, as a long line costs the code editor time of its own.
    const auto fonts = SharedFontSet::acquire();
    const auto deep = juce::String::repeatedString ("[\n", 100000);
    // The Type key is there, but its value is never closed. The block must treat this like a tile
    // without a type and not fail.
    Page page ("```floating-tile\n{\"Type\": " + deep + "\n```\n");
    auto* block = page.get<CodeBlock> (0);
    ASSERT_NE (block, nullptr);
    EXPECT_FLOAT_EQ (block->getHeightForWidth (600.0f), 50.0f + 20.0f);

    juce::Array<MarkdownLink> links;
    block->addImageLinks (links);
    ASSERT_EQ (links.size(), 1);
    EXPECT_EQ (links[0].getOriginalURL(), "/images/floating-tile_.png");
}

TEST (MarkdownCode, SnippetTokensAlwaysMoveOn)
{
    juce::CodeDocument doc;
    // Three characters give three tokens: plain text, the brace with a type of its own, and plain
    // text again.
    doc.replaceAllContent ("a{b");
    juce::CodeDocument::Iterator it (doc);
    MarkdownParser::SnippetTokeniser tokeniser;
    juce::Array<int> types;

    // The editor's tokenising loops wait for the position to move: a token must take a character.
    while (! it.isEOF() && types.size() < 10)
        types.add (tokeniser.readNextToken (it));

    EXPECT_EQ (types, juce::Array<int> ({ 0, 1, 0 }));
}

TEST (MarkdownCode, AFloatingTileSnapshotIsAsHighAsItsPictureOrABlankFiftyWithoutOne)
{
    const auto fonts = SharedFontSet::acquire();
    const auto code = juce::String (R"({ "Type": "Keyboard" })");

    juce::Image picture (juce::Image::ARGB, 400, 300, true);
    picture.clear (picture.getBounds(), juce::Colours::red);
    // This parser has no text to parse. It is there to lend its image provider to the component.
    MarkdownParser withPicture ("");
    withPicture.setImageProvider (new FixedImageProvider (picture));
    auto shown = MarkdownCodeComponentBase::create (5, code, &withPicture, 18.0f, true);
    shown->setSize (400, shown->getPreferredHeight());
    // The component is exactly as high as the picture. The extra 20 pixels belong to the block,
    // which is not involved here.
    EXPECT_EQ (shown->getHeight(), 300);

    juce::Array<MarkdownLink> links;
    shown->addImageLinks (links);
    ASSERT_EQ (links.size(), 1);
    // With a Type in the JSON, its value becomes part of the file name.
    EXPECT_EQ (links[0].getOriginalURL(), "/images/floating-tile_Keyboard.png");
    EXPECT_EQ (shown->createComponentSnapshot (shown->getLocalBounds()).getPixelAt (200, 150), juce::Colours::red);

    // A block of another language lists no picture.
    juce::Array<MarkdownLink> none;
    MarkdownCodeComponentBase::create (2, code, &withPicture, 18.0f, true)->addImageLinks (none);
    EXPECT_TRUE (none.isEmpty());

    // No provider at all, not even the placeholder one, gives a picture.
    MarkdownParser withoutPicture ("");
    // The built-in providers must go first, since a placeholder picture would otherwise set the
    // height. The one added afterwards returns a null image.
    withoutPicture.removeResolversAndProviders();
    withoutPicture.setImageProvider (new FixedImageProvider ({}));
    auto blank = MarkdownCodeComponentBase::create (5, code, &withoutPicture, 18.0f, true);
    blank->setSize (400, blank->getPreferredHeight());
    EXPECT_EQ (blank->getHeight(), 50);

    const auto image = blank->createComponentSnapshot (blank->getLocalBounds());
    // Samples every fifth pixel in both directions, which is 10 x 80 points on an image of 400 x
    // 50. Each must be fully transparent.
    for (int y = 0; y < image.getHeight(); y += 5)
        for (int x = 0; x < image.getWidth(); x += 5)
            ASSERT_EQ (image.getPixelAt (x, y).getAlpha(), 0) << x << ", " << y;
}

TEST (MarkdownAnswers, QueryTextsResolverContentAndClicksAreEmpty)
{
    const auto fonts = SharedFontSet::acquire();
    // Puts many kinds of element on one page, among them a heading, a quote, both lists, code, a
    // picture, a table and a button, so that the loop below asks each of them.
    MarkdownParser page ("---\nauthor: me\n---\n# Title\n\nText\n\n> note\n\n- a\n- b\n\n1. one\n\n```javascript\nvar x;\n```\n\n"
                         "![pic](/p.png)\n\n| A | B |\n| - | - |\n| 1 | 2 |\n\n$[Go](/there)\n");
    // Has to come before parse, because the footer is created as an element during parsing.
    page.setCreateFooter (true);
    page.parse();
    // Guards the loop below, which would pass without checking anything if the page had no
    // elements.
    ASSERT_GE (page.getElements().size(), 9);

    for (auto* e : page.getElements())
        EXPECT_EQ (e->getTextForQuery(), "") << typeid (*e).name();

    const MarkdownLink link (juce::File(), "/somewhere");
    MarkdownParser::DefaultLinkResolver defaultResolver (&page);
    EXPECT_EQ (defaultResolver.getContent (link), "");

    velmora::test::DocFolder docs;
    // Both resolvers are built on paths of this folder, so it is declared before them and
    // destroyed after them.
    MarkdownParser::FolderTocCreator toc (docs.root);
    DatabaseCrawler::Resolver crawler (docs.cache);
    EXPECT_FALSE (toc.linkWasClicked (link));
    EXPECT_FALSE (crawler.linkWasClicked (link));
}
