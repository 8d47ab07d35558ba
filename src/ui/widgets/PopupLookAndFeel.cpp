/*
 * Draws menus, the menu bar, combo boxes and tooltips from colour ids that the constructor fills
 * with defaults. For a menu, the toolkit first asks getIdealPopupMenuItemSize for each row's size
 * and then has drawPopupMenuItem paint into it, so both apply the same font limit of row height /
 * 1.3. Combo boxes share one text area between the label and the hint shown without a selection,
 * and its right edge is where the arrows of drawComboBox begin. The held font feeds the menus and
 * combo boxes, while tooltips fetch the shared bold font themselves.
 */
#include "PopupLookAndFeel.h"

#include "SharedFontSet.h"
#include "tools/DeviceTypeInfo.h"

#include <limits>

namespace tovel
{

namespace
{
bool isDesktopDevice() noexcept
{
    return DeviceTypeInfo::getCurrentDeviceType() < 1;
}

// A gradient whose ends meet divides by zero in the renderer: an empty area still gets a span.
juce::ColourGradient makeVerticalGradient (juce::Colour top, juce::Colour bottom, float height)
{
    return juce::ColourGradient (top, 0.0f, 0.0f, bottom, 0.0f, juce::jmax (1.0f, height), false);
}
} // namespace

PopupLookAndFeel::PopupLookAndFeel() : font (SharedFontSet::copyBoldFont())
{
    setColour (juce::PopupMenu::backgroundColourId, juce::Colour (0xff333333));
    setColour (juce::PopupMenu::textColourId, juce::Colour (0xffaaaaaa));
    setColour (juce::PopupMenu::highlightedBackgroundColourId, juce::Colour (0xffaaaaaa));
    setColour (juce::PopupMenu::highlightedTextColourId, juce::Colour (0xff333333));
    setColour (juce::PopupMenu::headerTextColourId, juce::Colour (0xffaaaaaa));

    // A widget that has not set its own colours finds these instead of the toolkit's black.
    setColour (ColourScheme::widgetGradientTopColourId, juce::Colour (ColourScheme::defaultGradientTop));
    setColour (ColourScheme::widgetGradientBottomColourId, juce::Colour (ColourScheme::defaultGradientBottom));
    setColour (ColourScheme::widgetOutlineColourId, ColourScheme::getDefaultOutlineColour());
    setColour (ColourScheme::widgetTextColourId, juce::Colours::white);
}

void PopupLookAndFeel::drawWidgetBackground (juce::Graphics& g, int x, int y, int width, int height, juce::Component* c, bool highlighted)
{
    // Multiplying the brightness keeps hue and saturation, so a widget with its own colours still
    // lights up in them when highlighted.
    const auto top = (c != nullptr ? c->findColour (ColourScheme::widgetGradientTopColourId) : juce::Colour (ColourScheme::defaultGradientTop))
                         .withMultipliedBrightness (highlighted ? 1.6f : 1.1f);
    const auto bottom = (c != nullptr ? c->findColour (ColourScheme::widgetGradientBottomColourId) : juce::Colour (ColourScheme::defaultGradientBottom))
                            .withMultipliedBrightness (highlighted ? 1.9f : 1.0f);

    if (width > 0 && height > 0)
    {
        // The fill starts at y, but the gradient is fixed in g's coordinates. At height 26 it runs
        // from 8 to 58, so the bottom edge has gone only 18 / 50 of the way to the bottom colour.
        // A positive height puts the end at 33 or lower, so the two ends cannot meet and
        // makeVerticalGradient is not needed.
        g.setGradientFill (juce::ColourGradient (top, 64.0f, 8.0f, bottom, 64.0f, (float) height + 32.0f, false));
        g.fillRect (x, y, width, height);
    }

    // This colour stays set on g after the call, so a caller that goes on drawing has to pick its
    // own, as drawComboBox does.
    g.setColour (c != nullptr ? c->findColour (ColourScheme::widgetOutlineColourId) : ColourScheme::getDefaultOutlineColour());

    if (width > 0 && height > 0)
        g.drawRect (juce::Rectangle<float> ((float) x, (float) y, (float) width, (float) height), 1.0f);
}

juce::Rectangle<int> PopupLookAndFeel::getComboBoxTextArea (juce::ComboBox& box)
{
    // Both cases end 20 pixels before the right edge, where the arrows start: a box of 128 x 28
    // gives (5, 5, 103, 18), which ends at x 108. A low box gets thinner margins so that the text
    // keeps some height: 19 pixels leave 15.
    if (box.getHeight() >= 20)
        return { 5, 5, box.getWidth() - 25, box.getHeight() - 10 };

    return { 5, 2, box.getWidth() - 25, box.getHeight() - 4 };
}

void PopupLookAndFeel::drawPopupMenuBackground (juce::Graphics& g, int width, int height)
{
    const auto background = findColour (juce::PopupMenu::backgroundColourId);
    g.setGradientFill (makeVerticalGradient (background.withMultipliedBrightness (1.1f), background.withMultipliedBrightness (0.9f), (float) height));
    g.fillRect (0, 0, width, height);

    g.setColour (juce::Colour (0xff555555));
    g.drawRect (0, 0, width, height, 1);

    g.setColour (findColour (juce::PopupMenu::textColourId));
}

void PopupLookAndFeel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                                          bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                                          const juce::Drawable* icon, const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        auto r = area;
        // Moves down to the middle: in a row 10 high, 4 pixels are skipped and the line is the
        // fifth.
        r.removeFromTop (r.getHeight() / 2 - 1);
        g.setColour (juce::Colour (0x55999999));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    const auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    // A highlighted row uses the highlighted text colour even when the caller passed its own,
    // which was chosen for the plain background. The colour is set after the fill, since the
    // gradient would otherwise paint the text too.
    if (isHighlighted)
    {
        const auto highlight = findColour (juce::PopupMenu::highlightedBackgroundColourId);
        g.setGradientFill (makeVerticalGradient (highlight.withMultipliedBrightness (1.4f), highlight.withMultipliedBrightness (1.1f), (float) r.getHeight()));
        g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour);
    }

    // Changes the alpha of the colour just set, so it must follow the setColour calls above, which
    // would undo it. Path icon, tick, arrow and texts all inherit the dimming.
    if (! isActive)
        g.setOpacity (0.3f);

    auto itemFont = getPopupMenuFont();
    // A row 26 high allows a font of 20 and leaves the 16 of the desktop alone; a row 13 high
    // brings it down to 10.
    const auto maxFontHeight = (float) area.getHeight() / 1.3f;

    if (itemFont.getHeight() > maxFontHeight)
        itemFont.setHeight (maxFontHeight);

    g.setFont (itemFont);

    // This column is cut off whether or not there is an icon or tick, so the texts of all rows
    // line up. A row 22 high leaves 20 after the reduction, a column of 25 and an icon area of 19
    // x 14.
    const auto iconArea = r.removeFromLeft (r.getHeight() * 5 / 4).reduced (3).toFloat();

    if (icon != nullptr)
    {
        // A path icon is filled as a silhouette in the current text colour and so follows
        // highlight and dimming. Other drawables bring their own colours.
        if (auto* drawablePath = dynamic_cast<const juce::DrawablePath*> (icon))
        {
            const auto& path = drawablePath->getPath();
            g.fillPath (path, path.getTransformToScaleToFit (iconArea, true));
        }
        else
        {
            icon->drawWithin (g, iconArea, juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        }
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea, true));
    }

    if (hasSubMenu)
    {
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        // Taking the strip from r keeps the item text and the shortcut to the left of the arrow.
        // With arrowH 8 the strip is 8 wide, and the triangle in it is 8 high and 4.8 wide.
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        juce::Path arrow;
        arrow.addTriangle (x, halfH - arrowH * 0.5f, x, halfH + arrowH * 0.5f, x + arrowH * 0.6f, halfH);
        g.fillPath (arrow);
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        // Works on a copy of the already limited font, so the shortcut stays at three quarters of
        // the item text: 12 beside 16.
        auto shortcutFont = itemFont;
        shortcutFont.setHeight (shortcutFont.getHeight() * 0.75f);
        shortcutFont.setHorizontalScale (0.95f);
        g.setFont (shortcutFont);
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

void PopupLookAndFeel::drawPopupMenuSectionHeader (juce::Graphics& g, const juce::Rectangle<int>& area, const juce::String& sectionName)
{
    g.setFont (getPopupMenuFont());
    g.setColour (juce::Colours::white);
    // The text sits on the line at 80 % of the height: in a header 25 high its bottom is at 20,
    // which leaves a gap above the first item.
    g.drawFittedText (sectionName, area.getX() + 12, area.getY(), area.getWidth() - 16, (int) ((float) area.getHeight() * 0.8f),
                      juce::Justification::bottomLeft, 1);
}

juce::Font PopupLookAndFeel::getPopupMenuFont()
{
    // withHeight returns a changed copy, so the held font keeps its own height for the combo
    // boxes.
    if (font.getTypefaceName() == "Oxygen")
        return font.withHeight (isDesktopDevice() ? 16.0f : 24.0f);

    return font;
}

void PopupLookAndFeel::getIdealPopupMenuItemSize (const juce::String& text, bool isSeparator, int standardMenuItemHeight, int& idealWidth,
                                                  int& idealHeight)
{
    // Tested before the separator case, so separators are 28 high here as well. The width is
    // measured at the full menu font; drawPopupMenuItem then limits the font to 28 / 1.3, about
    // 21.5, so an "Oxygen" text of 24 is drawn a little narrower than measured.
    if (! isDesktopDevice())
    {
        idealHeight = 28;
        idealWidth = getPopupMenuFont().getStringWidth (text) + 50;
        return;
    }

    if (isSeparator)
    {
        idealWidth = 50;
        idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight / 2 : 10;
        return;
    }

    auto itemFont = getPopupMenuFont();

    // The same limit as in drawPopupMenuItem, so that the width is measured with the font that
    // will be drawn.
    if (standardMenuItemHeight > 0 && itemFont.getHeight() > (float) standardMenuItemHeight / 1.3f)
        itemFont.setHeight ((float) standardMenuItemHeight / 1.3f);

    // Without a standard height, a font of 16 gives 20.8, rounded to 21, which is just enough for
    // the drawing code to leave the font at 16.
    idealHeight = standardMenuItemHeight > 0 ? standardMenuItemHeight : juce::roundToInt (itemFont.getHeight() * 1.3f);
    // A standard height of 12 still gives rows of 18, and the width below then adds 36 to the
    // text.
    idealHeight = juce::jmax (idealHeight, 18);
    // Summed wide: a huge standard height would wrap the width negative.
    idealWidth = (int) juce::jmin ((juce::int64) std::numeric_limits<int>::max(), (juce::int64) itemFont.getStringWidth (text) + 2 * (juce::int64) idealHeight);
}

void PopupLookAndFeel::drawMenuBarBackground (juce::Graphics& g, int width, int height, bool, juce::MenuBarComponent&)
{
    const juce::Colour edge (0xff282828);
    juce::Rectangle<int> r (0, 0, width, height);

    g.setColour (edge);
    g.fillRect (r.removeFromTop (1));
    g.fillRect (r.removeFromBottom (1));

    // The two edge lines were cut off r first, so the gradient fills only what lies between them.
    g.setGradientFill (makeVerticalGradient (edge, edge.darker (0.13f), (float) height));
    g.fillRect (r);

    g.setColour (juce::Colour (0xff959595));
    g.drawLine (0.0f, (float) height, (float) width, (float) height);
}

void PopupLookAndFeel::drawMenuBarItem (juce::Graphics& g, int width, int height, int, const juce::String& itemText, bool isMouseOverItem,
                                        bool isMenuOpen, bool, juce::MenuBarComponent& bar)
{
    // Comes first so that a disabled bar shows no highlight under the mouse. The colour is asked
    // of the bar, which may override it.
    if (! bar.isEnabled())
    {
        g.setColour (bar.findColour (juce::PopupMenu::textColourId));
    }
    else if (isMenuOpen || isMouseOverItem)
    {
        const auto highlight = findColour (juce::PopupMenu::highlightedBackgroundColourId);
        g.setGradientFill (makeVerticalGradient (highlight.withMultipliedBrightness (1.4f), highlight.withMultipliedBrightness (1.1f), (float) height));
        g.fillRect (0, 0, width, height);
        // Replaces the gradient as the current fill; without this the text would be painted in the
        // highlight itself.
        g.setColour (juce::Colour (0xff444444));
    }
    else
    {
        g.setColour (juce::Colour (0xffbdbdbd));
    }

    g.setFont (getPopupMenuFont());
    g.drawFittedText (itemText, 0, 0, width, height, juce::Justification::centred, 1);
}

juce::Component* PopupLookAndFeel::getParentComponentForMenuOptions (const juce::PopupMenu::Options& options)
{
    auto* parent = options.getParentComponent();

    // Without a parent the toolkit opens a menu in a desktop window of its own; with one, the menu
    // becomes a child inside it. An explicit parent from the options wins on every device.
    if (parent == nullptr && DeviceTypeInfo::isAUv3())
    {
        if (auto* target = options.getTargetComponent())
            return target->getTopLevelComponent();

        return nullptr;
    }

    return parent;
}

bool PopupLookAndFeel::shouldPopupMenuScaleWithTargetComponent (const juce::PopupMenu::Options&)
{
    // A target that is shown scaled does not scale its menu with it.
    return false;
}

void PopupLookAndFeel::drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int, int, int, int, juce::ComboBox& box)
{
    const auto textColour = box.findColour (ColourScheme::widgetTextColourId);
    // Passes the widget's text colour on to the toolkit's id, from which the box's text is
    // coloured. The toolkit reports a colour change only when the value differs, so painting again
    // with the same colour triggers nothing.
    box.setColour (juce::ComboBox::textColourId, textColour);

    drawWidgetBackground (g, 0, 0, width, height - 2, &box, isButtonDown);

    juce::Path arrows;
    // Only the shape of these points matters, as scaleToFit moves and scales them: one triangle
    // points down, the other up, together 20 x 25. Fitted into 12 x 12 with proportions kept they
    // become 9.6 x 12, and in a box 28 high they span y 8 to 20, centred on the full height.
    arrows.addTriangle (260.0f, 387.362f, 280.0f, 387.362f, 270.0f, 397.362f);
    arrows.addTriangle (260.0f, 382.362f, 280.0f, 382.362f, 270.0f, 372.362f);
    arrows.scaleToFit ((float) width - 20.0f, ((float) height - 12.0f) * 0.5f, 12.0f, 12.0f, true);

    g.setColour (textColour);
    g.fillPath (arrows);
}

