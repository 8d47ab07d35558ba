#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** How the preset browser draws its background, columns, tags, dialog, list items and search
    bar, so that a scripted look-and-feel can take over each of them. The colours and the font
    are the browser's look. [message thread] */
class PresetBrowserLookAndFeelMethods
{
public:
    virtual ~PresetBrowserLookAndFeelMethods() = default;

    // Least form until the preset browser is built: its own drawing of these five.
    virtual void drawPresetBrowserBackground (juce::Graphics&, juce::Component* browser) { juce::ignoreUnused (browser); }
    virtual void drawPresetBrowserColumnBackground (juce::Graphics&, juce::Rectangle<int> listArea, const juce::String& emptyText)
    {
        juce::ignoreUnused (listArea, emptyText);
    }
    virtual void drawPresetBrowserTag (juce::Graphics&, bool blinking, bool active, bool selected, const juce::String& name,
                                       juce::Rectangle<int> position)
    {
        juce::ignoreUnused (blinking, active, selected, name, position);
    }
    virtual void drawPresetBrowserDialog (juce::Graphics&, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                          const juce::String& title, const juce::String& command)
    {
        juce::ignoreUnused (area, labelArea, title, command);
    }
    virtual void drawPresetBrowserListItem (juce::Graphics&, int columnIndex, int rowIndex, const juce::String& itemName,
                                            juce::Rectangle<int> position, bool rowIsSelected, bool deleteMode, bool hover)
    {
        juce::ignoreUnused (columnIndex, rowIndex, itemName, position, rowIsSelected, deleteMode, hover);
    }

    /** The area's outline (reduced by 1, corner 2) and the magnifying glass in (6, 5, 18, 18),
        both in the highlight colour. */
    virtual void drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area);

    juce::Colour backgroundColour { 0x00000000 };
    juce::Colour highlightColour { 0xffffa8a8 };
    juce::Colour textColour = juce::Colours::white.withAlpha (0.9f);
    juce::Colour modalBackgroundColour = juce::Colours::black.withAlpha (0.7f);
    juce::Font font;
};

} // namespace tovel
