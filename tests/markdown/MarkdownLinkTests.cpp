/*
 * Pins down how a written link is read: the text is split into a normalised path, an anchor and an
 * extra part behind a colon, and the type follows from that text and, when a root folder is given,
 * from what exists below it. Tests with an empty root exercise the text rules alone, while the
 * others build a small tree on disk first. One test tries to leave the root by many spellings and
 * by symbolic links, and expects no file outside it to be named or read.
 */
#include "markdown/MarkdownLink.h"

#include <gtest/gtest.h>

using namespace tovel;

namespace
{
// Makes base/docs, where docs serves as the root and base leaves room beside it for files that
// links must not reach. Since folder is initialised from base, base has to be declared first. The
// destructor deletes base and so removes both the root and its neighbours.
struct TempRoot
{
    TempRoot() { folder.createDirectory(); }
    ~TempRoot() { folder.getParentDirectory().deleteRecursively(); }

    // A name of its own: test processes run side by side, and two that picked the same free name
    // would delete each other's folder.
    juce::File base = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("velmora_links_" + juce::Uuid().toString());
    juce::File folder = base.getChildFile ("docs");
};
} // namespace

TEST (MarkdownLink, ClassifiesAndNormalisesWrittenUrls)
{
    const MarkdownLink empty (juce::File(), "");
    EXPECT_EQ (empty.getType(), MarkdownLink::Invalid);

    const MarkdownLink anchor (juce::File(), "#install");
    EXPECT_EQ (anchor.getType(), MarkdownLink::SimpleAnchor);
    EXPECT_EQ (anchor.toString (MarkdownLink::UrlWithoutAnchor), "");
    EXPECT_EQ (anchor.toString (MarkdownLink::AnchorWithHashtag), "#install");

    const MarkdownLink icon (juce::File(), "/images/icon_warning:64px");
    EXPECT_EQ (icon.getType(), MarkdownLink::Icon);
    EXPECT_EQ (icon.toString (MarkdownLink::UrlWithoutAnchor), "/images/icon_warning");
    EXPECT_EQ (icon.getExtraString(), "64px");
    EXPECT_EQ (icon.toString (MarkdownLink::FormattedLinkIcon), "warning");
    EXPECT_EQ (icon.toString (MarkdownLink::FormattedLinkHtml), "images/icon_warning.png");

    // Leading numbers and the .md ending are dropped, capitals lowered and spaces turned into
    // hyphens, so "03 Getting Started" becomes "getting-started". The anchor is lowered too. With
    // no root to look in, the type stays Rootless.
    const MarkdownLink page (juce::File(), "03 Getting Started/01 First Steps.md#Setup");
    EXPECT_EQ (page.toString (MarkdownLink::UrlWithoutAnchor), "/getting-started/first-steps");
    EXPECT_EQ (page.toString (MarkdownLink::AnchorWithHashtag), "#setup");
    EXPECT_EQ (page.getType(), MarkdownLink::Rootless);

    for (auto written : { "picture.PNG", "picture.Png" })
    {
        const MarkdownLink image (juce::File(), written);
        EXPECT_EQ (image.getType(), MarkdownLink::Image) << written;
        EXPECT_EQ (image.toString (MarkdownLink::UrlWithoutAnchor), "/picture.png") << written;
    }

    EXPECT_NE (MarkdownLink (juce::File(), "picture.SVG").getType(), MarkdownLink::SVGImage);
    EXPECT_EQ (MarkdownLink (juce::File(), "a.svg/b").getType(), MarkdownLink::SVGImage);

    // The colon of the scheme does not count, but the next one starts the extra text, even for a
    // port. Only the Everything form joins both halves again.
    const MarkdownLink web (juce::File(), "http://host:8080/x");
    EXPECT_EQ (web.getType(), MarkdownLink::WebContent);
    EXPECT_EQ (web.toString (MarkdownLink::UrlWithoutAnchor), "http://host");
    EXPECT_EQ (web.getExtraString(), "8080/x");
    EXPECT_EQ (web.toString (MarkdownLink::Everything), "http://host:8080/x");
}

