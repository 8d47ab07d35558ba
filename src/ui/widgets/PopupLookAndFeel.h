#pragma once

#include "ColourScheme.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The engine's base look-and-feel: popup menus, the menu bar, combo boxes and tooltips, in
    dark greys with the shared fonts. The global look-and-feel, the table header's and a few
    panels' derive from it; everything it does not draw is the toolkit's V3 look.

    It holds a copy of the shared bold font (subclasses put another font there); the popup menus
    show that font at the popup size when it is the "Oxygen" face. [message thread] */
class PopupLookAndFeel : public juce::LookAndFeel_V3
{
public:
    PopupLookAndFeel();

    /** The dark gradient background and 1-pixel outline of combo boxes, knobs and toggle
        buttons. The colours come from c's widget colour ids (ColourScheme), or the defaults
        without a component; brighter when highlighted. The gradient runs from (64, 8) to
        (64, height + 32) wherever the rectangle lies; nothing is outlined when the rectangle is
        empty. */
    static void drawWidgetBackground (juce::Graphics& g, int x, int y, int width, int height, juce::Component* c, bool highlighted);

    /** The text area of a combo box: (5, 5, width - 25, height - 10) when it is at least 20
        pixels high, else (5, 2, width - 25, height - 4). */
    static juce::Rectangle<int> getComboBoxTextArea (juce::ComboBox& box);

    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                            bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    void drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName) override;

    /** The held font at 16 (desktop) or 24 (the other device types) when it is "Oxygen";
        any other font unchanged. */
    juce::Font getPopupMenuFont() override;

    /** Desktop: separators 50 wide and half the standard height (10 without one); items as high
        as the standard height (the font's height x 1.3 without one), at least 18, and as wide as
        their text plus twice that. Other device types: 28 high, text width + 50 wide. */
    void getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                    int& idealHeight) override;

    void drawMenuBarBackground (juce::Graphics& g, int width, int height, bool isMouseOverBar, juce::MenuBarComponent& bar) override;
    void drawMenuBarItem (juce::Graphics& g, int width, int height, int itemIndex, const juce::String& itemText, bool isMouseOverItem,
                          bool isMenuOpen, bool isMouseOverBar, juce::MenuBarComponent& bar) override;

    /** The options' parent; on the AUv3 device types without one, the target's top-level
        component (null without a target). */
    juce::Component* getParentComponentForMenuOptions (const juce::PopupMenu::Options& options) override;
    bool shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options& options) override;

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;

    void drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height) override;

    /** The editor of a property row: right of a label column of min(200, width / 3), leaving a
        square of the row's height free at the right. */
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent& row) override;

protected:
    juce::Font font;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PopupLookAndFeel)
};

} // namespace tovel
