/*
 * Shows the known tags as a row of clickable boxes with two uses. Outside edit mode a click
 * changes the set of selected tags and sends it to the listeners as a filter; in edit mode it
 * rewrites the tags in the loaded preset file, then rebuilds the shared tag cache. The handler's
 * callbacks keep the row in step with the loaded preset and the preset list, and a timer drives
 * the blinking while editing.
 */
#include "ui/frontend/TagList.h"

#include "ui/frontend/PresetBrowser.h"

namespace tovel
{

TagList::Tag::Tag (TagList& p, const juce::String& n) : parent (p), name (n) {}

void TagList::Tag::paint (juce::Graphics& g)
{
    parent.getPresetBrowserLookAndFeel().drawPresetBrowserTag (g, parent.blinkState, active, selected, name, getLocalBounds());
}

void TagList::Tag::mouseDown (const juce::MouseEvent&)
{
    parent.toggleTag (*this);
}

//==============================================================================
TagList::TagList (MainController* mc, PresetBrowser* browser) : PresetBrowserChildComponentBase (browser), ControlledObject (mc)
{
    auto& handler = mc->getUserPresetHandler();
    handler.addListener (this);

    addAndMakeVisible (editButton);
    editButton.addListener (this);

    rebuildTags();
    // Called by hand to pick up a preset loaded before this listener was registered. It follows
    // rebuildTags() because it marks the tags that already exist.
    onPresetLoaded (handler.getCurrentlyLoadedFile());
}

TagList::~TagList()
{
    getMainController()->getUserPresetHandler().removeListener (this);
    editButton.removeListener (this);
}

void TagList::addTagListener (Listener* l)
{
    tagListeners.addIfNotAlreadyThere (l);
}

void TagList::removeTagListener (Listener* l)
{
    tagListeners.removeAllInstancesOf (l);
    tagListeners.minimiseStorageOverheads();
}

void TagList::rebuildTags()
{
    tags.clear();

    for (const auto& name : getMainController()->getUserPresetHandler().getTagCache().tagList)
    {
        auto* t = tags.add (new Tag (*this, name));
        t->active = currentFileTags.contains (name);
        addAndMakeVisible (t);
    }

    resized();
}

void TagList::toggleTag (Tag& t)
{
    auto& cache = getMainController()->getUserPresetHandler().getTagCache();

    if (! editMode)
    {
        // Brings a stale cache up to date before the listeners hear of the new filter.
        if (cache.dirty)
            cache.rebuild();

        t.selected = ! t.selected;
        t.repaint();

        if (selectedTags.contains (t.name))
            selectedTags.removeString (t.name);
        else
            selectedTags.add (t.name);

        for (auto& l : tagListeners)
            if (l != nullptr)
                l->tagSelectionChanged (selectedTags);

        return;
    }

    if (! currentFile.existsAsFile())
        return;

    const bool wasAbsent = ! currentFileTags.contains (t.name);
    auto newTags = currentFileTags;

    if (wasAbsent)
        newTags.add (t.name);
    else
        newTags.removeString (t.name);

    // A file the disk did not take keeps its tags, and so does the row.
    if (! PresetBrowser::writeTagsToPresetFile (currentFile, newTags))
        return;

    currentFileTags = newTags;
    t.active = wasAbsent;
    t.repaint();
    // Rebuilt before the listeners are told, so they find the new tags if they read the cache.
    cache.rebuild();

    for (auto& l : tagListeners)
        if (l != nullptr)
            l->tagCacheNeedsRebuilding();
}

void TagList::onPresetLoaded (const juce::File& newPreset)
{
    currentFile = newPreset;
    editButton.setVisible (currentFile.existsAsFile());
    currentFileTags = currentFile.existsAsFile() ? PresetBrowser::getTagsFromPresetFile (currentFile) : juce::StringArray();

    for (auto* t : tags)
    {
        t->active = currentFileTags.contains (t->name);
        t->repaint();
    }
}

void TagList::buttonClicked (juce::Button* b)
{
    if (b != &editButton)
        return;

    // A click doesn't flip this button's toggle state by itself, so the state still holds the old
    // mode and its inverse is the new one.
    editMode = ! editButton.getToggleState();
    editButton.setToggleState (editMode, juce::dontSendNotification);

    if (editMode)
    {
        startTimer (500);
        return;
    }

    blinkState = false;
    stopTimer();

    for (auto* t : tags)
        t->repaint();
}

void TagList::timerCallback()
{
    blinkState = ! blinkState;

    for (auto* t : tags)
        t->repaint();
}

void TagList::resized()
{
    auto area = getLocalBounds();

    if (editButton.isVisible())
        editButton.setBounds (area.removeFromRight (80).reduced (3));

    const auto font = getPresetBrowserLookAndFeel().font;

    for (auto* t : tags)
    {
        // The 20 extra pixels are margins: text 40 wide takes a slot of 60, and reducing by 5
        // leaves a box of 50.
        const int w = (int) font.getStringWidthFloat (t->name) + 20;

        // The first tag that doesn't fit uses up the remaining width, so every later tag is hidden
        // too, even a narrower one.
        if (w > area.getWidth())
        {
            t->setBounds ({});
            area.setWidth (0);
            continue;
        }

        t->setBounds (area.removeFromLeft (w).reduced (5));
    }
}

} // namespace tovel
