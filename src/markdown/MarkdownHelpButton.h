#pragma once

#include "markdown/MarkdownRenderer.h"

namespace tovel
{

/** A "?" button beside another component that shows a markdown help text, drawn once into an
    image, in a call-out box. It lives in the owner's parent, follows the owner's place and
    visibility and deletes itself with the owner. [message thread] */
class MarkdownHelpButton : public juce::ShapeButton,
                           private juce::Button::Listener,
                           private juce::ComponentListener
{
public:
    enum AttachmentType
    {
        Overlay = 0,
        OverlayLeft,
        OverlayRight,
        TopRight,
        Left
    };

    /** The picture of the rendered help text; a click closes the call-out around it. */
    class MarkdownHelp : public juce::Component
    {
    public:
        explicit MarkdownHelp (const juce::Image& i);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

        juce::Image image;
    };

    /** Makes a button for c showing markdownText; the button deletes itself with c. */
    static MarkdownHelpButton* attachToComponent (juce::Component* c, const juce::String& markdownText);

    ~MarkdownHelpButton() override;

    juce::Component* getCurrentPopup() const { return currentPopup.getComponent(); }

    /** The component the call-out shows: the help picture, or a viewport over it when it is
        taller than 700. */
    std::unique_ptr<juce::Component> createPopupContent();

    MarkdownStyleData styleData;
    bool ignoreKeyStrokes = false;
    float fontSize = 17.0f;
    int popupWidth = 400;
    int attachmentType = TopRight;

private:
    MarkdownHelpButton();

    void buttonClicked (juce::Button*) override;
    void componentMovedOrResized (juce::Component& c, bool wasMoved, bool wasResized) override;
    void componentVisibilityChanged (juce::Component& c) override;
    void componentBeingDeleted (juce::Component& c) override;

    juce::Component::SafePointer<juce::CallOutBox> currentPopup;
    std::unique_ptr<MarkdownRenderer> renderer;
    juce::Component::SafePointer<juce::Component> owner;
};

} // namespace tovel
