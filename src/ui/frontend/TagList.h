#pragma once

#include "core/controller/UserPresetHandler.h"
#include "core/processors/ControlledObject.h"
#include "ui/frontend/PresetBrowserLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

/** The row of tag buttons of the preset browser: the tag names of the user-preset handler's tag
    cache. A click selects a tag as filter; in edit mode ("Edit Tags", blinking every 500 ms) it
    adds the tag to or removes it from the loaded preset file instead. [message thread] */
class TagList : public juce::Component,
                public PresetBrowserChildComponentBase,
                public ControlledObject,
                public MainController::UserPresetHandler::Listener,
                public juce::Button::Listener,
                public juce::Timer
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** The tags chosen as filter changed. */
        virtual void tagSelectionChanged (const juce::StringArray& selectedTags) = 0;

        /** The loaded preset's tags were rewritten. */
        virtual void tagCacheNeedsRebuilding() = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** One tag: active when the loaded preset has it, selected when it filters. */
    class Tag : public juce::Component
    {
    public:
        Tag (TagList& parent, const juce::String& name);

        void paint (juce::Graphics& g) override;
        void mouseDown (const juce::MouseEvent& e) override;

        const juce::String& getTagName() const noexcept { return name; }

        TagList& parent;
        const juce::String name;
        bool active = false, selected = false;
    };

    TagList (MainController* mc, PresetBrowser* browser);
    ~TagList() override;

    void addTagListener (Listener* l);
    void removeTagListener (Listener* l);

    /** One tag per name of the tag cache's list, in its order. */
    void rebuildTags();

    /** A click on the tag (what a mouse-down on it does). */
    void toggleTag (Tag& t);

    void onPresetLoaded (const juce::File& newPreset) override;
    void onPresetListChanged() override { rebuildTags(); }
    void buttonClicked (juce::Button* b) override;
    void timerCallback() override;
    void resized() override;

    int getNumTags() const noexcept { return tags.size(); }
    Tag* getTag (int index) const noexcept { return tags[index]; }
    juce::TextButton& getEditButton() noexcept { return editButton; }

    bool isInEditMode() const noexcept { return editMode; }
    bool isBlinking() const noexcept { return blinkState; }
    const juce::StringArray& getSelectedTags() const noexcept { return selectedTags; }
    const juce::StringArray& getCurrentFileTags() const noexcept { return currentFileTags; }

private:
    juce::File currentFile;
    juce::StringArray currentFileTags, selectedTags;
    bool blinkState = false, editMode = false;
    juce::TextButton editButton { "Edit Tags" };
    juce::OwnedArray<Tag> tags;
    juce::Array<juce::WeakReference<Listener>> tagListeners;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TagList)
};

} // namespace tovel
