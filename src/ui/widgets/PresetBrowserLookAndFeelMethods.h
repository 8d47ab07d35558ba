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

    /** Only a background that is not fully transparent is drawn: a vertical gradient from the
        colour brightened by 1.2 at the top to the colour itself at the bottom. */
    virtual void drawPresetBrowserBackground (juce::Graphics& g, juce::Component* browser);

    /** The list area's outline (corner 2, width 2, highlight at 0.1) and, when there is one, the
        hint of an empty list centred in the text colour at 0.3. */
    virtual void drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> listArea, const juce::String& emptyText);

    /** A rounded box in the highlight (0.4 when active, 0.1 when not, 0.2 more while blinking)
        with the name; a selected tag is outlined in white. */
    virtual void drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool active, bool selected, const juce::String& name,
                                       juce::Rectangle<int> position);

    /** The modal shade over the whole component, the dialog box around the area, the label's
        field, the title above the label and the command text. */
    virtual void drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> labelArea,
                                          const juce::String& title, const juce::String& command);

    /** A selected row filled with the highlight gradient, the delete icon at the right end in
        delete mode, and the name from x 36 in the preset column (room for the star), else 10.
        hover is not drawn. */
    virtual void drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int rowIndex, const juce::String& itemName,
                                            juce::Rectangle<int> position, bool rowIsSelected, bool deleteMode, bool hover);

    /** The area's outline (reduced by 1, corner 2) and the magnifying glass in (6, 5, 18, 18),
        both in the highlight colour. */
    virtual void drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area);

    juce::Colour backgroundColour { 0x00000000 };
    juce::Colour highlightColour { 0xffffa8a8 };
    juce::Colour textColour = juce::Colours::white.withAlpha (0.9f);
    juce::Colour modalBackgroundColour = juce::Colours::black.withAlpha (0.7f);
    juce::Font font;

    /** The favourite star, outlined or filled, 100 x 100. */
    static juce::Path createStarPath (bool filled);

    /** The search bar's magnifying glass, turned by half a turn, unscaled. */
    static juce::Path createSearchIconPath();

    /** The close (and delete) cross, 100 x 100. */
    static juce::Path createClosePath();
};

} // namespace tovel
