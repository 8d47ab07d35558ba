#pragma once

#include "core/processors/ControlledObject.h"
#include "core/processors/PathFactory.h"
#include "resources/ExpansionHandler.h"
#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/BlackTextButtonLookAndFeel.h"
#include "ui/widgets/MarkdownTextView.h"
#include "ui/widgets/TovelShapeButton.h"
#include "ui/widgets/TvPropertyPanelLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace tovel
{

/** The icons of the expansion bar and popups: "filebased", "new", "open", "rebuild", "undo" and
    "redo" (names are normalised first, so "New" finds "new"); others give an empty path. */
class ExpansionPathFactory : public PathFactory
{
public:
    juce::String getId() const override { return "Expansion Pack"; }
    juce::Path createPath (const juce::String& name) const override;
};

/** The base of the expansion popups: a markdown text below markdownOffset pixels, drawn into
    the area reduced by 10. The popup closes when an expansion is loaded or created.
    [message thread] */
class ExpansionPopupBase : public juce::Component,
                           public ControlledObject,
                           public ExpansionHandler::Listener
{
public:
    explicit ExpansionPopupBase (MainController* mc);
    ~ExpansionPopupBase() override;

    /** Fills the popup. */
    virtual void initialise() = 0;

    /** Takes and parses the text; the popup becomes width x (topOffset + text height at
        width - 20 + 20). */
    void setMarkdownText (const juce::String& text, int width, int topOffset);

    const juce::String& getMarkdownText() const noexcept { return markdownText; }
    int getMarkdownOffset() const noexcept { return markdownOffset; }

    /** [any thread] Closes the popup this one is shown in, later on the message thread (a popup
        deleted meanwhile is left alone). */
    void onExpansionLoaded (Expansion* e) override;
    void paint (juce::Graphics& g) override;
    void resized() override;

protected:
    ExpansionHandler* getHandler() const;

    /** The handler may call from a loader thread at any time, so each popup kind registers at the
        end of its constructor and unregisters first thing in its destructor: registered from
        here, a call would meet the object while its type is still being set up or torn down. */
    void startListening();
    void stopListening();

    int markdownOffset = 0;
    std::unique_ptr<MarkdownTextView> renderer;
    juce::String markdownText;
    juce::Rectangle<int> markdownArea;
    ExpansionPathFactory factory;
    BlackTextButtonLookAndFeel blaf;

private:
    // Made on the message thread: a loader thread only copies it, which is safe where making a
    // first weak reference to the component is not.
    juce::Component::SafePointer<ExpansionPopupBase> selfReference { this };
};

/** The overview of every expansion, the failed ones with their errors. */
class ExpansionHandlerPopup : public ExpansionPopupBase
{
public:
    explicit ExpansionHandlerPopup (MainController* mc);
    ~ExpansionHandlerPopup() override;

    void initialise() override;
    void resized() override;

    /** The overview's markdown for a handler. */
    static juce::String createText (const ExpansionHandler& handler);

    juce::TextButton& getRefreshButton() noexcept { return refreshButton; }

private:
    juce::TextButton refreshButton { "Refresh expansions" };
};

/** The current expansion's info properties (editable) and its content per resource type. */
class ExpansionEditPopup : public ExpansionPopupBase
{
public:
    explicit ExpansionEditPopup (MainController* mc);
    ~ExpansionEditPopup() override;

    void initialise() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The content table's markdown for an expansion. */
    static juce::String createContentText (Expansion& e);

    juce::PropertyPanel& getPropertyPanel() noexcept { return panel; }

private:
    TvPropertyPanelLookAndFeel plaf;
    juce::PropertyPanel panel;
};

/** A one-line bar: "New", the expansion selector, "Rebuild" and "Edit". [message thread] */
class ExpansionEditBar : public FloatingTileContent,
                         public juce::Component,
                         public juce::Button::Listener,
                         public ExpansionHandler::Listener,
                         public juce::ComboBox::Listener
{
public:
    static const juce::Identifier& getPanelId();

    /** The selector's id of "No expansion". */
    static constexpr int noExpansionId = 4096;

    explicit ExpansionEditBar (FloatingTile* parent);
    ~ExpansionEditBar() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    int getPanelFixedHeight() const override { return 28; }

    /** "No expansion" (4096), then the expansions' names with ids 1, 2, ... */
    void refreshExpansionList();

    void buttonClicked (juce::Button* b) override;
    void comboBoxChanged (juce::ComboBox* c) override;
    void onExpansionCreated (Expansion*) override { refreshExpansionList(); }
    void onExpansionLoaded (Expansion* e) override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::ComboBox& getSelector() noexcept { return expansionSelector; }
    juce::Button& getButton (int index) noexcept { return *buttons[index]; }

    enum ButtonIndex
    {
        NewButton = 0,
        EditButton,
        RebuildButton
    };

private:
    ExpansionHandler* getHandler() const;
    void showPopup (std::unique_ptr<ExpansionPopupBase> popup, juce::Button& b);

    ExpansionPathFactory pathFactory;
    juce::OwnedArray<TovelShapeButton> buttons;
    juce::ComboBox expansionSelector { "Expansion Selector" };
};

} // namespace tovel
