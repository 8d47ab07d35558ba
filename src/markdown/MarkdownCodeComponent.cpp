/*
 * Shows a page's code block in a read-only editor, or as a picture for a floating tile (syntax 5).
 * create() is the way in: it constructs the right kind, sets up the editor and then adds the
 * children, an order that matters because each step uses the one before. The page asks for the
 * preferred height, and resized() places the editor and, on a long block, the overlay and button.
 * Expanding changes that height, so the renderer is told to lay out again. The same document text
 * also supplies the HTML.
 */
#include "markdown/MarkdownCodeComponent.h"

#include "markdown/MarkdownElements.h"
#include "markdown/MarkdownRenderer.h"
#include "tools/SafeJson.h"
#include "ui/widgets/JavascriptTokeniser.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

// Picks the tokeniser and fills the document. The editor is left to initialiseEditor(), which is
// virtual and would not reach an override from a constructor.
MarkdownCodeComponentBase::MarkdownCodeComponentBase (int s, const juce::String& code, MarkdownParser* p, float size)
    : syntax (s), fontSize (size), parent (p)
{
    if (syntax == 1)
        tokeniser = std::make_unique<juce::CPlusPlusCodeTokeniser>();
    else if (syntax == 6)
        tokeniser = std::make_unique<juce::XmlTokeniser>();
    else if (syntax == 7)
        tokeniser = std::make_unique<MarkdownParser::SnippetTokeniser>();
    else if (syntax >= 1 && syntax <= 8)
        tokeniser = std::make_unique<JavascriptTokeniser>();

    doc.replaceAllContent (code);
}

// Detaches the button from laf before the members are destroyed. The button is null when
// finishCreation() has not run.
MarkdownCodeComponentBase::~MarkdownCodeComponentBase()
{
    if (expandButton != nullptr)
        expandButton->setLookAndFeel (nullptr);
}

std::unique_ptr<MarkdownCodeComponentBase> MarkdownCodeComponentBase::create (int syntax, const juce::String& code, MarkdownParser* parent,
                                                                              float fontSize, bool useSnapshot)
{
    std::unique_ptr<MarkdownCodeComponentBase> c;

    if (useSnapshot)
    {
        auto s = std::make_unique<SnapshotMarkdownCodeComponent> (syntax, code, parent, fontSize);

        // The link is taken from the code up front, so addImageLinks() and getPreferredHeight()
        // can use it without parsing again.
        if (syntax == 5)
            s->imageLink = getFloatingTileLink (code);

        c = std::move (s);
    }
    else
        c = std::make_unique<MarkdownCodeComponentBase> (syntax, code, parent, fontSize);

    c->initialiseEditor();
    c->finishCreation();
    return c;
}

MarkdownLink MarkdownCodeComponentBase::getFloatingTileLink (const juce::String& code)
{
    // The code is the page's text: nesting too deep to parse safely reads as no type.
    const auto json = SafeJson::parse (code);
    // A "Type" of "Keyboard" gives "/images/floating-tile_Keyboard.png". Code that does not parse,
    // or has no "Type", gives "/images/floating-tile_.png". The full code travels along as the
    // link's extra data.
    const auto type = json.getProperty ("Type", "").toString();
    MarkdownLink link (juce::File(), "/images/floating-tile_" + type + ".png");
    link.setExtraData (code);
    return link;
}

void MarkdownCodeComponentBase::initialiseEditor()
{
    // The editor keeps references to the document and the tokeniser, so both are declared before
    // it in the class and outlive it.
    editor = std::make_unique<juce::CodeEditorComponent> (doc, tokeniser.get());

    if (syntax == 1)
    {
        juce::CodeEditorComponent::ColourScheme scheme;
        // A token type is an index into the scheme, so these entries must stay in the C++
        // tokeniser's order: Error is 0, Comment 1, Keyword 2.
        const std::pair<const char*, juce::uint32> types[] = { { "Error", 0xffbb3333 }, { "Comment", 0xff77cc77 }, { "Keyword", 0xffbbbbff }, { "Operator", 0xffcccccc }, { "Identifier", 0xffddddff }, { "Integer", 0xffddaadd }, { "Float", 0xffeeaa00 }, { "String", 0xffddaaaa }, { "Bracket", 0xffffffff }, { "Punctuation", 0xffcccccc }, { "Preprocessor Text", 0xffcc7777 } };
        for (auto& [name, colour] : types)
            scheme.set (name, juce::Colour (colour));

        editor->setColourScheme (scheme);
    }

    editor->setColour (juce::CodeEditorComponent::backgroundColourId, juce::Colour (0xff262626));
    editor->setColour (juce::CodeEditorComponent::defaultTextColourId, juce::Colour (0xffcccccc));
    editor->setColour (juce::CodeEditorComponent::lineNumberTextId, juce::Colour (0xffcccccc));
    editor->setColour (juce::CodeEditorComponent::lineNumberBackgroundId, juce::Colour (0xff363636));
    editor->setColour (juce::CodeEditorComponent::highlightColourId, juce::Colour (0xff666666));
    editor->setColour (juce::CaretComponent::caretColourId, juce::Colour (0xffdddddd));
    editor->setColour (juce::ScrollBar::thumbColourId, juce::Colour (0x3dffffff));
    editor->setFont (SharedFontSet::copyMonospaceFont().withHeight (fontSize));
    editor->setReadOnly (true);
}

