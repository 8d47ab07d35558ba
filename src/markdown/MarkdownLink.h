#pragma once

#include <juce_graphics/juce_graphics.h>

namespace tovel
{

/** Names a documentation page, an anchor, a folder, a web address, an icon or an image: built
    from a root folder (may be empty) and the URL text written in a page. The type numbers and
    format numbers are stored in the documentation caches and keep their values.
    [any thread] may allocate and touch the file system */
class MarkdownLink
{
public:
    enum Type
    {
        Invalid = 0,
        Rootless = 2,
        MarkdownFile = 3,
        Folder = 4,
        SimpleAnchor = 5,
        WebContent = 6,
        Icon = 7,
        Image = 8,
        SVGImage = 9
    };

    enum Format
    {
        Everything = 0,
        UrlFull,
        UrlSubPath,
        UrlWithoutAnchor,
        UrlFileName,
        AnchorWithHashtag,
        AnchorWithoutHashtag,
        FormattedLinkHtml,
        FormattedLinkMarkdown,
        FormattedLinkMarkdownImage,
        FormattedLinkIcon,
        ContentFull,
        ContentWithoutHeader,
        ContentHeader
    };

    enum FileType
    {
        HtmlFile = 0,
        ContentFile,
        Directory,
        ImageFile
    };

    MarkdownLink() = default;
    MarkdownLink (const juce::File& root, const juce::String& url);

    juce::String toString (int format, const juce::File& rootOverride = {}) const;

    /** The file a format names below the root (or the override). A result that would lie
        outside that folder (a ".." in the written path) is no file at all. */
    juce::File toFile (int fileType, const juce::File& rootOverride = {}) const;

    juce::File getMarkdownFile (const juce::File& rootOverride) const { return toFile (ContentFile, rootOverride); }
    bool fileExists (const juce::File& rootOverride) const;
    bool hasAnchor() const { return toString (AnchorWithoutHashtag).isNotEmpty(); }
    bool isChildOf (const MarkdownLink& other) const;
    juce::String getPrettyName() const;

    MarkdownLink withRoot (const juce::File& newRoot, bool reinitialise) const;
    MarkdownLink withAnchor (const juce::String& newAnchor) const;

    /** Equal when the full texts are; root, type and file take no part. */
    bool operator== (const MarkdownLink& other) const { return toString (Everything) == other.toString (Everything); }
    bool operator!= (const MarkdownLink& other) const { return ! (*this == other); }

    /** Limits an offered width by the size in the extra text ("64px", "50%", "0"). */
    void limitImageWidth (float& width) const;

    int getType() const noexcept { return type; }
    void setType (int newType) noexcept { type = newType; }
    const juce::File& getRoot() const noexcept { return root; }
    const juce::String& getOriginalURL() const noexcept { return originalURL; }
    const juce::String& getExtraString() const noexcept { return extraString; }
    void setExtraString (const juce::String& s) { extraString = s; }
    const juce::String& getExtraData() const noexcept { return extraData; }
    void setExtraData (const juce::String& s) { extraData = s; }
    const juce::File& getFile() const noexcept { return file; }

private:
    juce::File root;
    int type = Invalid;
    juce::String originalURL, url, anchor, extraString, extraData;
    juce::File file;
};

/** One clickable link inside a laid-out text. */
struct HyperLink
{
    bool valid = false;
    juce::Rectangle<float> area;
    MarkdownLink url;
    juce::String tooltip;
    juce::String displayString;
    juce::Range<int> urlRange;
};

} // namespace tovel
