/*
 * Checks the page footer, the action button and inline links against a small database of two
 * pages, alpha and beta. FooterFixture writes the files and builds the database; RecordingPage
 * then parses a text as if it were one of those pages and notes each navigation instead of
 * following it. Button clicks are posted as messages, so the tests pump the message loop before
 * they look at the result. Several tests parse again or delete the page while a click is still on
 * its way.
 */
#include "DocumentationFixture.h"
#include "markdown/MarkdownElements.h"
#include "support/MessageThread.h"
#include "support/ScriptedUserInteraction.h"

#include <gtest/gtest.h>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Alpha has an author, a date and a heading below its title. Beta has two headings and no page
// after it. The headings add anchors to the database, which the search for the next page has to
// step over.
juce::StringPairArray footerFiles()
{
    juce::StringPairArray f;
    f.set ("alpha.md", "---\nkeywords: Alpha\nauthor: Ann\nmodified: 2026-01-02\n---\n# Alpha\n\n## Part\n\nText.\n");
    f.set ("beta.md", "---\nkeywords: Beta\n---\nBeta text.\n\n## One\n\n## Two\n");
    return f;
}

/** A page of the database whose navigations are recorded instead of followed. */
struct RecordingPage : public MarkdownParser
{
    // The order matters: the holder, the footer flag and the page's own link must be set before
    // parse, since the footer is created there and looks up its neighbours from them.
    RecordingPage (MarkdownDatabaseHolder& h, const juce::String& page, const juce::String& text) : MarkdownParser (text)
    {
        setDatabaseHolder (&h);
        setCreateFooter (true);
        // Sets the current address directly, without a navigation, so nothing is recorded and the
        // given text is kept.
        lastLink = MarkdownLink (juce::File(), page);
        parse();
    }

    bool gotoLink (const MarkdownLink& l) override
    {
        // Returning true reports the link as handled, and the page keeps its elements.
        visited.add (l.toString (MarkdownLink::UrlFull));
        return true;
    }

    // Returns the first element of the wanted type, or null if there is none. The pointer dies
    // with the next parse.
    template <class T>
    T* find() const
    {
        for (auto* e : getElements())
            if (auto* t = dynamic_cast<T*> (e))
                return t;
        return nullptr;
    }

    juce::StringArray visited;
};

struct FooterFixture
{
    // The folder is declared before the holder, which takes its paths, so it is built first and
    // destroyed last. The database is ready once the constructor returns.
    FooterFixture() : docs (footerFiles()), holder (docs.root, docs.cache) { holder.rebuildDatabase(); }

    DocFolder docs;
    FolderHolder holder;
};
} // namespace

TEST (ContentFooter, NextAndDiscussionFollowTheDatabase)
{
    FooterFixture f;

    struct Case
    {
        // An empty nextTitle or nextUrl means that the footer has nothing to show there. Such a
        // title can go with an enabled button, as the unknown page shows.
        const char* page;
        bool nextEnabled;
        const char* nextTitle;
        const char* nextUrl;
    };

    // Anchors of the current page are passed over; past the last page there is no next one;
    // a page the database does not know leads to itself.
    for (const auto& c : { Case { "/alpha", true, "Beta", "/beta" }, Case { "/beta", false, "", "" }, Case { "/unknown", true, "", "/unknown" } })
    {
        RecordingPage page (f.holder, c.page, "Text.");
        auto* footer = page.find<ContentFooter>();
        ASSERT_NE (footer, nullptr);

        auto* content = dynamic_cast<ContentFooter::Content*> (footer->createComponent (600));
        ASSERT_NE (content, nullptr);
        EXPECT_EQ (content->nextButton.isEnabled(), c.nextEnabled) << c.page;
        EXPECT_EQ (content->nextTitle, c.nextTitle) << c.page;
        EXPECT_EQ (content->nextLink.toString (MarkdownLink::UrlFull), c.nextUrl) << c.page;
        // No discussion entry has been added, so the button stays disabled for all three pages.
        EXPECT_FALSE (content->discussionButton.isEnabled()) << c.page;
    }
}

TEST (ContentFooter, HtmlLinksTheForumWithoutADiscussionEntry)
{
    FooterFixture f;
    DocAddressSettings settings;
    settings.set (TovelSettings::DocAddressIds::DocumentationForum, "https://forum.test/velmora/");
    // The holder is given a pointer to a local variable. The settings are destroyed before the
    // fixture, which is why the pointer is cleared at the end of the test.
    f.holder.setSettingsData (&settings.data);

    {
        // Author and date come from the text passed here, not from alpha.md. The second page below
        // has the same address but no header, and its metadata stays empty.
        RecordingPage page (f.holder, "/alpha", "---\nauthor: Ann\nmodified: 2026-01-02\n---\nText.");
        const auto html = page.find<ContentFooter>()->generateHtml();
        EXPECT_TRUE (html.startsWith ("<div class=\"content-footer\">")) << html;
        EXPECT_TRUE (html.contains ("<a href=\"https://forum.test/velmora/\">Join Discussion</a>")) << html;
        EXPECT_TRUE (html.contains ("Next: <a href=\"beta.html\">Beta</a>")) << html;
        EXPECT_TRUE (html.contains ("<p class=\"content-footer-metadata\">Ann<br>2026-01-02<br></p>")) << html;
    }

    // The entry goes straight into the built database. The page made after it picks the entry up
    // without a rebuild.
    f.holder.getDatabase().discussionLinks.add ({ MarkdownLink (juce::File(), "/alpha"), MarkdownLink (juce::File(), "https://forum.test/t/alpha") });
    RecordingPage page (f.holder, "/alpha", "Text.");
    auto* content = dynamic_cast<ContentFooter::Content*> (page.find<ContentFooter>()->createComponent (600));
    EXPECT_TRUE (content->discussionButton.isEnabled());
    {
        ScriptedUserInteraction user;
        content->discussionButton.triggerClick();
        // The click is handled later by the message loop, so the test waits until the address has
        // been recorded.
        ASSERT_TRUE (pumpUntil ([&] { return user.openedUrls.size() == 1; }));
        EXPECT_EQ (user.openedUrls[0], "https://forum.test/t/alpha");
    }
    EXPECT_TRUE (page.find<ContentFooter>()->generateHtml().contains ("href=\"https://forum.test/t/alpha\"")) << "empty author and date still end in <br>";
    EXPECT_TRUE (page.find<ContentFooter>()->generateHtml().contains ("<br><br></p>"));
    f.holder.setSettingsData (nullptr);
}

