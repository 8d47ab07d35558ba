#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** A framed bubble on the root tile with an arrow at the point it was opened from, a close button
    and the content's name as title. It owns its content and closes when the component it points
    at is deleted. [message thread] */
class FloatingTilePopup : public juce::Component,
                          private juce::Button::Listener,
                          private juce::ComponentListener
{
public:
    enum ColourIds
    {
        backgroundColourId = 0,
        outlineColourId = 0x1001700
    };

    FloatingTilePopup (juce::Component* content, juce::Component* attachedTo, juce::Point<int> position);
    ~FloatingTilePopup() override;

    /** Places the popup next to its point inside the parent (closes it when the attached
        component is gone). */
    void updatePosition();

    int getArrowX() const noexcept { return arrowX; }
    bool isArrowAtBottom() const noexcept { return arrowAtBottom; }
    juce::Component* getContent() const noexcept { return content.get(); }
    juce::Component* getAttachedComponent() const noexcept { return attached.getComponent(); }
    juce::Button& getCloseButton() noexcept { return closeButton; }

    /** Detaches the popup from the component it points at and closes it (the root tile deletes
        it). */
    void detachAndClose();

    /** True when the content's name has a character other than blanks: only then is it drawn as
        the title. */
    bool hasTitle() const { return content != nullptr && content->getName().containsNonWhitespaceChars(); }

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    void buttonClicked (juce::Button* b) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentBeingDeleted (juce::Component& c) override;

    bool arrowAtBottom = false;
    int arrowX = -1;
    juce::Component::SafePointer<juce::Component> attached;
    juce::Point<int> position;
    std::unique_ptr<juce::Component> content;
    juce::ImageButton closeButton { "Close" };
};

} // namespace tovel
