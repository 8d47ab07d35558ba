/*
 * Feeds markdown texts to the parser and checks what comes out: the element list, its attributed
 * text and links, glyph positions, painted pixels, HTML and error strings. Many tests go through a
 * small helper that parses in its constructor and then hands out elements by index and type.
 * Others drive the parser directly, to set a style first, to time large pages or to run single
 * parsing steps. Layout belongs to a width, so tests ask an element for its height before they
 * draw or search it.
 */
#include "markdown/MarkdownElements.h"
#include "support/TimeBounds.h"

#include <gtest/gtest.h>

using namespace tovel;

namespace
{
// The text is parsed by the time the constructor returns. Elements are handed out as raw pointers,
// so keep the Parsed alive while using them; a temporary lasts to the end of its full expression.
struct Parsed
{
    explicit Parsed (const juce::String& text, bool footer = false) : parser (text)
    {
        // Set before parse(), because the footer is one of the elements that parsing adds to the
        // list.
        parser.setCreateFooter (footer);
        parser.parse();
    }

    // The dynamic_cast gives null when element i is of another type, so a null check doubles as
    // the check of the block's kind.
    template <typename T>
    T* get (int i) const
    {
        return dynamic_cast<T*> (parser.getElements()[i]);
    }

    int size() const { return parser.getElements().size(); }
    juce::String error() const { return parser.getLastResult().getErrorMessage(); }

    MarkdownParser parser;
};

// Leaves out height and underline: text of height 41 and of height 18 in one face counts as the
// same.
bool sameFace (const juce::Font& a, const juce::Font& b)
{
    return a.getTypefaceName() == b.getTypefaceName() && a.getTypefaceStyle() == b.getTypefaceStyle();
}

// An attribute's range counts characters of the whole text with an exclusive end. For "a **b** c"
// the text is "a b c" and run 1 covers 2 to 3, which gives "b".
juce::String runText (const juce::AttributedString& s, int i)
{
    const auto& a = s.getAttribute (i);
    return s.getText().substring (a.range.getStart(), a.range.getEnd());
}
} // namespace

TEST (MarkdownInline, MarkupCharactersShapeTheText)
{
    // Two spaces become a line break. A pipe is dropped in plain text and kept inside backticks.
    // Brackets stay as written unless "(" follows "]" directly, and the Button: prefix is cut off
    // in either case.
    const std::pair<const char*, const char*> cases[] = {
        { "a  b c", "a\nb c" },
        { "a|b", "ab" },
        { "`a|b`", "a|b" },
        { "[x] y", "[x] y" },
        { "[x]y(z)", "[x]y(z)" },
        { "[Button: Go](/a)", "Go" },
        { "[bUTTON: Go](/a)", "Go" },
    };

    for (auto& [written, expected] : cases)
    {
        Parsed p (written);
        ASSERT_EQ (p.size(), 1) << written;
        auto* block = p.get<TextBlock> (0);
        ASSERT_NE (block, nullptr) << written;
        EXPECT_EQ (block->content.getText(), expected) << written;
        // A link is expected just where the source holds "](". In "[x]y(z)" a letter stands
        // between the brackets, so the count is 0.
        EXPECT_EQ (block->hyperLinks.size(), juce::String (written).contains ("](") ? 1 : 0) << written;
    }

    Parsed button ("see [Button: Go](/a) now");
    // The range counts in the shown text, not in the source: in "see Go now" the word Go starts at
    // 4 and ends before 6.
    const auto& link = button.get<TextBlock> (0)->hyperLinks.getReference (0);
    EXPECT_TRUE (link.valid);
    EXPECT_EQ (link.displayString, "Go");
    EXPECT_EQ (link.urlRange, juce::Range<int> (4, 6));
    EXPECT_EQ (link.url.toString (MarkdownLink::UrlFull), "/a");
}

