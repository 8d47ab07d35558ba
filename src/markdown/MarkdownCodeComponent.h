#pragma once

#include "markdown/MarkdownParser.h"
#include "ui/widgets/AlertWindowLookAndFeel.h"

#include <juce_gui_extra/juce_gui_extra.h>

namespace tovel
{

/** A code block of a documentation page: a read-only, coloured code editor. Blocks longer than
    collapseLineLimit lines start collapsed behind an overlay with an expand button; expanding
    lays the page out again. [message thread] */
class MarkdownCodeComponentBase : public juce::Component,
                                  public juce::Button::Listener
{
public:
    /** Blocks longer than this many lines start collapsed. */
    static constexpr int collapseLineLimit = 20;

    /** Covers the code of a collapsed block. */
    class Overlay : public juce::Component
    {
    public:
        void paint (juce::Graphics& g) override { g.fillAll (juce::Colour (0xaa262626)); }
    };

    MarkdownCodeComponentBase (int syntax, const juce::String& code, MarkdownParser* parent, float fontSize);
    ~MarkdownCodeComponentBase() override;

    /** The component a code block shows, editor set up and children added: the snapshot kind when
        asked for, else the plain one. */
    static std::unique_ptr<MarkdownCodeComponentBase> create (int syntax, const juce::String& code, MarkdownParser* parent, float fontSize,
                                                              bool useSnapshot);

    /** The picture a floating-tile block asks for: named by the "Type" of its JSON code. */
    static MarkdownLink getFloatingTileLink (const juce::String& code);

    virtual void addImageLinks (juce::Array<MarkdownLink>&) {}
    virtual juce::String getHtml() const;
    virtual void initialiseEditor();
    virtual int getPreferredHeight();
    virtual bool isCollapsed() const;

    void buttonClicked (juce::Button* b) override;
    void resized() override;

    int getNumLines() const { return doc.getNumLines(); }
    juce::CodeEditorComponent& getEditor() { return *editor; }
    juce::CodeDocument& getDocument() noexcept { return doc; }
    Overlay& getOverlay() noexcept { return overlay; }
    juce::TextButton& getExpandButton() noexcept { return *expandButton; }

protected:
    Overlay overlay;
    int syntax = 0;
    float fontSize = 18.0f;
    juce::CodeDocument doc;
    std::unique_ptr<juce::CodeTokeniser> tokeniser;
    std::unique_ptr<juce::CodeEditorComponent> editor;
    AlertWindowLookAndFeel laf;
    bool expanded = false;
    std::unique_ptr<juce::TextButton> expandButton;
    MarkdownParser* parent = nullptr;

private:
    void finishCreation();
};

/** A code block shown as a picture: the floating-tile kind asks the image providers for a
    snapshot of its tile. */
class SnapshotMarkdownCodeComponent : public MarkdownCodeComponentBase
{
public:
    using MarkdownCodeComponentBase::MarkdownCodeComponentBase;

    void paint (juce::Graphics& g) override { g.drawImageAt (snapshot, 0, 0); }
    void resized() override;
    void addImageLinks (juce::Array<MarkdownLink>& list) override;
    int getPreferredHeight() override;
    juce::String getHtml() const override;

    MarkdownLink imageLink;
    juce::Image snapshot;
};

/** Colours snippet code: a '{' is content, everything else normal. */
class MarkdownParser::SnippetTokeniser : public juce::CodeTokeniser
{
public:
    int readNextToken (juce::CodeDocument::Iterator& source) override;
    juce::CodeEditorComponent::ColourScheme getDefaultColourScheme() override;
};

} // namespace tovel
