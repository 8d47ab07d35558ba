#pragma once

#include "ui/scripted/ScriptCreatedComponentWrappers.h"
#include "ui/widgets/SliderPack.h"
#include "ui/widgets/TableEditor.h"

namespace tovel
{

/** A script table as a table editor: connection to the table in use, colours, snap values, and
    a value popup while a point is dragged whose text a script function may give. [message
    thread] */
class ScriptCreatedComponentWrappers::TableWrapper : public ScriptCreatedComponentWrapper,
                                                     public TableEditor::Listener
{
public:
    TableWrapper (ScriptContentComponent& content, int index);
    ~TableWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override { applyConnection(); }

    /** The script may connect the table to other data while it is shown: the editor follows. */
    void applyValue (const juce::var& newValue) override;
    juce::Point<int> getPopupPosition (juce::Rectangle<int> widgetBounds) override;
    juce::String getPopupText() override { return popupText; }

    void pointDragStarted (juce::Point<int> position, float x, float y) override;
    void pointDragEnded() override;
    void pointDragged (juce::Point<int> position, float x, float y) override;
    void curveChanged (juce::Point<int> position, float curve) override;

    /** The script's popup function's text for the point; the editor's " | " text when there is
        no function, it fails, or the script lock is busy (the message thread never waits for
        the scripting thread, and a slow function is stopped after 0.2 s). */
    juce::String getTextForTablePopup (float x, float y);

    TableEditor* getEditor() const noexcept;

    /** How long a popup function may run. */
    static constexpr double popupFunctionTimeout = 0.2;

private:
    ScriptingApi::Content::ScriptTable* getScriptTable() const noexcept;
    void applyConnection();
    void applySnapValues();

    juce::String popupText;
    int anchorX = 0, anchorY = 0;
};

/** A script slider pack as a slider pack over its data: range, step and flags while the data is
    its own, colours, widths; an edit makes the edited slider's index the component's value.
    [message thread] */
class ScriptCreatedComponentWrappers::SliderPackWrapper : public ScriptCreatedComponentWrapper,
                                                          public SliderPack::Listener
{
public:
    SliderPackWrapper (ScriptContentComponent& content, int index);
    ~SliderPackWrapper() override;

    void applyProperty (int propertyIndex, const juce::var& newValue) override;
    void applyAllProperties() override { applyColours(); }

    /** The widths again; the bars are refreshed, or rebuilt when the data's size changed. */
    void applyValue (const juce::var& newValue) override;

    void sliderPackChanged (SliderPack* pack, int index) override;

    SliderPack* getPack() const noexcept;

private:
    ScriptingApi::Content::ScriptSliderPack* getScriptPack() const noexcept;
    void applyColours();

    // Keeps the data object the editor shows alive: the script may drop it on its own thread
    // while the editor reads it here.
    juce::var shownDataHolder;
};

} // namespace tovel
