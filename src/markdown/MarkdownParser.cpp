/*
 * Turns Markdown text into a list of layout elements, and single runs of styled text back into
 * HTML. The text is decoded into an iterator, an optional header block is read first, and then a
 * loop picks a block parser by the next character. Block parsers share one current block (text,
 * pending characters, font, colour and links), which they reset, fill through the inline parser
 * and take when done. Syntax errors are thrown as a Failure and caught in one place, where they
 * become the stored result. Following a link asks the resolvers in priority order for new text and
 * parses that in place of the old page.
 */
#include "markdown/MarkdownParser.h"

#include "markdown/MarkdownDatabase.h"
#include "markdown/MarkdownElements.h"
#include "markdown/MarkdownProviders.h"

namespace tovel
{

namespace
{
// Counts 0 as a line end, so loops that peek for the end of a line also stop at the end of the
// text.
bool isLineEnd (juce::juce_wchar c) noexcept
{
    return c == 0 || c == '\n' || c == '\r';
}

bool isDigit (juce::juce_wchar c) noexcept
{
    return c >= '0' && c <= '9';
}

juce::String fromChars (const std::u32string& s)
{
    // The buffers hold one whole code point per element, so they can be read as UTF-32 without
    // conversion. The cast depends on both character types having the same size.
    static_assert (sizeof (juce::juce_wchar) == sizeof (char32_t));
    return juce::String (juce::CharPointer_UTF32 (reinterpret_cast<const juce::CharPointer_UTF32::CharType*> (s.data())), s.size());
}
} // namespace

//==============================================================================
juce::String MarkdownHeader::getKeyValue (const juce::String& key) const
{
    // The first item with the key wins. A key written without a value gives an empty string,
    // because StringArray returns one for an index out of range.
    for (auto& item : items)
        if (item.key == key)
            return item.values[0];

    return {};
}

juce::StringArray MarkdownHeader::getKeywords() const
{
    for (auto& item : items)
        if (item.key == "keywords")
            return item.values;

    return {};
}

//==============================================================================
MarkdownParser::Iterator::Iterator (const juce::String& text)
{
    // Decodes the string once, so that a position is a plain index and looking ahead or jumping
    // back costs nothing. Positions and juce::String lengths both count characters, which lets
    // callers skip by the length of a text they have just read.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        chars.push_back (*p);
}

// Returns whether a character was read. On false, c is left untouched, so callers must not use it
// then.
bool MarkdownParser::Iterator::next (juce::juce_wchar& c) noexcept
{
    if (atEnd())
        return false;

    c = chars[pos++];
    return true;
}

// Consumes one character and throws a Failure if it differs from the expected one. At the end of
// the text it returns quietly, so a construct cut off by the end of the page is accepted.
void MarkdownParser::Iterator::match (juce::juce_wchar expected)
{
    juce::juce_wchar got;

    if (! next (got) || got == expected)
        return;

    int line = 1;
    for (size_t i = 0; i < pos; ++i)
        line += chars[i] == '\n' ? 1 : 0;

    // next() has already moved past the wrong character, so the quoted context is the text after
    // it, at most 20 characters.
    std::u32string context;
    for (size_t i = pos; i < chars.size() && i < pos + 20; ++i)
        context += (char32_t) chars[i];

    throw Failure { "Line " + juce::String (line) + " - Error at '" + fromChars (context) + "': Expected: " + juce::String::charToString (expected) + ", Actual: " + juce::String::charToString (got) };
}

// Unlike next(), the result tells whether a character is left after the step, not whether a step
// was made. From the last character it moves to the end and returns false.
bool MarkdownParser::Iterator::advance() noexcept
{
    if (atEnd())
        return false;

    ++pos;
    return ! atEnd();
}

// A negative count moves nothing and a count past the end stops at the end.
bool MarkdownParser::Iterator::skip (int numChars) noexcept
{
    pos = juce::jmin (chars.size(), pos + (size_t) juce::jmax (0, numChars));
    return ! atEnd();
}

juce::String MarkdownParser::Iterator::getRestString() const
{
    std::u32string s (chars.begin() + (std::ptrdiff_t) pos, chars.end());
    return fromChars (s);
}

bool MarkdownParser::Iterator::restStartsWith (const char* s) const noexcept
{
    // The prefix must be ASCII, since it is compared byte by byte with whole code points.
    for (size_t i = 0; s[i] != 0; ++i)
        if (pos + i >= chars.size() || chars[pos + i] != (juce::juce_wchar) (unsigned char) s[i])
            return false;

    return true;
}

// Looks ahead without moving and leaves the end character out. If that character does not follow,
// the whole rest of the text is returned, across line ends too.
juce::String MarkdownParser::Iterator::getTextUpTo (juce::juce_wchar end) const
{
    std::u32string s;
    for (size_t i = pos; i < chars.size() && chars[i] != end; ++i)
        s += (char32_t) chars[i];

    return fromChars (s);
}

//==============================================================================
MarkdownParser::MarkdownParser (const juce::String& text)
    : markdownCode (text.replace ("\r\n", "\n")), it (markdownCode)
{
    // Constructing does not parse: elements appear after parse() or setTextAndParse(). The default
    // image provider and link resolver added here take part in the same lists as those set later.
    currentFont = styleData.getFont();
    currentColour = styleData.textColour;
    currentlyParsedBlock.setLineSpacing (8.0f);
    imageProviders.add (new ImageProvider (this));
    linkResolvers.add (new DefaultLinkResolver (this));
}

MarkdownParser::~MarkdownParser()
{
    // The elements were given a pointer to this parser, so they go while its other members still
    // exist.
    elements.clear();
}

// Replaces the elements, so pointers to the old ones are invalid afterwards. The text must already
// use plain '\n' line ends, as the header parser expects exactly that character; the constructor
// and gotoLink() convert before handing text on.
void MarkdownParser::setTextAndParse (const juce::String& text)
{
    resetCurrentBlock();
    elements.clear();
    markdownCode = text;
    it = Iterator (markdownCode);
    parse();
}

void MarkdownParser::setStyleData (const MarkdownStyleData& s)
{
    styleData = s;

    // Fonts and colours are written into the attributed texts during parsing, so a new style takes
    // effect on the page by parsing it again.
    if (markdownCode.isNotEmpty())
        setTextAndParse (markdownCode);
}

// The list is sorted by falling priority and the first valid image wins. If no provider has one,
// the result is an invalid image.
juce::Image MarkdownParser::getImage (const MarkdownLink& link, float width)
{
    for (auto* p : imageProviders)
    {
        auto img = p->getImage (link, width);
        if (img.isValid())
            return img;
    }

    return {};
}

namespace
{
template <class T>
void insertByPriority (juce::OwnedArray<T>& list, T* item)
{
    // Ownership is taken at once: an item whose id is already listed is deleted on return and the
    // existing one stays. The caller must not use its pointer after the call.
    std::unique_ptr<T> owned (item);

    if (item == nullptr)
        return;

    for (auto* existing : list)
        if (existing->getId() == item->getId())
            return;

    // Keeps the list sorted by falling priority, with a new item placed behind those of equal
    // priority. With 5, 3, 1 in the list, a new 3 goes to index 2.
    int i = 0;
    while (i < list.size() && list[i]->getPriority() >= item->getPriority())
        ++i;

    list.insert (i, owned.release());
}
} // namespace

void MarkdownParser::setImageProvider (ImageProvider* newProvider)
{
    insertByPriority (imageProviders, newProvider);
}

void MarkdownParser::setLinkResolver (LinkResolver* newResolver)
{
    insertByPriority (linkResolvers, newResolver);
}

bool MarkdownParser::gotoLink (const MarkdownLink& url)
{
    // A link that is only an anchor points into the page shown: asking the resolvers for its
    // content would replace the page with "Can't resolve link".
    if (url.getType() == MarkdownLink::SimpleAnchor)
    {
        // Keeps the page and swaps its anchor: with "/page#a" shown, a link to "#b" makes the last
        // link "/page#b".
        lastLink = MarkdownLink (lastLink.getRoot(), lastLink.toString (MarkdownLink::UrlWithoutAnchor) + url.toString (MarkdownLink::AnchorWithHashtag));
        jumpToCurrentAnchor();
        return true;
    }

    // The same page with another anchor is not loaded again; the view just jumps, and the
    // resolvers are not told of the click.
    if (url.toString (MarkdownLink::UrlWithoutAnchor) == lastLink.toString (MarkdownLink::UrlWithoutAnchor))
    {
        lastLink = url;
        jumpToCurrentAnchor();
        return true;
    }

    // Has to be read before lastLink is overwritten, as it is compared with the new anchor after
    // loading.
    const auto oldAnchor = lastLink.toString (MarkdownLink::AnchorWithHashtag);
    lastLink = url;

    // A resolver that handles the click itself ends the matter here: the elements stay as they
    // are, though lastLink already names the new target.
    for (auto* r : linkResolvers)
        if (r->linkWasClicked (url))
            return true;

    juce::String content;

    for (auto* r : linkResolvers)
    {
        content = r->getContent (url);
        if (content.isNotEmpty())
            break;
    }

    // The message is parsed like a page, so an unresolved link replaces the content with this
    // text.
    if (content.isEmpty())
        content = "Can't resolve link " + url.toString (MarkdownLink::UrlFull);

    setTextAndParse (content.replace ("\r\n", "\n"));

    const auto newAnchor = url.toString (MarkdownLink::AnchorWithHashtag);
    if (newAnchor.isEmpty() || newAnchor != oldAnchor)
        jumpToCurrentAnchor();

    return true;
}

void MarkdownParser::fail (const juce::String& text) const
{
    throw Failure { text };
}

void MarkdownParser::parse()
{
    // Errors do not leave this method; callers read them from lastResult. Elements built before
    // the failure stay in the list, so a page may be shown up to the faulty block.
    try
    {
        // A header counts only at the very start of the text. Further down, a line of "---" is
        // taken for a bullet.
        if (it.restStartsWith ("---"))
            parseYamlHeader();

        parseBlocks();
        lastResult = juce::Result::ok();
    }
    catch (const Failure& f)
    {
        lastResult = juce::Result::fail (f.text.isEmpty() ? juce::String ("Unknown Error") : f.text);
    }
}

// Each pass must consume at least one character, or the loop would not end. The branches see to
// this themselves, and text that fits no other block goes to parseText().
void MarkdownParser::parseBlocks()
{
    for (;;)
    {
        const auto c = it.peek();

        if (c == 0)
            break;

        if (c == '\n')
            it.advance();
        else if (c == '#')
            parseHeadline();
        else if (c == '$')
            parseButton();
        else if (c == '-')
            parseBulletList();
        else if (c >= '1' && c <= '9')
            parseEnumeration();
        else if (c == '>')
            parseComment();
        else if (c == '`' && it.restStartsWith ("```"))
            parseCode();
        else if (c == '|')
            parseTable();
        else if (c == '!' && isImageLink())
            parseImage();
        else
            parseText();
    }

    // Author and date come from the header and are left blank if it lacks them. The type check
    // keeps a second footer from following an existing one.
    if (createFooter && dynamic_cast<ContentFooter*> (elements.getLast()) == nullptr)
    {
        juce::AttributedString metadata;
        const juce::Colour grey (0xff808080);
        metadata.append ("Author: " + header.getKeyValue ("author") + "\n", styleData.getFont(), grey);
        metadata.append ("Modified: " + header.getKeyValue ("modified"), styleData.getFont(), grey);
        elements.add (new ContentFooter (this, metadata));
    }
}

//==============================================================================
// Characters are gathered in a plain buffer and handed to the attributed text whenever the
// font or colour changes: appending one character at a time would copy the whole block each
// time, which a long line turns into a hang.
void MarkdownParser::appendCharacter (int c)
{
    // A run gets the style in force at its first character, which is why the style is stored apart
    // from the current one.
    if (pending.empty())
    {
        pendingFont = currentFont;
        pendingColour = currentColour;
    }

    pending += (char32_t) c;
}

// blockLength is kept in step with the characters already appended, so link ranges can be computed
// without measuring the text again.
void MarkdownParser::flushPending()
{
    if (! pending.empty())
    {
        currentlyParsedBlock.append (fromChars (pending), pendingFont, pendingColour);
        blockLength += (int) pending.size();
    }

    pending.clear();
}

// Each run the attributed text gets costs a pass over all its runs, so a block that switches
// style on every character (a downloaded page of "*a*a*a…") would hold the message thread for
// minutes: past this many runs the rest of the block keeps the style it has.
bool MarkdownParser::runsExhausted() const noexcept
{
    return currentlyParsedBlock.getNumAttributes() >= 500;
}

// Flushes before the change, so that characters already gathered keep their old font. Once the
// runs are exhausted they stay in the buffer, and the text that follows joins them in their stored
// style.
void MarkdownParser::setCurrentFont (const juce::Font& f)
{
    if (! pending.empty() && ! (f == pendingFont) && ! runsExhausted())
        flushPending();

    currentFont = f;
}

void MarkdownParser::setCurrentColour (juce::Colour c)
{
    if (! pending.empty() && c != pendingColour && ! runsExhausted())
        flushPending();

    currentColour = c;
}

void MarkdownParser::resetCurrentBlock()
{
    pending.clear();
    blockLength = 0;
    currentlyParsedBlock = {};
    currentlyParsedBlock.setLineSpacing (8.0f);
    currentLinks.clear();
    currentFont = styleData.getFont();
    currentColour = styleData.textColour;
}

// Returns a copy; the block and its links stay until the next resetCurrentBlock(). Callers that
// need currentLinks must therefore copy them before starting another item.
juce::AttributedString MarkdownParser::takeBlock()
{
    flushPending();
    return currentlyParsedBlock;
}

// Decides where a paragraph or numbered item ends once a line has been consumed. '$' and '`' are
// not in the list, so a line starting with one of them directly after a paragraph line continues
// that paragraph.
bool MarkdownParser::isBlockStart (juce::juce_wchar c) const noexcept
{
    return c == '#' || c == '|' || c == '!' || c == '>' || c == '-' || isDigit (c) || c == '\n' || c == 0;
}

void MarkdownParser::skipMarker()
{
    it.advance();

    if (it.peek() == ' ')
        it.advance();
}

// Reads up to and including a line end or a '|' outside code, or to the end of the text. The
// stopping character is consumed, so callers find the next line or table cell at the current
// position. It appends to the current block without resetting it, which lets several lines form
// one text.
void MarkdownParser::parseInlineText()
{
    juce::juce_wchar c;

    if (! it.next (c))
        return;

    for (;;)
    {
        if (isLineEnd (c))
            return;

        if (c == ' ')
        {
            // Two spaces make a line break: "a  b" becomes 'a', a newline and 'b'.
            if (it.peek() == ' ')
            {
                it.advance();
                appendCharacter ('\n');
            }
            else
                appendCharacter (' ');
        }
        else if (c == '*' && ! currentCode)
        {
            // The height is carried over at each style change, so bold or italic words in a
            // headline keep the headline's size.
            const auto h = currentFont.getHeight();

            if (it.peek() == '*')
            {
                it.advance();
                setCurrentFont (currentBold ? styleData.getFont().withHeight (h) : styleData.getBoldFont().withHeight (h));
                currentBold = ! currentBold;
            }
            else
            {
                currentItalic = ! currentItalic;
                const auto name = currentFont.getTypefaceName();
                const bool oxygen = name.startsWith ("Oxygen"), source = name.startsWith ("Source");

                // The shared regular face has no italic: italic text is set in its bold face.
                if (currentItalic)
                {
                    if (currentFont.isItalic())
                    {
                    }
                    else if (oxygen)
                        setCurrentFont (SharedFontSet::copyBoldFont().withHeight (h));
                    else if (source)
                        setCurrentFont (SharedFontSet::copyMonospaceFont().withHeight (h));
                    else
                        setCurrentFont (currentFont.italicised());
                }
                else if (oxygen)
                    setCurrentFont (SharedFontSet::copyRegularFont().withHeight (h));
                else if (source)
                    setCurrentFont (SharedFontSet::copyMonospaceFont().withHeight (h));
                else
                    setCurrentFont (currentFont.withStyle (juce::Font::plain));
            }
        }
        else if (c == '`')
        {
            currentCode = ! currentCode;
            const auto h = currentFont.getHeight();
            // Bold, italic and underline are copied to the new font, since switching to or from
            // the code face would otherwise drop them.
            const bool bold = currentFont.isBold(), italic = currentFont.isItalic(), underlined = currentFont.isUnderlined();
            auto f = currentCode ? SharedFontSet::copyMonospaceFont() : styleData.getFont();
            f = f.withHeight (h);
            if (bold)
                f.setBold (true);
            if (italic)
                f.setItalic (true);
            f.setUnderline (underlined);
            setCurrentColour (currentCode ? styleData.textColour : styleData.textColour.withAlpha (0.8f));
            setCurrentFont (f);
        }
        else if (c == '[' && ! currentCode)
            parseLink();
        else if (c == '|' && ! currentCode)
            return;
        else
            appendCharacter (c);

        if (! it.next (c))
            return;
    }
}

// Called with the '[' already consumed. Without a complete "(url)" after the brackets, the text is
// shown literally in its brackets and no link is recorded.
void MarkdownParser::parseLink()
{
    std::u32string text;
    bool isCodeLink = false, closed = false, hasUrl = false;
    juce::juce_wchar c;

    while (it.next (c))
    {
        if (c == ']')
        {
            closed = true;
            break;
        }

        // Backquotes inside the brackets are dropped from the text and select the monospace font
        // for the whole link.
        if (c == '`')
            isCodeLink = true;
        else
            text += (char32_t) c;
    }

    std::u32string urlText;

    if (closed && it.peek() == '(')
    {
        it.advance();

        while (it.next (c))
        {
            if (c == ')')
            {
                hasUrl = true;
                break;
            }

            urlText += (char32_t) c;
        }
    }

    auto linkText = fromChars (text);

    if (linkText.toLowerCase().startsWith ("button: "))
        linkText = linkText.fromFirstOccurrenceOf ("Button: ", false, true);

    // With the runs used up, the text joins the pending characters in their style, and no
    // HyperLink is stored for it.
    if (runsExhausted())
    {
        const auto shown = hasUrl ? linkText : "[" + linkText + "]";
        for (auto p = shown.getCharPointer(); ! p.isEmpty(); ++p)
            appendCharacter (*p);
        return;
    }

    // The link is appended directly to the block, so the waiting characters must go first to keep
    // the order and to make blockLength correct as the link's start.
    flushPending();

    if (! hasUrl)
    {
        const auto literal = "[" + linkText + "]";
        currentlyParsedBlock.append (literal);
        blockLength += literal.length();
        return;
    }

    // For "See [docs](/a)" the four characters of "See " are flushed, so start is 4 and the link's
    // range is 4 to 8.
    const int start = blockLength;
    auto f = (isCodeLink ? SharedFontSet::copyMonospaceFont() : styleData.getFont()).withHeight (styleData.fontSize);
    f.setUnderline (true);
    currentlyParsedBlock.append (linkText, f, juce::Colour (0xff90ffb1));
    blockLength += linkText.length();
    currentFont = styleData.getFont();

    HyperLink link;
    link.valid = true;
    link.url = MarkdownLink (holder != nullptr ? holder->getDatabaseRootDirectory() : juce::File(), fromChars (urlText));
    link.displayString = linkText;
    link.urlRange = { start, juce::jmax (start, start + linkText.length()) };
    currentLinks.add (link);
}

//==============================================================================
void MarkdownParser::parseText()
{
    resetCurrentBlock();
    currentColour = styleData.textColour.withAlpha (0.8f);

    // The first line is read before the test, because a paragraph may itself begin with a block
    // character, such as a '!' that opens no image. Testing first would consume nothing and
    // parseBlocks() would loop forever.
    do
        parseInlineText();
    while (! isBlockStart (it.peek()));

    elements.add (new TextBlock (this, takeBlock()));
}

void MarkdownParser::parseHeadline()
{
    resetCurrentBlock();
    currentColour = juce::Colour (0xff90ffb1);

    int n = 0;
    while (it.peek() == '#')
    {
        it.advance();
        ++n;
    }

    const int level = juce::jmin (n, 4);
    const auto base = styleData.fontSize;
    // More than four '#' count as level 4. With a font size of 18, levels 1 to 4 give heights of
    // 41, 34, 27 and 21.6.
    const float height = level < 4 ? (float) (3 - juce::jmin (level, 3)) * 7.0f + 1.5f * base : 1.2f * base;
    currentFont = styleData.getBoldFont().withHeight (height);

    while (it.peek() != 0 && juce::CharacterFunctions::isWhitespace (it.peek()))
        it.advance();

    juce::String iconURL;

    if (it.peek() == '!')
    {
        // A '!' at the start of a headline must open an image, which becomes the icon; anything
        // else fails the parse. The text in the square brackets is read and dropped.
        it.match ('!');
        it.match ('[');
        juce::juce_wchar c;
        while (it.next (c) && c != ']')
        {
        }
        it.match ('(');
        iconURL = it.getTextUpTo (')');
        it.skip (iconURL.length() + 1);
    }

    parseInlineText();
    currentBold = false;
    // Taken before the new element is added. A title from the header is already in the list, so
    // the first '#' headline after it does not count as first.
    const bool first = elements.isEmpty();
    elements.add (new Headline (this, level, iconURL, takeBlock(), first));
}

void MarkdownParser::parseEnumeration()
{
    juce::Array<juce::AttributedString> items;
    juce::Array<juce::Array<HyperLink>> links;
    bool plainLine = false;

    while (isDigit (it.peek()))
    {
        const auto lineStart = it.getPosition();

        // Steps over the whole number, so "12. Text" is one item. The number itself is not stored.
        while (isDigit (it.peek()))
            skipMarker();

        if (it.peek() != '.')
        {
            // Digits without a '.' start a paragraph that keeps its digits; the items before
            // it stay a list.
            it.setPosition (lineStart);
            plainLine = true;
            break;
        }

        skipMarker();
        resetCurrentBlock();

        // An item runs on over following lines until one starts with a block character, whereas a
        // bullet takes one line.
        do
            parseInlineText();
        while (! isBlockStart (it.peek()));

        items.add (takeBlock());
        links.add (currentLinks);
    }

    if (! items.isEmpty())
        elements.add (new EnumerationList (this, items, links));

    currentFont = styleData.getFont();

    if (plainLine)
        parseText();
}

void MarkdownParser::parseBulletList()
{
    juce::Array<juce::AttributedString> items;
    juce::Array<juce::Array<HyperLink>> links;

    while (it.peek() == '-')
    {
        skipMarker();
        resetCurrentBlock();
        parseInlineText();
        items.add (takeBlock());
        links.add (currentLinks);
    }

    elements.add (new BulletPointList (this, items, links));
    currentFont = styleData.getFont();
}

// Takes a single line, so consecutive '>' lines become separate elements.
void MarkdownParser::parseComment()
{
    resetCurrentBlock();
    skipMarker();
    parseInlineText();
    elements.add (new Comment (this, takeBlock()));
}

void MarkdownParser::parseCode()
{
    it.skip (3);
    std::u32string code;
    int backquotes = 0;
    juce::juce_wchar c;

    // The three backquotes must be adjacent: another character sets the count back to 0, so one or
    // two of them inside the code do not end it.
    while (backquotes < 3)
    {
        if (! it.next (c))
            fail ("end tag ``` missing");

        code += (char32_t) c;
        backquotes = c == '`' ? backquotes + 1 : 0;
    }

    // The closing backquotes were gathered with the code. The loop ends after at least three
    // characters, so the size cannot go below zero.
    code.resize (code.size() - 3);
    auto text = fromChars (code);

    static const std::pair<const char*, int> languages[] = { { "cpp", 1 }, { "javascript", 2 }, { "!javascript", 3 }, { "!!javascript", 4 }, { "floating-tile", 5 }, { "xml", 6 }, { "snippet", 7 }, { "scriptcontent", 8 } };
    int language = 0;

    // The name must follow the opening backquotes directly. "```cpp" followed by a line "int x;"
    // gives language 1 and the text "int x;"; if a line break comes first, no name matches and the
    // language stays 0.
    for (auto& l : languages)
    {
        if (text.startsWith (l.first))
        {
            language = l.second;
            text = text.substring ((int) strlen (l.first));
            break;
        }
    }

    elements.add (new CodeBlock (this, text.trim(), language));
}

void MarkdownParser::parseButton()
{
    // A block that starts with '$' must go on with '[', otherwise the whole parse ends with an
    // error.
    it.match ('$');
    it.match ('[');
    std::u32string label, url;
    juce::juce_wchar c;
    bool closed = false;

    while (it.next (c))
    {
        if (c == ']')
        {
            closed = true;
            break;
        }
        label += (char32_t) c;
    }

    if (closed)
    {
        it.match ('(');
        while (it.next (c) && c != ')')
            url += (char32_t) c;
    }

    elements.add (new ActionButton (this, fromChars (label), fromChars (url)));
}

// Reads "![alt](url)" and leaves the position after the ')'. If the text ends early, the lookahead
// takes what is left and the matches pass at the end, so the parts may be empty without an error.
std::pair<juce::String, juce::String> MarkdownParser::readImageSyntax()
{
    it.match ('!');
    it.match ('[');
    const auto alt = it.getTextUpTo (']');
    it.skip (alt.length());
    it.match (']');
    it.match ('(');
    const auto url = it.getTextUpTo (')');
    it.skip (url.length());
    it.match (')');
    return { alt, url };
}

void MarkdownParser::parseImage()
{
    const auto [alt, url] = readImageSyntax();
    const MarkdownLink link (juce::File(), url);
    auto* e = new ImageElement (this, alt, link);
    elements.add (e);

    HyperLink h;
    h.valid = true;
    h.url = link;
    h.displayString = alt;
    e->hyperLinks.add (h);
}

void MarkdownParser::parseTableCell (bool isHeader, juce::AttributedString& text, MarkdownLink& imageLink, juce::Array<HyperLink>& links)
{
    // The previous cell's text already took the '|' that closed it: only a line's first cell
    // starts on one, and skipping a character blindly would drop an unspaced cell's first one.
    if (it.peek() == '|')
        it.advance();

    if (it.peek() == ' ')
        it.advance();

    resetCurrentBlock();

    // An image cell returns before its closing '|' is read, and leaves text and links as they
    // were. Content between the image and that '|' is read as a cell of its own.
    if (isImageLink())
    {
        imageLink = MarkdownLink (juce::File(), readImageSyntax().second);
        return;
    }

    parseInlineText();
    text = takeBlock();

    if (isHeader)
        text.setFont (styleData.getBoldFont());

    links = currentLinks;
}

void MarkdownParser::parseTable()
{
    using Cell = MarkdownTable::Cell;
    juce::Array<Cell> headerCells;
    juce::Array<int> widths;

    // Drops empty cells and numbers the rest by position. In "| ![a](b) | c |" the space and '|'
    // left after the image form an empty cell; dropping it gives c index 1, in line with its
    // column width.
    auto keep = [] (juce::Array<Cell>& line, Cell& cell) {
        if (cell.content.getText().isNotEmpty() || cell.imageLink.getType() != MarkdownLink::Invalid)
        {
            cell.index = line.size();
            line.add (cell);
        }
    };

    // Lines must close with '|': a cell's text consumes the character that ends it, and this loop
    // needs the line end still unread to stop there. The same holds for the rows below.
    while (! isLineEnd (it.peek()))
    {
        Cell cell;
        parseTableCell (true, cell.content, cell.imageLink, cell.links);
        cell.links.clear();
        keep (headerCells, cell);
    }

    // Steps over the line end; false means that nothing follows the header line.
    if (! it.advance())
        fail ("Table lines needed");

    while (! isLineEnd (it.peek()))
    {
        resetCurrentBlock();
        parseInlineText();
        const auto t = takeBlock().getText().trim();
        int code;

        if (t.contains (":"))
        {
            // Read no more digits than fit: the width is limited when laid out.
            const auto pixels = t.fromFirstOccurrenceOf (":", false, false).trim().substring (0, 10).getLargeIntValue();
            // Widths given after a ':' are offset by 100000 to tell them apart from dash counts:
            // ":64" gives 100064 and "---" gives 3. The limits keep the sum within an int.
            code = 100000 + (int) juce::jlimit<juce::int64> (-1000000000, 1000000000, pixels);
        }
        else if (t.containsOnly ("-=_ "))
            code = t.length();
        else
            fail ("Table lines illegal text: " + t);

        // The '|' that opens the line yields an empty piece with code 0, which must not take up a
        // column.
        if (code != 0)
            widths.add (code);
    }

    if (! it.advance())
        fail ("No table rows defined");

    juce::Array<juce::Array<Cell>> rows;

    while (it.peek() == '|')
    {
        juce::Array<Cell> row;

        while (! isLineEnd (it.peek()))
        {
            Cell cell;
            parseTableCell (false, cell.content, cell.imageLink, cell.links);
            keep (row, cell);
        }

        rows.add (row);
        it.advance();
    }

    // juce::Array returns 0 for an index out of range, so a cell beyond the last given width gets
    // code 0.
    for (auto& c : headerCells)
        c.widthCode = widths[c.index];

    for (auto& r : rows)
        for (auto& c : r)
            c.widthCode = widths[c.index];

    elements.add (new MarkdownTable (this, headerCells, rows));
}

void MarkdownParser::parseYamlHeader()
{
    it.skip (3);
    it.match ('\n');

    juce::StringArray lines;

    while (! it.atEnd() && ! it.restStartsWith ("---"))
    {
        std::u32string line;
        juce::juce_wchar c;

        while (it.next (c))
        {
            line += (char32_t) c;
            if (c == '\n')
                break;
        }

        const auto trimmed = fromChars (line).trim();

        // An empty line ends the header early. The closing "---" must come right after it, or the
        // matches below fail.
        if (trimmed.isEmpty())
            break;

        lines.add (trimmed);
    }

    header.items.clear();

    for (auto& line : lines)
    {
        // "key: value" opens a new item and "- value" adds to the latest one, even if that value
        // contains a ':'. The lines "keywords:", "- A" and "- B" give one item with the values A
        // and B.
        if (line.contains (":") && ! line.startsWith ("-"))
        {
            MarkdownHeader::Item item { line.upToFirstOccurrenceOf (":", false, false).trim(), {} };
            const auto value = line.fromFirstOccurrenceOf (":", false, false).trim();
            if (value.isNotEmpty())
                item.values.add (value);
            header.items.add (item);
        }
        else
        {
            // A line with neither ':' nor '-' also ends up here; its value is then empty, which
            // fails the parse.
            const auto value = line.fromFirstOccurrenceOf ("-", false, false).trim();

            if (value.isEmpty())
                fail ("Error at YAML Header parsing: no value");

            if (header.items.isEmpty())
                fail ("Error at YAML Header parsing: no item for list");

            // The reference is needed because the array's index operator returns a copy, and the
            // value would be added to that.
            header.items.getReference (header.items.size() - 1).values.add (value);
        }
    }

    it.match ('-');
    it.match ('-');
    it.match ('-');
    it.match ('\n');

    const auto title = header.getKeywords()[0];

    if (title.isNotEmpty())
    {
        juce::AttributedString t;
        // The first keyword serves as page title. At the same font size it is 7 units taller than
        // a level 1 headline.
        t.append (title, styleData.getBoldFont().withHeight (1.5f * styleData.fontSize + 21.0f), styleData.headlineColour);
        elements.add (new Headline (this, 1, header.getKeyValue ("icon"), t, true));
    }
}

//==============================================================================
juce::String MarkdownParser::escapeHtml (const juce::String& text)
{
    // '&' has to be replaced first, otherwise the '&' of the entities added for the other
    // characters would be escaped again and "<" would end as "&amp;lt;".
    return text.replace ("&", "&amp;").replace ("<", "&lt;").replace (">", "&gt;").replace ("\"", "&quot;");
}

// Content and attributes are inserted as they are, so callers escape them beforehand.
juce::String MarkdownParser::wrapInTag (const juce::String& content, const juce::String& tag, const juce::String& attributes)
{
    return "<" + tag + (attributes.isNotEmpty() ? " " + attributes : juce::String()) + ">" + content + "</" + tag + ">\n";
}

// Links are written as numbered placeholders, {LINK0}, {LINK1} and so on. The counter belongs to
// the caller, so numbering continues over several texts if the same variable is passed.
juce::String MarkdownParser::inlineHtml (const juce::AttributedString& text, int& n)
{
    const auto monospaceName = SharedFontSet::copyMonospaceFont().getTypefaceName();
    juce::String html;

    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& a = text.getAttribute (i);
        const auto t = escapeHtml (text.getText().substring (a.range.getStart(), a.range.getEnd())).replace ("\n", "<br>");

        // A run gets one tag, from the first test that fits. Underline comes first because
        // parseLink() marks links that way, so a link set in the monospace font still becomes a
        // link and not code.
        if (a.font.isUnderlined())
            html << wrapInTag (t, "a", "href=\"{LINK" + juce::String (n++) + "}\"");
        else if (a.font.isBold() || a.font.getTypefaceStyle().contains ("Bold"))
            html << wrapInTag (t, "b");
        else if (a.font.isItalic())
            html << wrapInTag (t, "i");
        else if (a.font.getTypefaceName() == monospaceName)
            html << wrapInTag (t, "code");
        else
            html << t;
    }

    return html;
}

} // namespace tovel
