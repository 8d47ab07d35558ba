/*
 * Builds the elements that close a page: an action button, and a footer with a discussion link, a
 * link to the next page and the page's metadata. The footer exists in two forms, a component on
 * screen and an HTML string, and both take their links from collectFooterLinks, which walks the
 * database's flat page list. Heights are multiples of the style's font height, and the space an
 * element reports must match the size it gives its component. Clicks that change the page are
 * posted through mfPostGotoLink, because changing the page can delete the element that was
 * clicked.
 */
#include "core/controller/TovelSettingsData.h"
#include "core/controller/UserInteraction.h"
#include "markdown/MarkdownDatabase.h"
#include "markdown/MarkdownElements.h"
#include "tools/MarkdownLinkPath.h"

namespace tovel
{

namespace
{
/** The forum a page without a discussion entry links: the holder's setting, or its default. */
juce::String getForumAddress (const MarkdownDatabaseHolder* holder)
{
    const auto& key = TovelSettings::DocAddressIds::DocumentationForum;
    return holder != nullptr ? holder->getDocumentationAddress (key) : TovelSettings::Data::getDefaultDocumentationAddress (key);
}

// The cast drops the fraction, so 18.7 gives 18. Reserved heights and component sizes both start
// from this value, which keeps them equal to the pixel.
int mfFontHeight (const MarkdownStyleData& s)
{
    return (int) s.getFont().getHeight();
}

/** Sends the parser to a link later on the message thread, unless the page is gone by then. */
void mfPostGotoLink (MarkdownParser* parser, const MarkdownLink& link)
{
    juce::WeakReference<MarkdownParser> weak (parser);
    // The link is captured by value: the caller's link may be a temporary or a member of an
    // element that no longer exists when the lambda runs.
    juce::MessageManager::callAsync ([weak, link] {
        if (auto* p = weak.get())
            p->gotoLink (link);
    });
}
} // namespace

//==============================================================================
void ActionButton::ButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    if (parser == nullptr)
        return;

    // The style is read at each paint, so a changed font or colour shows without rebuilding the
    // button.
    const auto& s = parser->getStyleData();
    g.setFont (s.getFont());
    g.setColour (s.textColour);
    g.drawText (b.getButtonText(), b.getLocalBounds(), juce::Justification::centred, true);
}

ActionButton::ActionButton (MarkdownParser* p, const juce::String& l, const juce::String& u)
    : Element (p), laf (p), label (l), url (u)
{
}

// A component must not outlive a look-and-feel it still points to, so the button lets go of laf
// before either member is destroyed.
ActionButton::~ActionButton()
{
    if (component != nullptr)
        component->setLookAndFeel (nullptr);
}

// The height does not depend on the width. createComponent uses the same sum, so change both
// together: a font height of 18 gives 38 in each.
float ActionButton::getHeightForWidth (float)
{
    return (float) (mfFontHeight (style()) + 20);
}

// The button is made on the first call and only resized afterwards. The element keeps ownership
// and the caller gets a plain pointer. The width stops at 200: a maxWidth of 600 gives 200, one of
// 150 gives 150.
juce::Component* ActionButton::createComponent (int maxWidth)
{
    if (component == nullptr)
    {
        component = std::make_unique<juce::TextButton> (label);
        component->addListener (this);
        component->setLookAndFeel (&laf);
    }

    component->setSize (juce::jmin (maxWidth, 200), mfFontHeight (style()) + 20);
    return component.get();
}

// The link is built on an empty root, so its constructor looks up no file: a plain page url comes
// out as Rootless, with just its url, anchor and extra string to go by.
void ActionButton::buttonClicked (juce::Button*)
{
    // A copy of the link and a weak page: the click may re-parse the page, which deletes this
    // element before the posted call runs.
    mfPostGotoLink (parent, MarkdownLink (juce::File(), url));
}

//==============================================================================
FooterLinks collectFooterLinks (MarkdownParser& parser)
{
    FooterLinks links;
    // Without the anchor, a reader who jumped to a heading still counts as being on the page
    // itself.
    links.currentLink = parser.lastLink.withAnchor ({});
    // Equal to currentLink means "not found yet", which the loop below tests. The two early
    // returns hand back this state, with an empty title and no discussion link.
    links.nextLink = links.currentLink;

    auto* holder = parser.getDatabaseHolder();

    if (holder == nullptr)
        return links;

    auto& db = holder->getDatabase();
    const auto& list = db.getFlatList();

    int i = 0;
    while (i < list.size() && list.getReference (i).url != links.currentLink)
        ++i;

    if (i == list.size())
        return links;

    // Index of the list entry that supplies the title, or -1 when there is no next page.
    int source = -1;

    // One page can fill several entries, one per heading, so those that differ from the current
    // page only by anchor are skipped. With /a, /a#x, /a#y, /b and the current page /a, k = 1 and
    // 2 still give /a; k = 3 gives /b and ends the loop with source 3.
    for (int k = i + 1; links.nextLink == links.currentLink; ++k)
    {
        if (k >= list.size())
        {
            // The current page is the last one. The empty link is of type Invalid, which later
            // disables the next button.
            links.nextLink = {};
            source = -1;
            break;
        }

        links.nextLink = list.getReference (k).url.withAnchor ({});
        source = k;
    }

    links.nextLink = db.getLink (links.nextLink.toString (MarkdownLink::UrlFull));
    // The title comes from the entry the loop stopped at, not from the link the database returned.
    links.nextTitle = source >= 0 ? list.getReference (source).tocString : juce::String();
    links.discussionLink = db.getDiscussionLink (links.currentLink);
    return links;
}

