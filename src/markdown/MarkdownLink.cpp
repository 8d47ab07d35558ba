/*
 * Splits a written link into url, anchor and extra string, decides what kind of target it is, and
 * turns it back into text, page content or a file. The constructor does the sorting by testing
 * prefixes and endings in a fixed order and, when the root is a folder, by looking at the disk.
 * Apart from web links, urls are kept with a leading slash, which the conversions strip again to
 * get paths relative to the root. Files found through a link are checked against the root with
 * isInside before they are handed out.
 */
#include "markdown/MarkdownLink.h"

#include "markdown/MarkdownParser.h"
#include "tools/MarkdownLinkPath.h"
#include "tools/Utf8Text.h"

#include <climits>
#include <cstdlib>

namespace tovel
{

namespace
{
// Gives every local url one form with a leading slash, so that urls can be compared as text and
// substring (1) yields the relative path.
juce::String normalise (const juce::String& text)
{
    auto s = sanitizeMarkdownLinkPath (text);
    return s.startsWith ("/") ? s : "/" + s;
}

// Maps a url to a file that may not exist. Mode 1 returns a folder as itself, other modes return
// the Readme.md in it. A path that is no file gets the extension .md: /guide/intro becomes
// guide/intro.md below the root.
juce::File findFile (const juce::File& root, const juce::String& path, int mode)
{
    const auto relative = path.startsWith ("/") ? path.substring (1) : path;
    const auto f = root.getChildFile (relative);

    if (f.isDirectory())
        return mode == 1 ? f : f.getChildFile ("Readme.md");

    if (! f.existsAsFile())
        return root.getChildFile (relative).withFileExtension (".md");

    return f;
}

// The path with its links followed: a link placed inside the folder may point anywhere. The
// part that does not exist yet is kept as written below the nearest existing folder.
juce::File resolved (const juce::File& f)
{
#if JUCE_WINDOWS
    return f;
#else
    juce::String rest;
    auto existing = f;

    // Climbs to the nearest existing folder and collects the names passed on the way: for
    // /docs/new/page.md with only /docs present, rest becomes "/new/page.md". The parent of the
    // top folder is the folder itself, which ends the loop.
    while (! existing.exists() && existing.getParentDirectory() != existing)
    {
        rest = "/" + existing.getFileName() + rest;
        existing = existing.getParentDirectory();
    }

    char buffer[PATH_MAX + 1] = {};

    // A path that cannot be resolved gives an empty file, which isInside counts as outside.
    if (::realpath (existing.getFullPathName().toRawUTF8(), buffer) == nullptr)
        return {};

    return juce::File (juce::String::fromUTF8 (buffer) + rest);
#endif
}

// A written ".." (or an absolute path the root's child resolves to) must not reach files
// outside the documentation folder: pages and downloaded caches are outside text.
bool isInside (const juce::File& f, const juce::File& base)
{
    if (f == juce::File() || base == juce::File())
        return false;

    const auto rf = resolved (f), rb = resolved (base);
    // The base folder itself counts as inside. Both sides are resolved, as a root that is reached
    // through a link would otherwise not match its own children.
    return rf != juce::File() && rb != juce::File() && (rf == rb || rf.isAChildOf (rb));
}
} // namespace

MarkdownLink::MarkdownLink (const juce::File& r, const juce::String& u)
    : root (r), originalURL (u)
{
    if (u.isEmpty())
    {
        type = Invalid;
        return;
    }

    // A bare anchor points into the current page, so it keeps no url and no file.
    if (u.startsWith ("#"))
    {
        anchor = u;
        type = SimpleAnchor;
        return;
    }

    if (u.startsWith ("http"))
    {
        // The scheme's own colon must not count as the separator, so it is split off first; the
        // next colon starts the extra string, for example an image width.
        const auto scheme = u.upToFirstOccurrenceOf (":", true, true);
        const auto rest = u.substring (scheme.length());
        url = scheme + rest.upToFirstOccurrenceOf (":", false, false);
        extraString = rest.fromFirstOccurrenceOf (":", false, false);
        type = WebContent;
        return;
    }

    // Has to come before the general split, since an icon is known by its path alone and is never
    // looked up on disk here.
    if (u.startsWith ("/images/icon_"))
    {
        url = normalise (u.upToFirstOccurrenceOf (":", false, false));
        extraString = u.fromFirstOccurrenceOf (":", false, false);
        type = Icon;
        return;
    }

    // The extra string is cut off first, then the anchor: "/guide#setup:50%" gives the url
    // "/guide", the anchor "#setup" and the extra string "50%".
    extraString = u.fromFirstOccurrenceOf (":", false, false);
    const auto path = normalise (u.upToFirstOccurrenceOf (":", false, false));
    anchor = path.contains ("#") ? path.fromFirstOccurrenceOf ("#", true, false) : juce::String();
    url = normalise (path.upToFirstOccurrenceOf ("#", false, false));

    const bool usableRoot = root.isDirectory();

    // Looks at the whole written link, while the other image types are recognised by the ending of
    // the cleaned url. Images keep their type even when no file is found.
    if (u.contains (".svg"))
    {
        type = SVGImage;
        if (usableRoot)
            file = findFile (root, url, 2);
    }
    else if (url.endsWith (".jpg") || url.endsWith (".gif") || url.endsWith (".png"))
    {
        type = Image;
        if (usableRoot)
            file = findFile (root, url, 2);
    }
    else if (usableRoot)
    {
        // Mode 1 keeps folders apart from pages. For a plain file both modes give the same result,
        // so the second lookup below finds the candidate again.
        const auto candidate = findFile (root, url, 1);

        if (! isInside (candidate, root))
            type = Rootless;
        else if (candidate.isDirectory())
        {
            file = candidate;
            type = Folder;
        }
        else if (candidate.existsAsFile())
        {
            file = findFile (root, url, 2);
            type = MarkdownFile;
        }
        else
            type = Rootless;
    }
    else
        type = Rootless;

    // The image branches set the file without a check, so it is made here for all types. The type
    // stays as it is; only the file is dropped.
    if (file != juce::File() && ! isInside (file, root))
        file = juce::File();
}

juce::String MarkdownLink::toString (int format, const juce::File& rootOverride) const
{
    switch (format)
    {
        case Everything:
            // The constructor can split this form into the same parts again, which withRoot relies
            // on.
            return url + anchor + (extraString.isNotEmpty() ? ":" + extraString : juce::String());
        case UrlFull:
            return url + anchor;
        case UrlSubPath:
            return url.contains ("/") ? url.fromLastOccurrenceOf ("/", false, false) : url;
        case UrlWithoutAnchor:
            return url;
        case UrlFileName:
            return url.contains ("/") ? url.fromLastOccurrenceOf ("/", false, false) : juce::String();
        case AnchorWithHashtag:
            return anchor;
        case AnchorWithoutHashtag:
            return anchor.substring (1);
        case FormattedLinkHtml:
        {
            // A web address has no leading slash to strip, so it must leave before the substring
            // below.
            if (type == WebContent)
                return url;

            auto t = url;
            if (type == MarkdownFile)
                t << ".html";
            else if (type == Folder)
                t << "/index.html";
            else if (type == Icon)
                t << ".png";

            // With the type MarkdownFile, "/guide/intro" and the anchor "#setup" give
            // "guide/intro.html#setup"; a folder "/guide" gives "guide/index.html".
            if (anchor.isNotEmpty() && anchor != "#")
                t << anchor;

            return t.substring (1);
        }
        case FormattedLinkMarkdown:
        case FormattedLinkMarkdownImage:
        {
            juce::String title;

            if (root.isDirectory())
            {
                // The title is the first keyword in the page's own header, so this format reads
                // and parses the file on each call. Without a usable root or a keyword, the name
                // made from the url is used.
                MarkdownParser p (toString (ContentHeader));
                p.parse();
                const auto keywords = p.getHeader().getKeywords();
                if (! keywords.isEmpty())
                    title = keywords[0];
            }

            if (title.isEmpty())
                title = getPrettyName();

            const auto text = "[" + title + "](" + toString (UrlFull) + ")";
            return format == FormattedLinkMarkdownImage ? "!" + text : text;
        }
        case FormattedLinkIcon:
            return url.fromFirstOccurrenceOf ("/images/icon_", false, false);
        case ContentFull:
        case ContentWithoutHeader:
        case ContentHeader:
        {
            const auto f = getMarkdownFile (rootOverride.isDirectory() ? rootOverride : root);
            // A page that is not well-formed UTF-8 reads as empty: the toolkit's text code would
            // read past its broken sequences.
            juce::String text;
            Utf8Text::loadFile (f, text);
            // The header marks are searched as "---\n", so Windows line ends have to be converted
            // first.
            text = text.replace ("\r\n", "\n");

            if (format == ContentFull)
                return text;

            // From "---\nkeywords: x\n---\nBody" this returns "Body", while the header format
            // returns everything up to and including the second mark.
            if (format == ContentWithoutHeader)
                return text.contains ("---\n") ? text.fromLastOccurrenceOf ("---\n", false, false) : text;

            return text.contains ("---") ? text.upToLastOccurrenceOf ("---\n", true, true) : juce::String();
        }
        default:
            return {};
    }
}

juce::File MarkdownLink::toFile (int fileType, const juce::File& rootOverride) const
{
    // The stored file was found under the link's own root, so it answers only when that same root
    // is asked for; then fileType plays no part.
    if (file.existsAsFile() && rootOverride == root)
        return file;

    // An override that is not an existing folder falls back to the link's own root.
    const auto base = rootOverride.isDirectory() ? rootOverride : root;
    juce::File result;

    switch (fileType)
    {
        case Directory:
            result = base.getChildFile (url.substring (1));
            break;
        case ImageFile:
            // Icon urls carry no extension, so it is added here; other images already have theirs.
            result = base.getChildFile ((url.startsWith ("/") ? url.substring (1) : url) + (type == Icon ? ".png" : ""));
            break;
        case ContentFile:
        {
            const auto c = findFile (base, url, 2);
            if (c.existsAsFile())
                result = c;
            else
            {
                const auto d = findFile (base, url, 1);
                // A folder stands for its Readme.md, whether or not that exists; otherwise the .md
                // path is returned even if nothing is there yet.
                result = d.isDirectory() ? d.getChildFile ("Readme.md") : c;
            }
            break;
        }
        case HtmlFile:
            // An anchor is part of the link but not of the file name.
            result = base.getChildFile (toString (FormattedLinkHtml).upToFirstOccurrenceOf ("#", false, false));
            break;
        default:
            break;
    }

    // An unknown file type leaves result empty, which also ends up here as an empty file.
    return isInside (result, base) ? result : juce::File();
}

bool MarkdownLink::fileExists (const juce::File& rootOverride) const
{
    if (type == WebContent || type == Icon)
        return false;

    return getMarkdownFile (rootOverride).existsAsFile();
}

bool MarkdownLink::isChildOf (const MarkdownLink& other) const
{
    // A comparison of text only: the disk is not asked, anchors are ignored, and a link counts as
    // a child of itself.
    return toString (UrlWithoutAnchor).startsWith (other.toString (UrlWithoutAnchor));
}

juce::String MarkdownLink::getPrettyName() const
{
    // "/guide/getting-started" becomes "Getting Started": the last part of the url, hyphens as
    // spaces, and a capital at the start and after each space.
    auto s = toString (UrlSubPath).replaceCharacter ('-', ' ');
    juce::String result;
    bool upper = true;

    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
    {
        const auto c = *p;
        result += upper ? juce::CharacterFunctions::toUpperCase (c) : c;
        upper = c == ' ';
    }

    return result;
}

MarkdownLink MarkdownLink::withRoot (const juce::File& newRoot, bool reinitialise) const
{
    if (reinitialise)
    {
        // Parsing again sets type and file for the new root. The constructor knows nothing of
        // extraData, so it is carried over by hand.
        MarkdownLink l (newRoot, toString (Everything));
        l.extraData = extraData;
        return l;
    }

    // Here only the root changes; type and file keep what was found under the old one.
    auto copy = *this;
    copy.root = newRoot;
    return copy;
}

MarkdownLink MarkdownLink::withAnchor (const juce::String& newAnchor) const
{
    auto copy = *this;
    // Stored anchors begin with a hash unless they are empty, so it is added when the caller
    // leaves it out.
    copy.anchor = (newAnchor.isEmpty() || newAnchor.startsWith ("#")) ? newAnchor : "#" + newAnchor;
    return copy;
}

void MarkdownLink::limitImageWidth (float& width) const
{
    if (extraString.isEmpty())
        return;

    float v;
    if (extraString.contains ("%"))
        v = extraString.upToFirstOccurrenceOf ("%", false, false).getFloatValue() / -100.0f;
    else if (extraString.contains ("px"))
        v = extraString.upToFirstOccurrenceOf ("px", false, false).getFloatValue();
    else
        v = extraString.getFloatValue();

    const float limit = v > 0.0f ? v : -v * width;
    // The width can only shrink: "150%" of 400 gives a limit of 600, and the width stays 400.
    width = juce::jmin (width, limit);
}

} // namespace tovel