TEST (MarkdownInline, BoldAndItalicUseTheSharedBoldFaceAndLinksEndHeadlineFonts)
{
    const auto bold = SharedFontSet::copyBoldFont();
    const auto regular = SharedFontSet::copyRegularFont();
    ASSERT_TRUE (regular.getTypefaceName().startsWith ("Oxygen"));

    for (auto written : { "a **b** c", "a *b* c" })
    {
        Parsed p (written);
        const auto& content = p.get<TextBlock> (0)->content;
        ASSERT_EQ (content.getNumAttributes(), 3) << written;
        EXPECT_EQ (runText (content, 1), "b");
        const auto& f = content.getAttribute (1).font;
        EXPECT_TRUE (sameFace (f, bold)) << written;
        EXPECT_FLOAT_EQ (f.getHeight(), 18.0f) << written;
        EXPECT_FALSE (f.isItalic()) << written;
        EXPECT_TRUE (sameFace (content.getAttribute (2).font, regular)) << written;
    }

    // Text after a link in a headline continues in the regular face at 18, not at the headline's
    // 41. The runs are "Big ", "l" and " rest".
    Parsed headline ("# Big [l](/x) rest");
    const auto& content = headline.get<Headline> (0)->content;
    ASSERT_EQ (content.getNumAttributes(), 3);
    EXPECT_FLOAT_EQ (content.getAttribute (0).font.getHeight(), 41.0f);
    EXPECT_TRUE (content.getAttribute (1).font.isUnderlined());
    const auto& after = content.getAttribute (2).font;
    EXPECT_EQ (runText (content, 2), " rest");
    EXPECT_FLOAT_EQ (after.getHeight(), 18.0f);
    EXPECT_TRUE (sameFace (after, regular));
    EXPECT_FALSE (after.isUnderlined());
}

TEST (MarkdownLayoutTest, PlacesWrapsAndSortsGlyphs)
{
    // The layout sorts glyphs into three groups: the monospace run lands in codeText, the
    // underlined run in linkText and the rest in normalText. All three fonts have one height, so
    // height cannot tell them apart.
    const auto normal = SharedFontSet::copyRegularFont().withHeight (18.0f);
    const auto mono = SharedFontSet::copyMonospaceFont().withHeight (18.0f);
    auto link = normal;
    link.setUnderline (true);

    juce::AttributedString s;
    s.append ("ab\ncd ", normal, juce::Colours::white);
    s.append ("code", mono, juce::Colours::white);
    s.append ("link", link, juce::Colours::white);

    const MarkdownLayout empty (s, false, 0.0f);
    EXPECT_EQ (empty.normalText.getNumGlyphs() + empty.codeText.getNumGlyphs() + empty.linkText.size(), 0);
    EXPECT_FLOAT_EQ (empty.getHeight(), 0.0f);

    MarkdownLayout l (s, false, 1000.0f);
    ASSERT_EQ (l.normalText.getNumGlyphs(), 5);
    EXPECT_FLOAT_EQ (l.normalText.getGlyph (0).getLeft(), 2.0f);
    EXPECT_FLOAT_EQ (l.normalText.getGlyph (2).getLeft(), 2.0f);
    // Glyph 2 is the c, the first on the second line, because the line break gets no glyph. Lines
    // stand 1.5 font heights apart, which is 27 for a height of 18.
    EXPECT_FLOAT_EQ (l.normalText.getGlyph (2).getBaselineY() - l.normalText.getGlyph (0).getBaselineY(), 1.5f * normal.getHeight());
    EXPECT_EQ (l.codeText.getNumGlyphs(), 4);
    ASSERT_EQ (l.linkText.size(), 1);
    EXPECT_EQ (l.linkText.getReference (0).getNumGlyphs(), 4);
    EXPECT_FALSE (l.codeBoxes.isEmpty());
    ASSERT_EQ (l.linkAreas.size(), 1);
    // These positions count characters of the whole text, line break included: "ab", the break,
    // "cd " and "code" take 0 to 9, so the link covers 10 up to, but not including, 14.
    EXPECT_EQ (l.linkAreas[0].start, 10);
    EXPECT_EQ (l.linkAreas[0].end, 14);
    EXPECT_GT (l.getHeight(), 1.5f * normal.getHeight());

    // With the second argument true nothing is sorted and all glyphs go to normalText: 5 normal, 4
    // code and 4 link make 13.
    const MarkdownLayout single (s, true, 1000.0f);
    EXPECT_EQ (single.normalText.getNumGlyphs(), 13);

    // A word wider than the width stays whole on its line.
    juce::AttributedString word;
    word.append ("unbreakable", normal, juce::Colours::white);
    MarkdownLayout narrow (word, false, 10.0f);
    ASSERT_EQ (narrow.normalText.getNumGlyphs(), 11);
    EXPECT_FLOAT_EQ (narrow.normalText.getGlyph (10).getBaselineY(), narrow.normalText.getGlyph (0).getBaselineY());

    // Two words that do not fit wrap at the space.
    juce::AttributedString two;
    two.append ("aaaa bbbb", normal, juce::Colours::white);
    // Wide enough for the first word and one letter of the second, but not for both words. Glyph 8
    // is the last b, so it must stand lower than glyph 0.
    MarkdownLayout wrapped (two, false, normal.getStringWidthFloat ("aaaa b"));
    EXPECT_GT (wrapped.normalText.getGlyph (8).getBaselineY(), wrapped.normalText.getGlyph (0).getBaselineY());

    // Inline code is drawn over its background colour.
    juce::Image image (juce::Image::ARGB, 300, 60, true);
    {
        juce::Graphics g (image);
        l.draw (g, { 0.0f, 30.0f });
    }
    // The box is in the layout's own coordinates, so the 30 of the draw position is added to y.
    // ARGB images store colour multiplied by alpha in 8 bits: 0x88 at alpha 0x33 is kept as 136 *
    // 51 / 255, about 27, and reads back as 135, hence the tolerance.
    const auto box = l.codeBoxes.getRectangle (0);
    const auto pixel = image.getPixelAt ((int) box.getX() + 1, (int) box.getCentreY() + 30);
    EXPECT_NEAR (pixel.getAlpha(), 0x33, 2);
    EXPECT_NEAR (pixel.getRed(), 0x88, 4);
}