//==============================================================================
juce::Path ContentFooter::Content::Factory::createPath (const juce::String& id) const
{
    // drawButtonBackground calls this method on every paint, so the ids must be added without
    // piling up duplicates.
    ids.addIfNotAlreadyThere ("next");
    ids.addIfNotAlreadyThere ("discussion");

    juce::Path p;
    // The button's text serves as the id and is compared in its sanitised form. A name that
    // matches neither branch gives an empty path, and no icon is drawn.
    const auto name = sanitizeMarkdownLinkPath (id);

    // Both shapes are drawn in a unit square; the caller scales them to the icon's area.
    if (name == "next")
    {
        p.startNewSubPath (0.0f, 0.0f);
        p.lineTo (1.0f, 0.5f);
        p.lineTo (0.0f, 1.0f);
        p.closeSubPath();
    }
    else if (name == "discussion")
    {
        p.addRoundedRectangle (0.0f, 0.0f, 1.0f, 0.7f, 0.15f);
        p.startNewSubPath (0.2f, 0.7f);
        p.lineTo (0.2f, 1.0f);
        p.lineTo (0.5f, 0.7f);
        p.closeSubPath();
    }

    return p;
}

// The icon takes a square of one row height, at the left for the discussion and at the right for
// the next page. With a row of 40 the inset is 40 / 8 = 5 on each side, leaving 30 by 30.
juce::Rectangle<int> ContentFooter::Content::ButtonLookAndFeel::iconArea (const juce::Button& b) const
{
    auto area = b.getLocalBounds();
    auto square = b.getButtonText() == "Discussion" ? area.removeFromLeft (rowHeight) : area.removeFromRight (rowHeight);
    return square.reduced (square.getHeight() / 8);
}

void ContentFooter::Content::ButtonLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour&, bool over, bool down)
{
    if (over)
    {
        g.setColour (juce::Colour (0xff808080).withAlpha (0.1f));
        g.fillRect (b.getLocalBounds());
    }

    // This lies on top of the hover tint, so a button that is pressed under the mouse looks darker
    // than one merely hovered.
    if (down)
    {
        g.setColour (juce::Colour (0xff808080).withAlpha (0.1f));
        g.fillRect (b.getLocalBounds());
    }

    auto p = factory.createPath (b.getButtonText());
    const auto icon = iconArea (b).toFloat();
    p.scaleToFit (icon.getX(), icon.getY(), icon.getWidth(), icon.getHeight(), true);
    g.setColour (colour.withAlpha (b.isEnabled() ? 1.0f : 0.1f));
    g.fillPath (p);
}

void ContentFooter::Content::ButtonLookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool, bool)
{
    auto area = b.getLocalBounds();
    // The button's own text is only a key for the icon, the side and the wording; the label the
    // reader sees is composed below. Changing that text changes all three.
    const bool isDiscussion = b.getButtonText() == "Discussion";

    // Cuts off the same side that iconArea uses, so the label never runs under the icon.
    if (isDiscussion)
        area.removeFromLeft (rowHeight);
    else
        area.removeFromRight (rowHeight);

    g.setFont (font);
    g.setColour (colour.withAlpha (b.isEnabled() ? 1.0f : 0.1f));
    g.drawText (isDiscussion ? juce::String ("Read the discussion") : "Next: " + nextTitle, area.reduced (5),
                isDiscussion ? juce::Justification::centredLeft : juce::Justification::centredRight, true);
}

ContentFooter::Content::Content (ContentFooter& f, const FooterLinks& links)
    : discussionLink (links.discussionLink), nextTitle (links.nextTitle), footer (f), currentLink (links.currentLink), nextLink (links.nextLink)
{
    // Colour, font and title are copied once, when the content is built; painting uses these
    // copies rather than the parser's current style.
    const auto& s = f.parent->getStyleData();
    laf.colour = s.textColour;
    laf.font = s.getFont();
    laf.nextTitle = nextTitle;
    laf.rowHeight = f.getRowHeight();

    for (auto* b : { &discussionButton, &nextButton })
    {
        addAndMakeVisible (*b);
        b->addListener (this);
        b->setLookAndFeel (&laf);
    }

    // A link made from an empty string is Invalid, so a missing target leaves its button visible
    // but faded and disabled.
    nextButton.setEnabled (nextLink.getType() != MarkdownLink::Invalid);
    discussionButton.setEnabled (discussionLink.getType() != MarkdownLink::Invalid);
}

