/*
 * Implements three small display panels: a text line with load, memory and voices, a MIDI activity
 * light, and a host for the tooltip bar. The first two poll the main controller from their own
 * timers, started in the constructors, and skip the query when there is no controller. The tooltip
 * panel starts and stops the timer of its bar instead. Reading a layout passes the base's colours
 * and font on to the child components, while the paint methods ask for theirs at each call.
 */
#include "ui/tiles/StatusPanels.h"

#include "core/controller/MainController.h"
#include "resources/Expansion.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "resources/PoolHelpers.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "tools/SaturatingCasts.h"
#include "ui/widgets/SharedFontSet.h"

namespace tovel
{

namespace
{
// Null pools, or a sample pool of another class, count as 0 bytes, so callers can add up the
// results without checks.
juce::int64 sampleBytesOf (PoolCollection* pools)
{
    if (pools != nullptr)
        if (auto* pool = dynamic_cast<ModulatorSamplerSoundPool*> (pools->getPoolBase (FileHandlerBase::Samples)))
            return pool->getMemoryUsageForAllSamples();

    return 0;
}
} // namespace

//==============================================================================
const juce::Identifier& PerformanceLabelPanel::getPanelId()
{
    static const juce::Identifier id ("PerformanceLabel");
    return id;
}

// White text and the bold font hold until a layout is read; fromDynamicObject then replaces both.
PerformanceLabelPanel::PerformanceLabelPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colours::transparentBlack);
    getColourHolder().setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white);

    label.setEditable (false);
    label.setColour (juce::Label::textColourId, juce::Colours::white);
    label.setFont (SharedFontSet::copyBoldFont());
    addAndMakeVisible (label);
    startTimer (refreshIntervalMs);
}

void PerformanceLabelPanel::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);
    label.setColour (juce::Label::textColourId, getStyleColour (ColourHolder::textColour));
    label.setFont (getFont());
}

// Builds the text from plain values, without touching the panel. Memory is divided by 1024 twice
// and shown with one decimal: 1572864 bytes read as "1.5MB".
juce::String PerformanceLabelPanel::createText (float cpuPercent, juce::int64 sampleBytes, int numVoices)
{
    const double megabytes = (double) sampleBytes / 1024.0 / 1024.0;
    // A load over an empty block may be NaN: a plain cast of it is undefined.
    return "CPU: " + juce::String (SaturatingCasts::toInt ((double) cpuPercent)) + "%, RAM: " + juce::String (megabytes, 1) + "MB , Voices: " + juce::String (numVoices);
}

// Adds the expansions' samples to the project's: 100 MB in the project and 20 and 30 MB in two
// expansions give 150 MB. While expansions are disabled only the project counts.
juce::int64 PerformanceLabelPanel::getSampleMemory (MainController& mc)
{
    auto bytes = sampleBytesOf (PoolCollection::getProjectPoolCollection (&mc));

    // The handler only exists with the resources' services.
    if (mc.getFrontendHandler() != nullptr)
    {
        auto& expansions = mc.getExpansionHandler();

        if (expansions.isEnabled())
            for (int i = 0; i < expansions.getNumExpansions(); ++i)
                if (auto* e = expansions.getExpansion (i))
                    bytes += sampleBytesOf (e->getPoolCollection());
    }

    return bytes;
}

void PerformanceLabelPanel::timerCallback()
{
    // Without a controller the label keeps its last text. No notification is sent, since the
    // change does not come from a user's edit.
    if (auto* mc = getMainController())
        label.setText (createText (mc->getCpuUsage(), getSampleMemory (*mc), mc->getNumActiveVoicesAfterLastBlock()), juce::dontSendNotification);
}

void PerformanceLabelPanel::paint (juce::Graphics& g)
{
    g.fillAll (getStyleColour (ColourHolder::bgColour));
}

void PerformanceLabelPanel::resized()
{
    label.setBounds (getLocalBounds());
}

//==============================================================================
const juce::Identifier& ActivityLedPanel::getPanelId()
{
    static const juce::Identifier id ("ActivityLed");
    return id;
}

ActivityLedPanel::ActivityLedPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    // An opaque component promises to cover its whole area, which the black fill at the start of
    // paint does. Without that fill, old pixels could remain.
    setOpaque (true);
    startTimer (refreshIntervalMs);
}

juce::Identifier ActivityLedPanel::getDefaultablePropertyId (int index) const
{
    static const juce::Identifier on ("OnImage"), off ("OffImage"), label ("ShowMidiLabel");

    switch (index)
    {
        case OnImage: return on;
        case OffImage: return off;
        case ShowMidiLabel: return label;
        default: return FloatingTileContent::getDefaultablePropertyId (index);
    }
}