TEST (MarkdownElements, HeadlineMarginsRulesAndHtml)
{
    Parsed p ("# a\n## b\n### c\n#### d\n");
    ASSERT_EQ (p.size(), 4);
    const int margins[] = { 30, 25, 20, 5 };

    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (p.get<Headline> (i)->level, i + 1);
        EXPECT_EQ (p.get<Headline> (i)->getTopMargin(), margins[i]);
    }

    EXPECT_TRUE (p.get<Headline> (0)->isFirst);
    EXPECT_FALSE (p.get<Headline> (1)->isFirst);

    // With the text drawn invisibly, only the rule leaves pixels.
    auto style = p.parser.getStyleData();
    style.headlineColour = juce::Colours::transparentBlack;
    p.parser.setStyleData (style);

    // The height is asked for first, as it sets both the image size and the area to draw in. The
    // 20 spare rows catch anything painted below that area.
    auto countPixels = [&p] (int index) {
        auto* h = p.get<Headline> (index);
        const auto height = h->getHeightForWidth (200.0f);
        juce::Image image (juce::Image::ARGB, 200, (int) height + 20, true);
        {
            juce::Graphics g (image);
            h->draw (g, { 0.0f, 0.0f, 200.0f, height });
        }
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < 200; ++x)
                n += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;
        return n;
    };

    EXPECT_GT (countPixels (2), 100);
    EXPECT_EQ (countPixels (3), 0);

    Parsed title ("## My Title");
    EXPECT_EQ (title.get<Headline> (0)->generateHtml(), "<h2 id=\"my-title\"><b>My Title</b>\n</h2>\n");
}