ContentFooter::Content::~Content()
{
    // Both buttons share laf, so both must release it before the members are destroyed.
    discussionButton.setLookAndFeel (nullptr);
    nextButton.setLookAndFeel (nullptr);
}

void ContentFooter::Content::resized()
{
    const int h = footer.getRowHeight();
    laf.rowHeight = h;
    auto area = getLocalBounds();
    auto strip = area.removeFromTop (h);
    discussionButton.setBounds (strip.removeFromLeft (getWidth() / 4));
    // The measured width covers only the title; the three extra row heights leave room for the
    // icon, the "Next: " prefix and the margins. With a row of 40 and a title 120 wide this asks
    // for 240.
    const int w = juce::roundToInt (laf.font.getStringWidthFloat (nextTitle)) + 3 * h;
    // The discussion button has already taken its quarter, so limiting the width to what is left
    // of the strip keeps the two from overlapping.
    nextButton.setBounds (strip.removeFromRight (juce::jmin (w, strip.getWidth())));
}

void ContentFooter::Content::paint (juce::Graphics& g)
{
    // From top to bottom: the button row, a gap of 10, a line of 2, a gap of 6, then the metadata
    // inset by 10. With a row of 40 the content is 160 high, so the metadata gets 160 - 40 - 18 -
    // 20 = 82.
    auto area = getLocalBounds();
    area.removeFromTop (footer.getRowHeight());
    area.removeFromTop (10);
    g.setColour (laf.colour.withAlpha (0.2f));
    g.fillRect (area.removeFromTop (2));
    area.removeFromTop (6);
    footer.metadata.draw (g, area.reduced (10).toFloat());
}

void ContentFooter::Content::buttonClicked (juce::Button* b)
{
    // Only the next page is posted, since going there can delete this footer; opening the
    // discussion leaves the page as it is.
    if (b == &nextButton)
        mfPostGotoLink (footer.parent, nextLink);
    else if (b == &discussionButton && discussionButton.isEnabled())
        UserInteraction::getCurrent().openUrl (juce::URL (discussionLink.toString (MarkdownLink::UrlFull)));
}

//==============================================================================
ContentFooter::ContentFooter (MarkdownParser* p, const juce::AttributedString& m) : Element (p), metadata (m)
{
}

ContentFooter::~ContentFooter() = default;

int ContentFooter::getRowHeight() const
{
    return 2 * mfFontHeight (style());
}

float ContentFooter::getHeightForWidth (float width)
{
    // Asking for the height also builds and sizes the component for this width. The returned
    // height repeats the four rows used in createComponent, and the two must stay equal.
    createComponent ((int) width);
    return (float) (4 * getRowHeight());
}

juce::Component* ContentFooter::createComponent (int maxWidth)
{
    // The links are collected once, at the first call; later calls only resize. A change in the
    // database shows only in a newly made element.
    if (component == nullptr)
        component = std::make_unique<Content> (*this, collectFooterLinks (*parent));

    component->setSize (maxWidth, 4 * getRowHeight());
    return component.get();
}

juce::String ContentFooter::generateHtml() const
{
    auto links = collectFooterLinks (*parent);
    // Without a discussion entry for this page, the link leads to the forum address instead.
    auto discussion = links.discussionLink.getType() != MarkdownLink::Invalid
                          ? links.discussionLink.toString (MarkdownLink::FormattedLinkHtml)
                          : getForumAddress (parent->getDatabaseHolder());

    const auto& header = parent->getHeader();
    auto left = MarkdownParser::wrapInTag (MarkdownParser::wrapInTag ("Join Discussion", "a", "href=\"" + MarkdownParser::escapeHtml (discussion) + "\""), "span",
                                           "class=\"content-footer-left\"") +
                "\n";
    auto right = MarkdownParser::wrapInTag ("Next: " + MarkdownParser::wrapInTag (MarkdownParser::escapeHtml (links.nextTitle), "a", "href=\"" + MarkdownParser::escapeHtml (links.nextLink.toString (MarkdownLink::FormattedLinkHtml)) + "\""),
                                            "span", "class=\"content-footer-right\"") +
                 "\n";
    // Header values are page text, so they are escaped before they enter the markup; the line
    // breaks are added afterwards so that they stay tags.
    auto meta = MarkdownParser::wrapInTag (MarkdownParser::escapeHtml (header.getKeyValue ("author")) + "<br>" + MarkdownParser::escapeHtml (header.getKeyValue ("modified")) + "<br>", "p",
                                           "class=\"content-footer-metadata\"");

    return MarkdownParser::wrapInTag (left + right + meta, "div", "class=\"content-footer\"");
}

} // namespace tovel