juce::var ActivityLedPanel::getDefaultProperty (int index) const
{
    switch (index)
    {
        case OnImage:
        case OffImage: return juce::String();
        case ShowMidiLabel: return true;
        default: return FloatingTileContent::getDefaultProperty (index);
    }
}

juce::var ActivityLedPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();
    storePropertyIfChanged (object, OffImage, offName, getDefaultProperty (OffImage));
    storePropertyIfChanged (object, OnImage, onName, getDefaultProperty (OnImage));
    storePropertyIfChanged (object, ShowMidiLabel, showMidiLabel, getDefaultProperty (ShowMidiLabel));
    return object;
}

// Names and images are kept separately: the names are what toDynamicObject writes, so a name whose
// image could not be loaded is still saved.
void ActivityLedPanel::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);

    showMidiLabel = (bool) readPropertyOrDefault (data, ShowMidiLabel);
    onName = readPropertyOrDefault (data, OnImage).toString();
    offName = readPropertyOrDefault (data, OffImage).toString();

    // An empty name clears the image of an earlier layout instead of keeping it.
    onImage = onName.isNotEmpty() ? loadImage (onName) : juce::Image();
    offImage = offName.isNotEmpty() ? loadImage (offName) : juce::Image();
    repaint();
}

// Gives an invalid image when the services are absent or the pool has no data for the name; paint
// then draws no light.
juce::Image ActivityLedPanel::loadImage (const juce::String& name) const
{
    auto* mc = getMainController();

    // Without the resources' services there is no image pool.
    if (mc == nullptr || mc->getFrontendHandler() == nullptr)
        return {};

    const PoolHelpers::Reference ref (mc, name, FileHandlerBase::Images);
    const auto pooled = mc->getExpansionHandler().loadImageReference (ref, LoadWeak);

    if (auto* image = pooled.getData())
        return *image;

    return {};
}

// The state holds for one timer interval, until the next tick asks again. Without a controller it
// stays as it was.
void ActivityLedPanel::timerCallback()
{
    if (auto* mc = getMainController())
        isOnState = mc->checkAndResetMidiInputFlag();

    repaint();
}

void ActivityLedPanel::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::black);
    g.setColour (juce::Colours::white);
    g.setFont (getFont());

    if (showMidiLabel)
        g.drawText ("MIDI", juce::Rectangle<int> (0, 0, 100, getHeight()), juce::Justification::centredLeft);

    // Chosen on each paint, so a change of state needs no more than a repaint. With only an "on"
    // image set, the light disappears while there is no input.
    const auto& image = isOnState ? onImage : offImage;

    if (image.isValid())
    {
        // The image moves right to make room for the text: it spans x 38 to 62 with the label and
        // 2 to 26 without. The proportions are kept, centred in that area.
        const juce::Rectangle<float> area ((float) (showMidiLabel ? 38 : 2), 2.0f, 24.0f, (float) getHeight());
        g.drawImage (image, area, juce::RectanglePlacement::centred);
    }
}

//==============================================================================
const juce::Identifier& TooltipPanel::getPanelId()
{
    static const juce::Identifier id ("TooltipPanel");
    return id;
}

TooltipPanel::TooltipPanel (FloatingTile* parent) : FloatingTileContent (parent)
{
    getColourHolder().setDefaultPanelColour (ColourHolder::bgColour, juce::Colour (0xff383838));
    getColourHolder().setDefaultPanelColour (ColourHolder::textColour, juce::Colours::white.withAlpha (0.8f));
    getColourHolder().setDefaultPanelColour (ColourHolder::itemColour1, juce::Colours::white.withAlpha (0.2f));

    addAndMakeVisible (bar);
    bar.startTimer (TooltipBar::timerIntervalMs);
}

// The panel started this timer, so it ends it too, before the bar is destroyed.
TooltipPanel::~TooltipPanel()
{
    bar.stopTimer();
}

// The bar has colour ids of its own, so the panel's colours must be copied over after the base has
// read them. A later change of the panel's colours reaches the bar only through another read.
void TooltipPanel::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);

    bar.setColour (TooltipBar::backgroundColour, getStyleColour (ColourHolder::bgColour));
    bar.setColour (TooltipBar::iconColour, getStyleColour (ColourHolder::itemColour1));
    bar.setColour (TooltipBar::textColour, getStyleColour (ColourHolder::textColour));
    bar.setFont (getFont());
    bar.repaint();
}

void TooltipPanel::resized()
{
    bar.setBounds (getLocalBounds());
}

} // namespace tovel
