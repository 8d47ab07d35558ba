#pragma once

#include "ui/widgets/TableEditor.h"

namespace tovel
{

/** The engine's look of table editors, and the standard style of every filled curve the
    interface draws (drawStandardPath; the filter graphs use it too). [message thread] */
class TovelTableLookAndFeel : public juce::LookAndFeel_V3,
                              public TableEditor::LookAndFeelMethods
{
public:
    /** The standard path style of a filled curve (the path in the area's coordinates, the area
        starting at the origin): the path stroked in light grey (alpha 0.8, 1 px), a faint
        light-grey border (alpha 0.1, 1 px), the path filled with a white gradient from
        0x88ffffff (top) to 0x11ffffff (bottom) and a soft white glow around it (alpha 0.2,
        radius 5). Tables draw a faint frame around their area first. */
    static void drawStandardPath (juce::Graphics& g, const juce::Path& path, juce::Rectangle<float> area);

    void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness) override;
    void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, bool isEdge, bool isHover, bool isDragged) override;
    void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness, double rulerPosition) override;
};

} // namespace tovel
