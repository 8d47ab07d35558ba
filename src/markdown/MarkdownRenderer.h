#pragma once

#include "markdown/MarkdownParser.h"
#include "markdown/ViewportWithScrollCallback.h"

namespace tovel
{

/** A parsed page that can be shown: laid out per width (cached), drawn where visible, hit-tested
    for links, scrolled to anchors; every navigation is an undoable step. [message thread] */
class MarkdownRenderer : public MarkdownParser,
                         public ViewportWithScrollCallback::Listener
{
public:
    /** Layouts kept by the owner of several renderers; the renderer only refers to it. */
    struct LayoutCache
    {
    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (LayoutCache)
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void markdownWasParsed (const juce::Result& r) = 0;
        virtual void scrollToAnchor (float y) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** One step from a page to another: undo shows the old page at its old scroll position. */
    class NavigationAction : public juce::UndoableAction
    {
    public:
        NavigationAction (MarkdownRenderer& r, const MarkdownLink& from, const MarkdownLink& to);

        bool perform() override;
        bool undo() override;
        int getSizeInUnits() override { return 10; }
        juce::UndoableAction* createCoalescedAction (juce::UndoableAction*) override { return nullptr; }

        float lastY = 0.0f;
        MarkdownLink lastLink, newLink;

    private:
        MarkdownRenderer* live() const { return dynamic_cast<MarkdownRenderer*> (renderer.get()); }

        juce::WeakReference<MarkdownParser> renderer;
    };

    explicit MarkdownRenderer (const juce::String& markdownText, LayoutCache* cache = nullptr);
    ~MarkdownRenderer() override;

    void parse() override;
    void jumpToCurrentAnchor() override;
    bool gotoLink (const MarkdownLink& link) override;
    void scrolled (juce::Rectangle<int> visibleArea) override { currentY = (float) visibleArea.getY(); }

    float getHeightForWidth (float width, bool forceUpdate = false);
    void draw (juce::Graphics& g, juce::Rectangle<float> totalArea, juce::Rectangle<int> viewedArea = {});
    HyperLink getHyperLink (const juce::MouseEvent& e, juce::Rectangle<float> area);
    HyperLink getHyperLink (juce::Point<int> position, juce::Rectangle<float> area);
    juce::String getAnchorForY (int y) const;

    /** Posts the scroll request to the listeners. */
    void scrollToY (float y);

    /** Lays the page out again at the last width when an element changed its height. */
    void updateHeight();

    /** The side mouse buttons walk the history: back undoes, forward redoes; true when one
        of them did (the caller then ignores the event). */
    bool navigateWithMouseButtons (const juce::MouseEvent& e);

    /** Places the elements' child components in the target component, below each other as
        laid out. */
    void updateCreatedComponents();

    /** Marks the elements whose vertical span overlaps the area as selected, the others not;
        an empty area at the origin clears every mark. */
    void updateSelection (juce::Rectangle<float> area);

    void setTargetComponent (juce::Component* newTarget);
    juce::Component* getTargetComponent() const { return targetComponent.getComponent(); }

    void addListener (Listener* l);
    void removeListener (Listener* l);

    juce::UndoManager undoManager { 30000, 30 };
    float currentY = 0.0f;

private:
    void notifyParsed();

    juce::WeakReference<LayoutCache> layoutCache;
    juce::Component::SafePointer<juce::Component> targetComponent;
    juce::Array<juce::WeakReference<Listener>> listeners;
    bool firstDraw = true;
    float lastWidth = -1.0f, lastHeight = 0.0f;
};

} // namespace tovel
