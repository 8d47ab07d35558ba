/*
 * Keeps a sampler id and a sample-map list through the reading and writing of a layout, and finds
 * the interface script around the panel. The script is looked up once, in the constructor, and
 * held weakly as a Processor; the getter casts it back on each call.
 */
#include "ui/tiles/SampleMapBrowser.h"

#include "scripting/processors/JavascriptProcessor.h"
#include "ui/scripted/ScriptContentComponent.h"
#include "ui/tiles/FloatingTile.h"

namespace tovel
{

const juce::Identifier& SampleMapBrowser::getPanelId()
{
    static const juce::Identifier id ("SampleMapBrowser");
    return id;
}

SampleMapBrowser::SampleMapBrowser (FloatingTile* parent) : FloatingTileContent (parent)
{
    juce::Component* c = parent != nullptr ? parent->getParentComponent() : nullptr;

    // The walk starts at the tile's parent and stops at the nearest script content, so with nested
    // interfaces the innermost one counts. The tile must already sit in its component tree: a
    // later move is not followed.
    for (; c != nullptr; c = c->getParentComponent())
    {
        if (auto* content = dynamic_cast<ScriptContentComponent*> (c))
        {
            scriptProcessor = dynamic_cast<Processor*> (content->getScriptProcessor());
            break;
        }
    }

    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::black.withAlpha (0.97f));
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour1, juce::Colour (0xff90ffb1));
}

SampleMapBrowser::~SampleMapBrowser()
{
    columns.clear();
}

JavascriptProcessor* SampleMapBrowser::getScriptProcessor() const
{
    // Null when no script content was found, when its processor has been deleted, or when the
    // processor is not a JavascriptProcessor.
    return dynamic_cast<JavascriptProcessor*> (scriptProcessor.get());
}

juce::var SampleMapBrowser::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyIfChanged (object, SamplerId, samplerId, getDefaultProperty (SamplerId));
    storePropertyIfChanged (object, SampleList, juce::var (sampleList), getDefaultProperty (SampleList));
    return object;
}

void SampleMapBrowser::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);
    samplerId = readPropertyOrDefault (data, SamplerId).toString();

    // Cleared before the read, so entries of an earlier layout do not stay when the new value is
    // not an array.
    sampleList.clearQuick();

    // The read value holds the array: without a list it is the only one that does.
    const auto list = readPropertyOrDefault (data, SampleList);

    if (auto* items = list.getArray())
        sampleList.addArray (*items);
}

juce::var SampleMapBrowser::getDefaultProperty (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultProperty (index);

    switch (index)
    {
        case SamplerId: return juce::String();
        case SampleList: return juce::var (juce::Array<juce::var>());
        default: return {};
    }
}

juce::Identifier SampleMapBrowser::getDefaultablePropertyId (int index) const
{
    if (index < FloatingTileContent::numPropertyIds)
        return FloatingTileContent::getDefaultablePropertyId (index);

    switch (index)
    {
        case SamplerId: return "SamplerId";
        case SampleList: return "SampleList";
        default: return {};
    }
}

void SampleMapBrowser::resized()
{
    const int n = columns.size();

    if (n == 0)
        return;

    // Whole pixels only: a width of 100 with 3 columns gives 33 each, at 0, 33 and 66, and one
    // pixel stays free on the right. The inset of 3 then leaves each column 27 wide. The early
    // return above prevents a division by zero.
    const int w = getWidth() / n;

    for (int i = 0; i < n; ++i)
        columns[i]->setBounds (juce::Rectangle<int> (i * w, 0, w, getHeight()).reduced (3));
}

} // namespace tovel