TEST (MarkdownElements, CommentLayoutSearchAndEscapedHtml)
{
    MarkdownStyleData style;
    style.fontSize = 17.0f;
    MarkdownParser parser ("> one two three four five six seven eight");
    parser.setStyleData (style);
    // Parsed again after the style is set, so the comment checked below is made with the font size
    // of 17.
    parser.setTextAndParse ("> one two three four five six seven eight");
    auto* comment = dynamic_cast<Comment*> (parser.getElements()[0]);
    ASSERT_NE (comment, nullptr);
    EXPECT_EQ (comment->getTopMargin(), 12);

    // Laid out 64 wide (three margins of 12 narrower), moved right by one margin and down by two.
    const auto height = comment->getHeightForWidth (100.0f);
    EXPECT_FLOAT_EQ (height, comment->layout.getHeight() + 36.0f);
    MarkdownLayout expected (comment->content, false, 64.0f);
    ASSERT_EQ (comment->layout.normalText.getNumGlyphs(), expected.normalText.getNumGlyphs());
    for (int i = 0; i < expected.normalText.getNumGlyphs(); ++i)
        EXPECT_EQ (comment->layout.normalText.getGlyph (i).getBounds(), expected.normalText.getGlyph (i).getBounds().translated (12.0f, 24.0f)) << i;
    // The text must wrap differently at 64 and at 100. Otherwise a comment laid out at the full
    // width could pass the checks above.
    EXPECT_NE (expected.getHeight(), MarkdownLayout (comment->content, false, 100.0f).getHeight());
    EXPECT_EQ (comment->generateHtml(), "<p class=\"comment\">one two three four five six seven eight</p>\n");

    Parsed p ("word and word");
    auto* block = p.get<TextBlock> (0);
    block->getHeightForWidthCached (400.0f);
    // A single letter finds nothing, although w stands twice in the text. "word" gives one
    // rectangle per match, and a search without a match clears the earlier results.
    block->searchInContent ("w");
    EXPECT_TRUE (block->searchResults.isEmpty());
    block->searchInContent ("word");
    EXPECT_EQ (block->searchResults.getNumRectangles(), 2);
    block->searchInContent ("absent");
    EXPECT_TRUE (block->searchResults.isEmpty());

    // The link's address is replaced by the numbered placeholder {LINK0}, so its quotes don't
    // reach the HTML. The two spaces before "end" become a line break.
    Parsed html ("a <b> & \"c\" [x<y](/p?q=\"1\")  end");
    EXPECT_EQ (html.get<TextBlock> (0)->generateHtml(), "<p>a &lt;b&gt; &amp; &quot;c&quot; <a href=\"{LINK0}\">x&lt;y</a>\n<br>end</p>\n");
}

