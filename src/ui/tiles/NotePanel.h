/*
 * Declares a tile that pairs a text editor with its own look-and-feel and adds one property to
 * those of the base tile.
 */
#pragma once

#include "ui/tiles/FloatingTileContent.h"
#include "ui/widgets/PopupLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** A free multi-line text stored in the layout as "Text" (left out when empty). [message thread] */
class Note : public juce::Component,
             public FloatingTileContent,
             public juce::TextEditor::Listener
{
public:
    enum NotePropertyId
    {
        // Starts where the base ids end, so indices below it fall through to the base class and
        // numNotePropertyIds counts both sets.
        Text = FloatingTileContent::numPropertyIds,
        numNotePropertyIds
    };

    static const juce::Identifier& getPanelId();

    explicit Note (FloatingTile* parent);

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }
    int getPanelFixedHeight() const override { return 150; }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numNotePropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    juce::TextEditor& getEditor() noexcept { return editor; }

    void resized() override;

private:
    // Must stay declared before the editor: members are destroyed in reverse order, and the editor
    // still points to this look-and-feel until it is gone.
    PopupLookAndFeel plaf;
    juce::TextEditor editor;
};

} // namespace tovel