// The order of adding is the stacking order: the overlay covers the editor, and the button lies
// above the overlay where it can be clicked.
void MarkdownCodeComponentBase::finishCreation()
{
    addAndMakeVisible (*editor);
    addAndMakeVisible (overlay);
    expandButton = std::make_unique<juce::TextButton> ("Expand this code");
    addAndMakeVisible (*expandButton);
    expandButton->setLookAndFeel (&laf);
    expandButton->addListener (this);
}

// A block of 20 lines is shown in full, one of 21 starts collapsed.
bool MarkdownCodeComponentBase::isCollapsed() const
{
    return ! expanded && doc.getNumLines() > collapseLineLimit;
}

int MarkdownCodeComponentBase::getPreferredHeight()
{
    const int lineHeight = editor->getLineHeight();
    // Needs the editor for its line height. With 21 lines of 20 pixels, a collapsed block is 40
    // pixels high and an expanded one (21 + 2) * 20 = 460.
    return isCollapsed() ? 2 * lineHeight : lineHeight * (doc.getNumLines() + 2);
}

void MarkdownCodeComponentBase::resized()
{
    editor->setBounds (getLocalBounds());
    // Goes back to the top before the first character is measured below.
    editor->scrollToLine (0);

    const bool collapsed = isCollapsed();
    overlay.setVisible (collapsed);
    expandButton->setVisible (collapsed);

    if (collapsed)
    {
        // The first character starts right of the gutter.
        const auto gutter = editor->getCharacterBounds (juce::CodeDocument::Position (doc, 0)).getX();
        // The limit keeps the trim within the component when it is narrower than the gutter.
        const auto area = getLocalBounds().withTrimmedLeft (juce::jlimit (0, getWidth(), gutter));
        overlay.setBounds (area);
        expandButton->setBounds (area.withSizeKeepingCentre (130, editor->getLineHeight()));
    }
}

void MarkdownCodeComponentBase::buttonClicked (juce::Button* b)
{
    if (b != expandButton.get())
        return;

    // Set before the layout call, because isCollapsed() and the preferred height depend on it.
    // Nothing here sets it back, so a block stays expanded.
    expanded = true;

    if (auto* r = dynamic_cast<MarkdownRenderer*> (parent))
        r->updateHeight();
    else
        resized();
}

juce::String MarkdownCodeComponentBase::getHtml() const
{
    // Code is text: "std::vector<float>" must not become a tag.
    return "<pre><code class=\"" + CodeBlock::getHtmlClass (syntax) + " line-numbers\">" + MarkdownParser::escapeHtml (doc.getAllContent()) + "</code></pre>\n";
}

//==============================================================================
// Only a floating tile is shown as its picture: a code block of any other language shows its
// code like the plain kind, or every page's code would be an empty 50 pixel strip.
void SnapshotMarkdownCodeComponent::resized()
{
    MarkdownCodeComponentBase::resized();

    if (syntax == 5)
        editor->setVisible (false);
}

// Reports the picture a tile needs; code in other languages adds nothing.
void SnapshotMarkdownCodeComponent::addImageLinks (juce::Array<MarkdownLink>& list)
{
    if (syntax == 5)
        list.add (imageLink);
}

int SnapshotMarkdownCodeComponent::getPreferredHeight()
{
    if (syntax != 5)
        return MarkdownCodeComponentBase::getPreferredHeight();

    // Fetched on the first call and kept. While no valid picture has been found, each later call
    // asks again.
    if (! snapshot.isValid() && parent != nullptr)
        snapshot = parent->getImage (imageLink, 800.0f);

    // An invalid image has height 0, so a tile without its picture takes 50 pixels; one of 300
    // pixels takes 300.
    return juce::jmax (50, snapshot.getHeight());
}

juce::String SnapshotMarkdownCodeComponent::getHtml() const
{
    // CodeBlock works through the parent parser, so a tile without one is written as plain code.
    if (syntax != 5 || parent == nullptr)
        return MarkdownCodeComponentBase::getHtml();

    return CodeBlock (parent, {}, syntax).generateHtml();
}

//==============================================================================
int MarkdownParser::SnippetTokeniser::readNextToken (juce::CodeDocument::Iterator& source)
{
    if (source.peekNextChar() == '{')
    {
        source.skip();
        // The return values index the colour scheme below: 1 is "content", 0 is "normal".
        return 1;
    }

    // A token must take a character: the editor's tokenising loops wait for the position to move.
    source.skip();
    return 0;
}

juce::CodeEditorComponent::ColourScheme MarkdownParser::SnippetTokeniser::getDefaultColourScheme()
{
    juce::CodeEditorComponent::ColourScheme s;
    // The order has to match readNextToken(): the first entry is type 0, the second type 1.
    s.set ("normal", juce::Colour (0xffaaaaaa));
    s.set ("content", juce::Colour (0xff555555));
    return s;
}

} // namespace tovel