TEST (MarkdownParserTest, BlockGrammar)
{
    int levels[] = { 1, 2, 4, 4 };
    const char* hashes[] = { "# a", "## a", "#### a", "##### a" };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (Parsed (hashes[i]).get<Headline> (0)->level, levels[i]) << hashes[i];

    // A line without a number continues the row above and is joined without a space, hence
    // "firstsecond". The next number starts a new row.
    Parsed numbered ("1. first\nsecond\n2. next");
    auto* list = numbered.get<EnumerationList> (0);
    ASSERT_NE (list, nullptr);
    ASSERT_EQ (list->rows.size(), 2);
    EXPECT_EQ (list->rows[0].content.getText(), "firstsecond");

    // A fence directly under a paragraph line stays part of that paragraph. After an empty line,
    // as in the next text, it becomes a CodeBlock of its own.
    Parsed fenceInParagraph ("para\n```\ncode\n```");
    EXPECT_EQ (fenceInParagraph.size(), 1);
    EXPECT_NE (fenceInParagraph.get<TextBlock> (0), nullptr);

    Parsed fenceAfterEmptyLine ("para\n\n```javascript\nvar x;\n```");
    ASSERT_EQ (fenceAfterEmptyLine.size(), 2);
    auto* code = fenceAfterEmptyLine.get<CodeBlock> (1);
    ASSERT_NE (code, nullptr);
    EXPECT_EQ (code->language, 2);
    EXPECT_EQ (code->code, "var x;");

    Parsed crlf ("");
    crlf.parser.setTextAndParse ("one\r\ntwo\r\n");
    ASSERT_EQ (crlf.size(), 2);
    EXPECT_EQ (crlf.get<TextBlock> (1)->content.getText(), "two");

    Parsed footer ("", true);
    EXPECT_TRUE (footer.parser.getLastResult().wasOk());
    ASSERT_EQ (footer.size(), 1);
    EXPECT_NE (footer.get<ContentFooter> (0), nullptr);

    // An empty page is a success, while a parser that has not parsed yet reports a failure. Read
    // the result after parse(), not before.
    EXPECT_TRUE (Parsed ("").parser.getLastResult().wasOk());
    EXPECT_EQ (MarkdownParser ("x").getLastResult().getErrorMessage(), "Nothing parsed yet");

    Parsed table ("| a | b |\n|---|:200|\n| x | y |\n");
    EXPECT_TRUE (table.parser.getLastResult().wasOk()) << table.error();
    auto* t = table.get<MarkdownTable> (0);
    ASSERT_NE (t, nullptr);
    ASSERT_EQ (t->rows.size(), 1);
    ASSERT_EQ (t->rows[0].cells.size(), 2);
    // The line under the header sets the width codes: three dashes give 3, and :200 gives 100200,
    // which is 100000 plus 200.
    EXPECT_EQ (t->rows[0].cells[0].widthCode, 3);
    EXPECT_EQ (t->rows[0].cells[1].widthCode, 100200);
    EXPECT_EQ (t->headerRow.cells[1].content.getText(), "b ");

    // Cells written without spaces keep every character.
    Parsed tight ("|a|b|\n|---|---|\n|x|y|\n");
    auto* tt = tight.get<MarkdownTable> (0);
    ASSERT_NE (tt, nullptr) << tight.error();
    ASSERT_EQ (tt->headerRow.cells.size(), 2);
    EXPECT_EQ (tt->headerRow.cells[1].content.getText(), "b");
    ASSERT_EQ (tt->rows.size(), 1);
    ASSERT_EQ (tt->rows[0].cells.size(), 2);
    EXPECT_EQ (tt->rows[0].cells[0].content.getText(), "x");
    EXPECT_EQ (tt->rows[0].cells[1].content.getText(), "y");

    // The header's keywords entry becomes a headline at the top of the page, so there are two
    // elements: that headline and the text.
    Parsed yaml ("---\nkeywords: Title\nsummary: s\n---\ntext");
    EXPECT_TRUE (yaml.parser.getLastResult().wasOk()) << yaml.error();
    EXPECT_EQ (yaml.parser.getHeader().getSummary(), "s");
    ASSERT_EQ (yaml.size(), 2);
    EXPECT_EQ (yaml.get<Headline> (0)->content.getText(), "Title");
}

TEST (MarkdownParserTest, FailuresKeepWhatWasParsed)
{
    const std::pair<const char*, const char*> cases[] = {
        { "# a\n```\nnever closed", "end tag ``` missing" },
        { "|a|\n|abc|\n|x|", "Table lines illegal text: abc" },
        { "|a|", "Table lines needed" },
        { "|a|\n|---|", "No table rows defined" },
        { "---\n- a\n---\n", "Error at YAML Header parsing: no item for list" },
        { "---\nkey: v\n-\n---\n", "Error at YAML Header parsing: no value" },
        { "$x", "Line 1 - Error at '': Expected: [, Actual: x" },
    };

    for (auto& [written, expected] : cases)
        EXPECT_EQ (Parsed (written).error(), expected) << written;

    Parsed unclosed ("# a\n```\nnever closed");
    ASSERT_EQ (unclosed.size(), 1);
    EXPECT_NE (unclosed.get<Headline> (0), nullptr);
}

