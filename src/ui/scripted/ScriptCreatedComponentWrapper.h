#pragma once

#include "core/processors/ControlledObject.h"
#include "scripting/api/ScriptingApiContent.h"
#include "ui/scripted/AsyncValueTreePropertyListener.h"
#include "ui/tiles/ObjectWithDefaultProperties.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

class ScriptContentComponent;

/** Binds one script component of the shown Content (found by its index) to one widget: its
    property changes reach the widget on the message thread (coalesced per property until the
    next dispatcher tick), the widget's changes go back into the component and the processor's
    control road, and while the user drags it may show a value popup next to the widget.

    Properties reach the wrapper by index (the component's property-id list), never by name.
    A wrapper without widget (a type whose widget is not there yet) ignores every property.
    [message thread], except valueTreePropertyChanged, which queues from any thread. */
class ScriptCreatedComponentWrapper : public AsyncValueTreePropertyListener
{
public:
    using ScriptComponent = ScriptingApi::Content::ScriptComponent;

    class ValuePopup;
    class ValuePopupHandler;

    /** The component at the index of the content component's shown Content; no widget yet. */
    ScriptCreatedComponentWrapper (ScriptContentComponent& content, int index);
    ~ScriptCreatedComponentWrapper() override;

    /** Places the widget anew: at once on the message thread, else queued as a change of
        "parentComponent" for the next delivery. */
    void valueTreeParentChanged (juce::ValueTree& tree) override;
    void handleQueuedPropertyChange (juce::ValueTree& tree, const juce::Identifier& id) override;

    //==============================================================================
    /** Re-reads the properties the widget needs. */
    virtual void applyAllProperties() {}

    /** Applies one property by its index in the component's property-id list (-1: an id the
        component does not have, ignored). */
    virtual void applyProperty (int propertyIndex, const juce::var& newValue);

    /** Shows a new component value. */
    virtual void applyValue (const juce::var& newValue) { juce::ignoreUnused (newValue); }

    /** The value popup's top-left corner for widget bounds in the popup parent's coordinates. */
    virtual juce::Point<int> getPopupPosition (juce::Rectangle<int> widgetBounds)
    {
        juce::ignoreUnused (widgetBounds);
        return {};
    }

    /** The value popup's text. */
    virtual juce::String getPopupText() { return {}; }

    //==============================================================================
    /** What every type does with a property: visibility and enablement, bounds, the parent. */
    void applyCommonProperty (int propertyIndex);

    /** Visible from the component's own "visible"; only a visible widget takes its enabled state
        and click handling (a hidden one keeps its old ones). */
    void applyVisibility();

    /** Sets the widget's bounds from "x", "y", "width", "height"; a widget inside a viewport is
        not moved by a change of position alone (the viewport scrolls it). */
    void applyBounds();

    /** applyProperty for every property but "parentComponent" (the content component places
        the widget). */
    void applyStoredProperties();

    /** Sets the component's value directly (no change message) and runs the processor's control
        road with it. */
    void pushValueToComponent (const juce::var& newValue);

    /** Shows a new popup in the nearest floating tile above the widget (nothing without one)
        and stops a pending removal of the previous one. */
    void openValuePopup();

    /** Moves the popup next to the widget, in its floating tile's coordinates. */
    void updatePopupPosition();

    /** Starts the removal of the popup: 200 ms later it fades out and goes. */
    void startPopupRemoval();

    /** An int or 64-bit number is the colour (low 32 bits); text starting with "0x" is read as
        hexadecimal, other text as a decimal number; anything else is 0. */
    static juce::uint32 colourFromVar (const juce::var& value);

    /** A number a script wrote, as whole pixels: truncated, 0 when it is not a number, and
        within a million either way, so that sums of positions and sizes cannot overflow. */
    static int toPixels (const juce::var& value);

    /** "x", "y", "width" and "height" as pixels (sizes at least 0). */
    static juce::Rectangle<int> getBoundsOf (const ScriptComponent& sc);

    //==============================================================================
    juce::Component* getComponent() const noexcept { return component.get(); }
    ScriptComponent* getScriptComponent() const noexcept { return scriptComponent.get(); }
    ScriptContentComponent& getContent() const noexcept { return contentComponent; }
    int getIndex() const noexcept { return index; }
    ValuePopup* getValuePopup() const noexcept { return currentPopup.get(); }
    juce::Timer& getPopupHandlerTimer() noexcept;

protected:
    /** Takes the widget; derived constructors then call applyStoredProperties. */
    void setWidget (std::unique_ptr<juce::Component> widget) { component = std::move (widget); }

private:
    friend class ValuePopupHandler;

    std::unique_ptr<ValuePopup> currentPopup;
    std::unique_ptr<juce::Component> component;
    ScriptContentComponent& contentComponent;
    std::unique_ptr<ValuePopupHandler> popupHandler;
    ScriptComponent::Ptr scriptComponent;
    int index;

    JUCE_DECLARE_NON_COPYABLE (ScriptCreatedComponentWrapper)
};

//==============================================================================
/** The small label that shows the value being dragged; its style comes from the Content's
    value-popup data. Its own 30 ms timer refreshes the text. [message thread] */
class ScriptCreatedComponentWrapper::ValuePopup : public juce::Component,
                                                  public juce::Timer
{
public:
    /** The style: font, border, margin and colours, from the object "setValuePopupData" stores
        (missing keys keep their defaults). */
    class Properties : public ObjectWithDefaultProperties,
                       public ControlledObject,
                       public juce::ReferenceCountedObject
    {
    public:
        using Ptr = juce::ReferenceCountedObjectPtr<Properties>;

        enum Index
        {
            fontName = 0,
            fontSize,
            borderSize,
            borderRadius,
            margin,
            bgColour,
            itemColour,
            itemColour2,
            textColour,
            numProperties
        };

        Properties (MainController* mc, const juce::var& data);

        void fromDynamicObject (const juce::var& object) override;

        juce::var get (int i) const { return values[i].getValue(); }
        juce::Colour getColour (int i) const;
        const juce::Font& getFont() const noexcept { return font; }

    private:
        juce::Font font;
    };

    explicit ValuePopup (ScriptCreatedComponentWrapper& owner);
    ~ValuePopup() override;

    /** Takes the wrapper's text; a new text resizes the popup and repaints it. */
    void timerCallback() override;
    void paint (juce::Graphics& g) override;

    const juce::String& getCurrentText() const noexcept { return currentText; }
    int getNumRepaintRequests() const noexcept { return numRepaintRequests; }

private:
    juce::String currentText;
    ScriptCreatedComponentWrapper& parent;
    juce::DropShadower shadower;
    int numRepaintRequests = 0;
};

/** Removes the popup after a drag ended. */
class ScriptCreatedComponentWrapper::ValuePopupHandler : public juce::Timer
{
public:
    explicit ValuePopupHandler (ScriptCreatedComponentWrapper& o) : owner (o) {}

    /** Fades the popup out and deletes it; the timer stops on every path. */
    void timerCallback() override;

private:
    ScriptCreatedComponentWrapper& owner;
};

} // namespace tovel
