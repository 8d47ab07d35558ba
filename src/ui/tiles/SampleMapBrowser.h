#pragma once

#include "ui/tiles/FloatingTileContent.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

class JavascriptProcessor;
class Processor;

/** A panel for browsing a sampler's sample maps inside a scripted interface: it keeps the
    sampler to follow ("SamplerId") and a list of sample-map entries ("SampleList"), remembers
    the interface script that hosts it and lays its columns out side by side. It creates no
    columns and draws nothing itself. Reading a layout takes the base and its own properties, so
    a layout written again keeps them. [message thread] */
class SampleMapBrowser : public juce::Component,
                         public FloatingTileContent
{
public:
    enum SampleMapBrowserPropertyId
    {
        SamplerId = FloatingTileContent::numPropertyIds,
        SampleList,
        numSampleMapBrowserPropertyIds
    };

    static const juce::Identifier& getPanelId();

    explicit SampleMapBrowser (FloatingTile* parent);
    ~SampleMapBrowser() override;

    juce::Identifier getPanelTypeId() const override { return getPanelId(); }

    juce::var toDynamicObject() const override;
    void fromDynamicObject (const juce::var& data) override;
    juce::var getDefaultProperty (int index) const override;
    int getNumDefaultableProperties() const override { return numSampleMapBrowserPropertyIds; }
    juce::Identifier getDefaultablePropertyId (int index) const override;

    const juce::String& getSamplerId() const noexcept { return samplerId; }
    const juce::Array<juce::var>& getSampleList() const noexcept { return sampleList; }

    /** The script of the interface that holds the panel; null outside one. */
    JavascriptProcessor* getScriptProcessor() const;

    void resized() override;

private:
    juce::String samplerId;
    juce::Array<juce::var> sampleList;
    juce::ValueTree currentSampleMap;
    juce::WeakReference<Processor> scriptProcessor;
    juce::OwnedArray<juce::Component> columns;
};

} // namespace tovel
