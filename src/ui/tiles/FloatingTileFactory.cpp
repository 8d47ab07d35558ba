#include "ui/tiles/AboutPagePanel.h"
#include "ui/tiles/CustomSettingsWindow.h"
#include "ui/tiles/FilterDisplayPanels.h"
#include "ui/tiles/FloatingTileContent.h"
#include "ui/tiles/MPEPanel.h"
#include "ui/tiles/MidiKeyboardPanel.h"
#include "ui/tiles/MidiOverlayPanel.h"
#include "ui/tiles/MidiPanels.h"
#include "ui/tiles/ModuleDisplayPanels.h"
#include "ui/tiles/PlaceholderPanel.h"
#include "ui/tiles/PresetBrowserPanel.h"
#include "ui/tiles/StatusPanels.h"
#include "ui/tiles/TableFloatingTileBase.h"

namespace tovel
{

void FloatingTileContent::Factory::registerType (const juce::Identifier& id, int menuIndex, CreateFunction f)
{
    // The three lists must grow together, since a position found in ids is used directly in the
    // other two. An id registered twice is stored twice, but indexOf finds the first, so the
    // earlier registration wins.
    ids.add (id);
    menuIndexes.add (menuIndex);
    createFunctions.push_back (std::move (f));
}

void FloatingTileContent::Factory::registerStandIn (const juce::Identifier& id, int menuIndex)
{
    // The id is captured by value because the stored function outlives this call and its reference
    // parameter.
    registerType (id, menuIndex, [id] (FloatingTile* parent) -> FloatingTileContent* { return new PlaceholderPanel (parent, id); });
}

namespace
{
FloatingTileContent::Factory::CreateFunction& fttDocumentationPanelCreateFunction()
{
    // Built on first use, so a call made during static initialisation also finds it ready. It
    // starts empty, which stands for "none set".
    static FloatingTileContent::Factory::CreateFunction f;
    return f;
}
} // namespace

void FloatingTileContent::Factory::setDocumentationPanelCreateFunction (CreateFunction f)
{
    fttDocumentationPanelCreateFunction() = std::move (f);
}

void FloatingTileContent::Factory::registerFrontendPanelTypes()
{
    // The order is kept in the id list, and whichever type a factory registers first becomes the
    // fallback of createFromId.
    registerType<EmptyComponent> (1);
    registerType<PresetBrowserPanel> (15);
    registerType<AboutPagePanel> (55);
    registerType<MidiKeyboardPanel> (12);
    registerType<PerformanceLabelPanel> (47);
    registerType<MidiOverlayPanel> (13);
    registerType<ActivityLedPanel> (48);
    registerType<CustomSettingsWindowPanel> (51);
    registerType<MidiSourcePanel> (53);
    registerType<MidiChannelPanel> (54);
    registerType<TooltipPanel> (52);
    registerType<MidiLearnPanel> (11);
    registerType<FrontendMacroPanel> (14);
    registerType<AudioAnalyserComponent::Panel> (28);
    registerType<WaveformComponent::Panel> (57);
    registerType<FilterGraph::Panel> (61);
    registerType<FilterDragOverlay::Panel> (62);
    registerType<MPEPanel> (63);
    registerType<AhdsrGraph::Panel> (58);

    // An empty function tests false. Otherwise a copy is registered, so changing the slot later
    // leaves factories that are already filled as they were.
    if (const auto& createDocumentationPanel = fttDocumentationPanelCreateFunction())
        registerType ("MarkdownPanel", 60, createDocumentationPanel);
    else
        registerStandIn ("MarkdownPanel", 60); // the ui tests build no documentation layer
}

FloatingTileContent* FloatingTileContent::Factory::createFromId (const juce::Identifier& id, FloatingTile* parent) const
{
    // With nothing registered there is no position 0 to fall back to, and the lookup below would
    // read past the end of the vector.
    if (createFunctions.empty())
        return new EmptyComponent (parent);

    // indexOf gives -1 for an unknown id, which jmax turns into 0, the first registered type.
    const int index = juce::jmax (0, ids.indexOf (id));
    return createFunctions[(size_t) index](parent);
}

int FloatingTileContent::Factory::getMenuIndex (const juce::Identifier& id) const
{
    const int index = ids.indexOf (id);
    // 0 has no case in getIconPath, so an unregistered type ends up without an icon.
    return index >= 0 ? menuIndexes[index] : 0;
}

juce::Path FloatingTileContent::Factory::getIconPath (int menuIndex)
{
    // Outlines on a 10 x 10 grid, in the toolkit's path text form.
    const char* data = nullptr;

    // Coordinates in this text form are absolute even though the letters are lowercase, unlike in
    // SVG: case 2 runs (0,4), (10,4), (10,6), (0,6), a bar 10 wide and 2 high. Numbers without a
    // case, such as 12 or 47, return an empty path before data, still null, is read.
    switch (menuIndex)
    {
        case 2: data = "m 0 4 l 10 4 l 10 6 l 0 6 z"; break;                                                                    // spacer: a bar
        case 3: data = "m 0 0 l 4 0 l 4 4 l 0 4 z m 6 0 l 10 0 l 10 4 l 6 4 z m 0 6 l 10 6 l 10 10 l 0 10 z"; break;            // toggle bar
        case 5: data = "m 0 0 l 10 0 l 10 4 l 0 4 z m 0 6 l 10 6 l 10 10 l 0 10 z"; break;                                      // rows
        case 6: data = "m 0 0 l 4 0 l 4 10 l 0 10 z m 6 0 l 10 0 l 10 10 l 6 10 z"; break;                                      // columns
        case 7: data = "m 0 0 l 4 0 l 4 2 l 10 2 l 10 10 l 0 10 z"; break;                                                      // tabs
        case 8: data = "m 0 0 l 7 0 l 10 3 l 10 10 l 0 10 z"; break;                                                            // note
        case 15: data = "m 0 0 l 10 0 l 10 2 l 0 2 z m 0 4 l 10 4 l 10 6 l 0 6 z m 0 8 l 10 8 l 10 10 l 0 10 z"; break;         // preset list
        case 16: data = "m 5 0 l 10 5 l 5 10 l 0 5 z"; break;                                                                   // connector
        case 25: data = "m 0 10 l 3 4 l 6 6 l 10 0 l 10 10 z"; break;                                                           // table
        case 26: data = "m 0 10 l 0 4 l 2 4 l 2 10 z m 4 10 l 4 1 l 6 1 l 6 10 z m 8 10 l 8 6 l 10 6 l 10 10 z"; break;         // slider pack
        case 27: data = "m 0 6 q 2.5 0 5 5 q 7.5 10 10 4 l 10 6 q 7.5 12 5 7 q 2.5 2 0 8 z"; break;                             // plotter
        case 60: data = "m 0 0 l 10 0 l 10 1.5 l 0 1.5 z m 0 3 l 7 3 l 7 4.5 l 0 4.5 z m 0 6 l 10 6 l 10 7.5 l 0 7.5 z"; break; // text
        default: return {};
    }

    juce::Path p;
    p.restoreFromString (data);
    return p;
}

std::unique_ptr<juce::DrawablePath> FloatingTileContent::Factory::getIcon (int menuIndex)
{
    const auto path = getIconPath (menuIndex);

    if (path.isEmpty())
        return nullptr;

    auto icon = std::make_unique<juce::DrawablePath>();
    icon->setPath (path);
    icon->setFill (juce::Colours::white.withAlpha (0.7f));
    return icon;
}

//==============================================================================
PlaceholderPanel::PlaceholderPanel (FloatingTile* parent, const juce::Identifier& id)
    : FloatingTileContent (parent),
      typeId (id)
{
}

juce::var PlaceholderPanel::toDynamicObject() const
{
    auto object = FloatingTileContent::toDynamicObject();

    // The base class writes first and keeps its value for every name it wrote; only the remaining
    // names are filled in from the JSON read earlier. An unknown entry such as "Foo": 3 therefore
    // survives loading and saving. Before anything was read there is no object, and the base's
    // result is returned alone.
    if (auto* read = readData.getDynamicObject())
        for (const auto& entry : read->getProperties())
            if (! object.getDynamicObject()->hasProperty (entry.name))
                object.getDynamicObject()->setProperty (entry.name, entry.value);

    return object;
}

void PlaceholderPanel::fromDynamicObject (const juce::var& data)
{
    FloatingTileContent::fromDynamicObject (data);
    // Replaces what an earlier call kept. The object is shared with the caller's data, so
    // toDynamicObject adds to its own result and leaves this one unchanged.
    readData = data;
}

} // namespace tovel
