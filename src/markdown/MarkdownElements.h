#pragma once

#include "markdown/MarkdownParser.h"

namespace tovel
{

/** A paragraph. */
class TextBlock : public MarkdownParser::Element
{
public:
    TextBlock (MarkdownParser* parent, const juce::AttributedString& text);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    void searchInContent (const juce::String& text) override { Element::searchInContent (content, text); }
    juce::String getTextToCopy() const override { return content.getText(); }
    juce::String generateHtml() const override;

    juce::AttributedString content;
    MarkdownLayout layout;
    float padding = 5.0f;

private:
    float cachedWidth = -1.0f, cachedHeight = -1.0f;
};

/** A headline of level 1 to 4, with an optional icon in front of it. */
class Headline : public MarkdownParser::Element
{
public:
    Headline (MarkdownParser* parent, int level, const juce::String& iconURL, const juce::AttributedString& text, bool isFirst);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    int getTopMargin() const override;
    void searchInContent (const juce::String& text) override { Element::searchInContent (content, text); }
    void addImageLinks (juce::Array<MarkdownLink>& list) override;
    juce::String getTextToCopy() const override { return content.getText(); }
    juce::String generateHtml() const override;

    juce::String anchorURL;
    juce::AttributedString content;
    MarkdownLayout layout;
    int level = 1;
    bool isFirst = false;
    MarkdownLink imageURL;
    juce::Image icon;
    float anchorY = 0.0f;
};

/** A quoted line on a tinted background with a bar on its left. */
class Comment : public MarkdownParser::Element
{
public:
    Comment (MarkdownParser* parent, const juce::AttributedString& text);

    void draw (juce::Graphics& g, juce::Rectangle<float> area) override;
    float getHeightForWidth (float width) override;
    int getTopMargin() const override { return (int) margin(); }
    void searchInContent (const juce::String& text) override;
    juce::String getTextToCopy() const override { return content.getText(); }
    juce::String generateHtml() const override;

    MarkdownLayout layout;
    juce::AttributedString content;

private:
    float margin() const { return style().fontSize / 17.0f * marginFactor; }

    float marginFactor = 12.0f;
    float cachedWidth = -1.0f, cachedHeight = -1.0f;
};

// Least form until the documentation elements are built: the parsed data of the other blocks,
// kept so a page parses whole; they draw nothing yet.
class LeastFormElement : public MarkdownParser::Element
{
public:
    LeastFormElement (MarkdownParser* p, const juce::String& plainText) : Element (p), text (plainText) {}

    void draw (juce::Graphics&, juce::Rectangle<float>) override {}
    float getHeightForWidth (float) override { return 0.0f; }
    juce::String getTextToCopy() const override { return text; }
    juce::String generateHtml() const override { return {}; }

    juce::String text;
};

// Least form until the documentation elements are built.
class BulletPointList : public LeastFormElement
{
public:
    BulletPointList (MarkdownParser* p, const juce::Array<juce::AttributedString>& items, const juce::Array<juce::Array<HyperLink>>& links);
    juce::Array<juce::AttributedString> items;
};

// Least form until the documentation elements are built.
class EnumerationList : public BulletPointList
{
public:
    using BulletPointList::BulletPointList;
};

// Least form until the documentation elements are built.
class CodeBlock : public LeastFormElement
{
public:
    CodeBlock (MarkdownParser* p, const juce::String& c, int lang) : LeastFormElement (p, c), code (c), language (lang) {}
    juce::String code;
    int language = 0;
};

// Least form until the documentation elements are built.
class ImageElement : public LeastFormElement
{
public:
    ImageElement (MarkdownParser* p, const juce::String& alt, const MarkdownLink& link);
    MarkdownLink imageURL;
};

// Least form until the documentation elements are built.
class MarkdownTable : public LeastFormElement
{
public:
    struct Cell
    {
        juce::AttributedString content;
        MarkdownLink imageLink;
        juce::Array<HyperLink> links;
        int index = 0;
        int widthCode = 0;
    };

    MarkdownTable (MarkdownParser* p, const juce::Array<Cell>& headerCells, const juce::Array<juce::Array<Cell>>& rows);
    juce::Array<Cell> headerCells;
    juce::Array<juce::Array<Cell>> rows;
};

// Least form until the page footer is built.
class ActionButton : public LeastFormElement
{
public:
    ActionButton (MarkdownParser* p, const juce::String& l, const juce::String& u) : LeastFormElement (p, l), label (l), url (u) {}
    juce::String label, url;
};

// Least form until the page footer is built.
class ContentFooter : public LeastFormElement
{
public:
    ContentFooter (MarkdownParser* p, const juce::AttributedString& metadata) : LeastFormElement (p, metadata.getText()) {}
};

} // namespace tovel