TEST (ContentFooter, SizesFollowTheFont)
{
    FooterFixture f;
    RecordingPage page (f.holder, "/alpha", "$[Go there](/beta)\n\nText.");
    auto* button = page.find<ActionButton>();
    auto* footer = page.find<ContentFooter>();
    ASSERT_NE (button, nullptr);
    // The sizes below hold for this font size: the footer's 144 is 8 x 18 and its button height of
    // 36 is 2 x 18.
    ASSERT_EQ (page.getStyleData().fontSize, 18.0f);

    EXPECT_EQ (button->getHeightForWidth (600.0f), 38.0f);
    // The button is at most 200 wide. On a page of 150 it shrinks to the page width.
    EXPECT_EQ (button->createComponent (600)->getBounds(), juce::Rectangle<int> (0, 0, 200, 38));
    EXPECT_EQ (button->createComponent (150)->getWidth(), 150);
    EXPECT_EQ (button->getTopMargin(), 20);
    EXPECT_EQ (button->generateHtml(), "");
    EXPECT_EQ (button->getTextToCopy(), "Go there");

    EXPECT_EQ (footer->getHeightForWidth (600.0f), 144.0f);
    // The component can be reached here after the height call alone, without createComponent.
    EXPECT_EQ (footer->component->getHeight(), 144);
    EXPECT_EQ (footer->component->discussionButton.getBounds(), juce::Rectangle<int> (0, 0, 150, 36));
    EXPECT_EQ (footer->component->nextButton.getRight(), 600);
}

// The click's navigation runs after the page may have been parsed again, which deletes the
// button: it must carry a copy of the link and a weak page.
TEST (ActionButton, NavigationSurvivesAReparseAndADeletedPage)
{
    FooterFixture f;
    auto page = std::make_unique<RecordingPage> (f.holder, "/alpha", "$[Go there](/beta)");
    auto* button = dynamic_cast<juce::Button*> (page->find<ActionButton>()->createComponent (300));
    ASSERT_NE (button, nullptr);

    // Both messages are posted before either runs, and they run in order: first the click, which
    // posts its navigation, then the new parse, which deletes the button. The navigation comes
    // last.
    button->triggerClick();
    juce::MessageManager::callAsync ([&page] { page->setTextAndParse ("Replaced."); });
    ASSERT_TRUE (pumpUntil ([&] { return page->visited.size() == 1; }));
    EXPECT_EQ (page->visited[0], "/beta");

    page->setTextAndParse ("$[Again](/alpha)");
    dynamic_cast<juce::Button*> (page->find<ActionButton>()->createComponent (300))->triggerClick();
    // Same order as above, but now the whole page is gone when the navigation runs.
    juce::MessageManager::callAsync ([&page] { page.reset(); });
    // There is no result to wait for, so the loop runs for a fixed time to give the navigation its
    // turn.
    pumpFor (100);
    EXPECT_EQ (page, nullptr) << "the posted call found no page and did nothing";
}

TEST (ContentFooter, NextClickOutlivesThePage)
{
    FooterFixture f;
    auto page = std::make_unique<RecordingPage> (f.holder, "/alpha", "Text.");
    auto* content = dynamic_cast<ContentFooter::Content*> (page->find<ContentFooter>()->createComponent (600));
    // Alpha's next page is beta, so one recorded visit to it is expected.
    content->nextButton.triggerClick();
    ASSERT_TRUE (pumpUntil ([&] { return page->visited.size() == 1; }));
    EXPECT_EQ (page->visited[0], "/beta");

    // The component is fetched again, so that the second click does not rely on the earlier
    // pointer.
    content = dynamic_cast<ContentFooter::Content*> (page->find<ContentFooter>()->createComponent (600));
    content->nextButton.triggerClick();
    juce::MessageManager::callAsync ([&page] { page.reset(); });
    pumpFor (100);
    EXPECT_EQ (page, nullptr);
}

TEST (MarkdownParser, InlineLinksTakeTheHoldersRoot)
{
    FooterFixture f;
    RecordingPage page (f.holder, "/alpha", "See [beta](/beta).");
    // The paragraph is the first element, since the footer is not in front of the text.
    auto* text = page.getElements().getFirst();
    ASSERT_EQ (text->hyperLinks.size(), 1);
    // The link is written as a bare path. It must come out with the database's folder as its root,
    // and as beta.md exists there, it is recognised as a markdown file.
    EXPECT_EQ (text->hyperLinks[0].url.getRoot(), f.docs.root);
    EXPECT_EQ (text->hyperLinks[0].url.getType(), MarkdownLink::MarkdownFile);
}