juce::Font PopupLookAndFeel::getComboBoxFont (juce::ComboBox&)
{
    return font;
}

void PopupLookAndFeel::positionComboBoxText (juce::ComboBox& box, juce::Label& label)
{
    label.setBounds (getComboBoxTextArea (box));
    label.setFont (getComboBoxFont (box));
}

void PopupLookAndFeel::drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label)
{
    g.setColour (box.findColour (ColourScheme::widgetTextColourId).withMultipliedAlpha (0.5f));
    g.setFont (font);
    // Uses the same rectangle and justification as the label, so the hint stands where a selected
    // text would.
    g.drawFittedText (box.getTextWhenNothingSelected(), getComboBoxTextArea (box), label.getJustificationType(), 1);
}

void PopupLookAndFeel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.fillAll (juce::Colour (0xff444444));

    g.setColour (juce::Colours::white.withAlpha (0.8f));
    g.drawRect (0, 0, width, height, 1);

    // Not the held font, so a subclass that replaces that one leaves the tooltips unchanged.
    g.setFont (SharedFontSet::copyBoldFont());
    g.drawText (text, 0, 0, width, height, juce::Justification::centred, true);
}

juce::Rectangle<int> PopupLookAndFeel::getPropertyComponentContentPosition (juce::PropertyComponent& row)
{
    // A row of 300 x 24 gives a label column of 100 and the content (100, 1, 174, 21); from a
    // width of 600 on, the column stays at 200.
    const int textW = juce::jmin (200, row.getWidth() / 3);
    return { textW, 1, row.getWidth() - textW - row.getHeight() - 2, row.getHeight() - 3 };
}

} // namespace tovel
