#pragma once

#include "PopupLookAndFeel.h"

namespace tovel
{

/** The headers of the engine's tables: grey columns with bold names and no header background.
    [message thread] */
class TableHeaderLookAndFeel : public PopupLookAndFeel
{
public:
    TableHeaderLookAndFeel();

    void drawTableHeaderBackground (juce::Graphics& g, juce::TableHeaderComponent& header) override;

    /** Nothing for a column of no width. */
    void drawTableHeaderColumn (juce::Graphics& g, juce::TableHeaderComponent& header, const juce::String& columnName, int columnId, int width,
                                int height, bool isMouseOver, bool isMouseDown, int columnFlags) override;

    juce::Font headerFont;
    juce::Colour bgColour { 0xff474747 };
    juce::Colour textColour { 0xa2ffffff };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TableHeaderLookAndFeel)
};

} // namespace tovel
