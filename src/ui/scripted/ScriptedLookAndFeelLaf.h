#pragma once

#include "core/processors/ControlledObject.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "ui/widgets/GlobalTovelLookAndFeel.h"
#include "ui/widgets/MessageWithIcon.h"
#include "ui/widgets/NumberTag.h"
#include "ui/widgets/PresetBrowserLookAndFeelMethods.h"
#include "ui/widgets/TableEditor.h"

namespace tovel
{

/** The look-and-feel that lets the main controller's scripted look-and-feel object draw: each
    hook describes its widget in a new object, calls the script function registered under the
    hook's name and replays what it drew; without the object, without a function or when the
    call cannot run, the engine's own drawing. It keeps no script state, so any number of them
    share the one object, and one made before the object exists draws through it once it does.
    [message thread] */
class ScriptingObjects::ScriptedLookAndFeel::Laf : public GlobalTovelLookAndFeel,
                                                   public PresetBrowserLookAndFeelMethods,
                                                   public TableEditor::LookAndFeelMethods,
                                                   public NumberTag::LookAndFeelMethods,
                                                   public MessageWithIcon::LookAndFeelMethods,
                                                   public ControlledObject
{
public:
    explicit Laf (MainController* mc);

    /** The controller's scripted object, or null. */
    ScriptedLookAndFeel::Ptr getGlobalScriptedLookAndFeel() const;

    /** The scripted object's global font; the toolkit's default font without one. */
    juce::Font getFont() const;

    bool isFunctionRegistered (const juce::Identifier& name) const;

    /** The same as getFont, for the engine's widgets that ask for it by this name. */
    juce::Font getGlobalFont() const { return getFont(); }

    //==============================================================================
    void drawScrollbar (juce::Graphics& g, juce::ScrollBar& scrollbar, int x, int y, int width, int height, bool isScrollbarVertical,
                        int thumbStartPosition, int thumbSize, bool isMouseOver, bool isMouseDown) override;
    void drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour, bool isMouseOverButton,
                               bool isButtonDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int) override { return getFont(); }
    void drawButtonText (juce::Graphics& g, juce::TextButton& button, bool isMouseOverButton, bool isButtonDown) override;
    void drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool isMouseOverButton, bool isButtonDown) override;
    void drawAlertBox (juce::Graphics& g, juce::AlertWindow& window, const juce::Rectangle<int>& textArea, juce::TextLayout& layout) override;
    juce::Font getAlertWindowTitleFont() override { return getFont(); }
    juce::Font getAlertWindowMessageFont() override { return getFont(); }
    juce::Font getAlertWindowFont() override { return getFont(); }
    void drawPopupMenuBackground (juce::Graphics& g, int width, int height) override;
    void drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive, bool isHighlighted,
                            bool isTicked, bool hasSubMenu, const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override { return getFont(); }
    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY, int buttonW, int buttonH,
                       juce::ComboBox& box) override;
    juce::Font getComboBoxFont (juce::ComboBox&) override { return getFont(); }
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    void drawComboBoxTextWhenNothingSelected (juce::Graphics& g, juce::ComboBox& box, juce::Label& label) override;
    void drawLinearSlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos, float minSliderPos, float maxSliderPos,
                           juce::Slider::SliderStyle style, juce::Slider& slider) override;

    /** Once a scripted object exists, the slider's text box goes first, drawn or not. */
    void drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPosProportional, float rotaryStartAngle,
                           float rotaryEndAngle, juce::Slider& slider) override;

    //==============================================================================
    MarkdownStyleData getAlertWindowMarkdownStyleData() override;
    void drawNumberTag (juce::Graphics& g, juce::Colour c, juce::Rectangle<int> area, int offset, int size, int number) override;
    void drawPresetBrowserBackground (juce::Graphics& g, juce::Component* browser) override;
    void drawPresetBrowserColumnBackground (juce::Graphics& g, juce::Rectangle<int> listArea, const juce::String& emptyText) override;
    void drawPresetBrowserTag (juce::Graphics& g, bool blinking, bool active, bool selected, const juce::String& name,
                               juce::Rectangle<int> position) override;
    void drawPresetBrowserDialog (juce::Graphics& g, juce::Rectangle<int> area, juce::Rectangle<int> labelArea, const juce::String& title,
                                  const juce::String& command) override;
    void drawPresetBrowserListItem (juce::Graphics& g, int columnIndex, int rowIndex, const juce::String& itemName, juce::Rectangle<int> position,
                                    bool rowIsSelected, bool deleteMode, bool hover) override;
    void drawPresetBrowserSearchBar (juce::Graphics& g, juce::Rectangle<int> area) override;
    void drawTablePath (juce::Graphics& g, TableEditor& te, juce::Path& p, juce::Rectangle<float> area, float lineThickness) override;
    void drawTablePoint (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, bool isEdge, bool isHover, bool isDragged) override;
    void drawTableRuler (juce::Graphics& g, TableEditor& te, juce::Rectangle<float> area, float lineThickness, double rulerPosition) override;
    juce::Image createIcon (int iconType) override;

private:
    /** The table editor's own drawing interface, when it has one other than a Laf. */
    static TableEditor::LookAndFeelMethods* getTableFallback (TableEditor& te);

    JUCE_DECLARE_NON_COPYABLE (Laf)
};

} // namespace tovel