TEST (MarkdownLink, ResolvesFoldersAndPagesBelowItsRoot)
{
    TempRoot t;
    const auto root = t.folder;
    root.getChildFile ("getting-started/Readme.md").create();
    root.getChildFile ("getting-started/first-steps.md").create();
    root.getChildFile ("no-readme").createDirectory();

    const MarkdownLink folder (root, "getting-started");
    EXPECT_EQ (folder.getType(), MarkdownLink::Folder);
    EXPECT_EQ (folder.getFile(), root.getChildFile ("getting-started"));
    EXPECT_EQ (folder.toString (MarkdownLink::FormattedLinkHtml), "getting-started/index.html");
    EXPECT_TRUE (folder.fileExists (root));

    const MarkdownLink page (root, "01 Getting Started/02 First Steps.md");
    EXPECT_EQ (page.getType(), MarkdownLink::MarkdownFile);
    EXPECT_EQ (page.getFile(), root.getChildFile ("getting-started/first-steps.md"));
    EXPECT_EQ (page.toString (MarkdownLink::FormattedLinkHtml), "getting-started/first-steps.html");

    EXPECT_EQ (MarkdownLink (root, "missing").getType(), MarkdownLink::Rootless);

    const MarkdownLink rootless (juce::File(), "getting-started");
    EXPECT_EQ (rootless.getType(), MarkdownLink::Rootless);
    EXPECT_EQ (rootless.getFile(), juce::File());
    EXPECT_FALSE (rootless.fileExists ({}));

    // The readme's path is given whether or not the file is there. A folder without one therefore
    // has a markdown file name, yet does not count as existing.
    const MarkdownLink bare (root, "no-readme");
    EXPECT_EQ (bare.getMarkdownFile (root), root.getChildFile ("no-readme/Readme.md"));
    EXPECT_FALSE (bare.fileExists (root));

    const MarkdownLink icon (root, "/images/icon_warning:64px");
    EXPECT_EQ (icon.toFile (MarkdownLink::ImageFile), root.getChildFile ("images/icon_warning.png"));

    // Equality looks at the written form only.
    EXPECT_EQ (MarkdownLink (root, "getting-started"), rootless);
    EXPECT_EQ (MarkdownLink (juce::File(), "a").withAnchor ("b").toString (MarkdownLink::UrlFull), "/a#b");
    EXPECT_EQ (MarkdownLink (juce::File(), "a#x").withAnchor ("").toString (MarkdownLink::UrlFull), "/a");
}

TEST (MarkdownLink, NeverNamesAFileOutsideItsRoot)
{
    TempRoot t;
    const auto root = t.folder;
    const auto secret = t.base.getChildFile ("secret.md");
    secret.replaceWithText ("outside");
    t.base.getChildFile ("outside").createDirectory();

    // Links placed inside the folder may point outside it.
    const bool linked = t.base.createSymbolicLink (root.getChildFile ("escape"), true) && secret.createSymbolicLink (root.getChildFile ("leak.md"), true);
    EXPECT_TRUE (linked);

    // The list mixes parent steps, percent codes, backslashes, a home sign and the two symbolic
    // links. "leak" and "escape" contain no parent step at all, so looking at the text alone would
    // not stop them.
    for (auto written : { "../secret", "../secret.md", "/../secret", "../outside", "a/../../secret", "escape/secret", "escape/outside", "leak", "escape", "%2e%2e/secret", "..\\secret", "~/secret" })
    {
        const MarkdownLink link (root, written);
        EXPECT_NE (link.getType(), MarkdownLink::MarkdownFile) << written;
        EXPECT_NE (link.getType(), MarkdownLink::Folder) << written;

        for (int type : { MarkdownLink::HtmlFile, MarkdownLink::ContentFile, MarkdownLink::Directory, MarkdownLink::ImageFile })
        {
            const auto f = link.toFile (type, root);
            EXPECT_TRUE (f == juce::File() || f.isAChildOf (root)) << written << " " << type << " " << f.getFullPathName();
            // The check above compares paths only, and a symbolic link below the root passes it.
            // Reading the content, and looking for secret.md inside the result, catches a link
            // that leads outside.
            EXPECT_FALSE (f.existsAsFile() && f.loadFileAsString() == "outside") << written << " " << type;
            EXPECT_FALSE (f.getChildFile ("secret.md").existsAsFile()) << written << " " << type;
        }

        EXPECT_FALSE (link.fileExists (root)) << written;
        EXPECT_EQ (link.toString (MarkdownLink::ContentFull), "") << written;
    }

    // Three parent steps undo icon_x, images and then the root itself, so the path would end
    // beside the root. An icon link gets an empty file in that case.
    const MarkdownLink icon (root, "/images/icon_x/../../../secret");
    EXPECT_EQ (icon.toFile (MarkdownLink::ImageFile), juce::File());
}

TEST (MarkdownLink, LimitsImageWidthsByItsExtraText)
{
    // Each case starts from 600: 50% gives 300, 64px gives 64, and 900px is held at 600 because
    // the extra text can only narrow a picture.
    const std::pair<const char*, float> cases[] = { { "a.png:50%", 300.0f }, { "a.png:64px", 64.0f }, { "a.png:0", 0.0f }, { "a.png:900px", 600.0f }, { "a.png", 600.0f } };

    for (auto& [written, expected] : cases)
    {
        float w = 600.0f;
        MarkdownLink (juce::File(), written).limitImageWidth (w);
        EXPECT_FLOAT_EQ (w, expected) << written;
    }
}