TEST (MarkdownParserTest, HostileTextGivesAPageOrAnError)
{
    juce::MemoryBlock invalid;
    for (int i = 0; i < 512; ++i)
        invalid.append ("\xff\xc3\x28\xe2\x82\n#*[`|", 10);

    const juce::String texts[] = {
        juce::String::createStringFromData (invalid.getData(), (int) invalid.getSize()),
        juce::String::repeatedString ("word ", 200000),
        juce::String::repeatedString ("*", 10000),
        juce::String::repeatedString ("[", 10000),
        juce::String::repeatedString ("`", 10000),
        juce::String::repeatedString ("1", 10000),
        juce::String::repeatedString ("|", 10000) + "\n|-|\n" + juce::String::repeatedString ("|x", 5000),
    };

    for (auto& text : texts)
    {
        MarkdownParser p ("");
        p.setTextAndParse (text);
        for (auto* e : p.getElements())
            e->getHeightForWidth (600.0f);
        // Either outcome passes. What counts is that parsing and layout come to an end and that a
        // failure has a message.
        EXPECT_TRUE (p.getLastResult().wasOk() || p.getLastResult().getErrorMessage().isNotEmpty());
    }
}

// A downloaded page whose one block switches style on every character keeps all its text but
// not a run per switch, which would take the message thread minutes to build.
TEST (MarkdownParserTest, StyleSwitchesPerBlockAreBounded)
{
    const auto fonts = SharedFontSet::acquire();
    const juce::String texts[] = { juce::String::repeatedString ("*a", 500000) };

    for (auto& text : texts)
    {
        MarkdownParser p ("");
        p.setTextAndParse (text);
        ASSERT_TRUE (p.getLastResult().wasOk());
        auto* block = dynamic_cast<TextBlock*> (p.getElements()[0]);
        ASSERT_NE (block, nullptr);
        // Each pair is one asterisk and one letter, and the asterisks are dropped: of 1,000,000
        // characters 500,000 remain. The limit below is on style runs, not on text.
        EXPECT_EQ (block->content.getText().length(), text.length() / 2);
        EXPECT_LE (block->content.getNumAttributes(), 1000);
        EXPECT_GT (block->getHeightForWidth (600.0f), 0.0f);
    }
}

// A megabyte page of one markup shape repeated parses and lays out in linear time.
TEST (MarkdownParserTest, RepeatedMarkupPagesParseAndLayOutQuickly)
{
    const auto fonts = SharedFontSet::acquire();
    const char* shapes[] = { "`a ", "[a](b)", "![a](b)", "**", "<", "#", "`[a](b)" };

    for (auto* shape : shapes)
    {
        // Dividing by the shape's length keeps the pages about equally long: 333,333 times three
        // characters, or 166,666 times six, is just under a million.
        const auto text = juce::String::repeatedString (shape, 1000000 / (int) strlen (shape));
        const auto start = juce::Time::getMillisecondCounterHiRes();
        MarkdownParser p ("");
        p.setTextAndParse (text);
        for (auto* e : p.getElements())
            e->getHeightForWidth (600.0f);
        const auto ms = juce::Time::getMillisecondCounterHiRes() - start;
        // Linear work takes well under a second alone and up to three beside a loaded test run;
        // the square of a million takes minutes.
        EXPECT_LT (ms, 6000.0 * velmora::test::timeBoundScale) << shape;
        EXPECT_TRUE (p.getLastResult().wasOk() || p.getLastResult().getErrorMessage().isNotEmpty()) << shape;
    }
}

