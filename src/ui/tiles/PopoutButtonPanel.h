/*
 * Declares a button panel whose own property ids carry on where the base's end, so one index can
 * address both sets. The popup's data and size wait in members between the reading of a layout and
 * the click that uses them.
 */
#pragma once

#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/BlackTextButtonLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** One text button that opens a new tile, built from "PopoutData", in the root tile's popup
    below the button. [message thread] */
class PopoutButtonPanel : public juce::Component,
                          public FloatingTileContent,
                          public juce::Button::Listener
{
public:
    enum PopoutPropertyId
    {
        ButtonText = FloatingTileContent::numPropertyIds,
        Width,
        Height,
        PopoutData,
        // Counts the base's properties too, so a loop from 0 up to it reaches both sets.
        numPopoutPropertyIds
    };

    static const juce::Identifier& getPanelId();

    explicit PopoutButtonPanel (FloatingTile* parent);
    ~PopoutButtonPanel() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    bool wantsTitleBar() const override { return false; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numPopoutPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    juce::TextButton& getButton() noexcept { return button; }

    void buttonClicked (juce::Button* b) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    juce::var popoutData;
    // Must match the 300 that getDefaultProperty returns for both lengths.
    int popoutWidth = 300, popoutHeight = 300;
    // Declared before the button and so destroyed after it: the button points to it.
    BlackTextButtonLookAndFeel blaf;
    juce::TextButton button;
};

} // namespace tovel