// Outside text never reaches the written page as markup, wherever it stands.
TEST (MarkdownElements, HtmlNeverCarriesWrittenMarkup)
{
    const auto fonts = SharedFontSet::acquire();
    // The texts cover headlines, images, code, bold, links, comments, lists and tables. Where a
    // quote and a closing bracket come first, the text would end an attribute value if it were
    // written out unescaped.
    const juce::String texts[] = {
        "# <script>x</script>\n",
        "## ![a](\"><script>x</script>.png) t\"<script>\n",
        "a `<script>` **<script>** *<script>* [<script>](\"><script>)\n",
        "> <script>x</script> [a](b\"<script>)\n",
        "```cpp\n<script>x</script>\n```\n",
        "- <script>x</script>\n",
        "| <script> | b |\n|-|-|\n| <script> | ![a](\"><script>.png) |\n",
    };

    for (auto& text : texts)
    {
        Parsed p (text);
        for (auto* e : p.parser.getElements())
            EXPECT_FALSE (e->generateHtml().containsIgnoreCase ("<script")) << text << " " << e->generateHtml();
    }
}

namespace
{
// The parser's small steps on a text of their own.
struct ParserSteps : public MarkdownParser
{
    using MarkdownParser::appendCharacter;
    using MarkdownParser::getCursor;
    using MarkdownParser::isImageLink;
    using MarkdownParser::MarkdownParser;
    using MarkdownParser::setCurrentColour;
    using MarkdownParser::setCurrentFont;
    using MarkdownParser::skipMarker;
    using MarkdownParser::takeBlock;
};
} // namespace

TEST (MarkdownParserSteps, ImageLinksAndMarkers)
{
    // Two characters decide: "![" is enough even with nothing after it, while a lone "!" and an
    // empty text give false.
    for (const auto& [text, expected] : { std::pair<const char*, bool> { "![a](b)", true }, { "![", true }, { "!a", false }, { "!", false }, { "[a](b)", false }, { "", false } })
        EXPECT_EQ (ParserSteps (text).isImageLink(), expected) << text;

    struct Case
    {
        const char* text;
        size_t position;
        juce::juce_wchar next;
    };

    // The marker is one character plus at most one space. "-word" moves the cursor by 1, "- word"
    // by 2, and "-  two" also by 2, which leaves the second space to the text.
    for (const auto& c : { Case { "- word", 2, 'w' }, Case { "-word", 1, 'w' }, Case { "-  two", 2, ' ' }, Case { "-", 1, 0 }, Case { "", 0, 0 } })
    {
        ParserSteps p (c.text);
        p.skipMarker();
        EXPECT_EQ (p.getCursor().getPosition(), c.position) << c.text;
        EXPECT_EQ (p.getCursor().peek(), c.next) << c.text;

        if (p.getCursor().atEnd())
        {
            p.skipMarker();
            EXPECT_EQ (p.getCursor().getPosition(), c.position) << "at the end nothing changes: " << c.text;
            EXPECT_FALSE (p.isImageLink());
        }
    }
}

TEST (MarkdownParserSteps, AppendedCharactersTakeTheCurrentFontAndColour)
{
    ParserSteps p ("");
    const juce::Font bold ("Arial", 20.0f, juce::Font::bold);
    p.setCurrentFont (bold);
    p.setCurrentColour (juce::Colours::red);
    // The first two characters share font and colour and so form one run. The colour changes
    // before the space, which starts a second one.
    p.appendCharacter ('a');
    p.appendCharacter (0x00e9);
    p.setCurrentColour (juce::Colours::green);
    p.appendCharacter (' ');

    const auto block = p.takeBlock();
    // The bytes c3 a9 are the UTF-8 form of character 0xe9. They go through CharPointer_UTF8
    // because a juce::String made from a plain char pointer expects ASCII.
    EXPECT_EQ (block.getText(), juce::String (juce::CharPointer_UTF8 ("a\xc3\xa9 ")));
    ASSERT_EQ (block.getNumAttributes(), 2);
    EXPECT_EQ (runText (block, 0), juce::String (juce::CharPointer_UTF8 ("a\xc3\xa9")));
    EXPECT_EQ (block.getAttribute (0).colour, juce::Colours::red);
    EXPECT_TRUE (sameFace (block.getAttribute (0).font, bold));
    EXPECT_EQ (block.getAttribute (0).font.getHeight(), 20.0f);
    EXPECT_EQ (block.getAttribute (1).colour, juce::Colours::green);
}
