// The module display panels and the two filter panels in floating tiles over a small module
// tree: what they offer, the widgets they build in their colours, the slider pack's layout and
// the filter display's refreshes.

#include "core/modulation/Plotter.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"
#include "core/tables/SliderPackData.h"
#include "core/tables/SliderPackProcessor.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TestEffects.h"
#include "support/TestMainController.h"
#include "support/TestSynths.h"
#include "tv_modules/effects/AnalyserEffect.h"
#include "tv_modules/effects/CurveEq.h"
#include "tv_modules/effects/PolyFilterEffect.h"
#include "tv_modules/modulators/AhdsrEnvelope.h"
#include "tv_modules/synths/WavetableSynth.h"
#include "ui/tiles/FilterDisplayPanels.h"
#include "ui/tiles/FloatingTile.h"
#include "ui/tiles/ModuleDisplayPanels.h"
#include "ui/widgets/SliderPack.h"
#include "ui/widgets/TableEditor.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

using namespace tovel;
using namespace velmora::test;

namespace
{
/** A module with three lookup tables that, like several engine modules, clamps the index it is
    asked for: only the panel's own check keeps an index past them from editing the last one. */
struct ThreeTableModule : public GainMasterEffect,
                          public LookupTableProcessor
{
    ThreeTableModule (MainController* mc, const juce::String& id) : GainMasterEffect (mc, id) {}

    // An index of 17 gives tables[2] and -2 gives tables[0], so the result is never null. A panel
    // has to compare its index with getNumTables() and cannot rely on a null table.
    Table* getTable (int index) const override { return &tables[(size_t) juce::jlimit (0, 2, index)]; }
    int getNumTables() const override { return 3; }

    // Mutable because getTable() is const yet hands out a writable Table pointer. The tables live
    // inside the module, so such a pointer lasts only as long as the module does.
    mutable std::array<SampleLookupTable, 3> tables;
};

/** A module with one slider pack. */
struct PackModule : public GainMasterEffect,
                    public SliderPackProcessor
{
    // A count of 0 is allowed here: the layout test uses it for a pack that has nothing to divide
    // its width by.
    PackModule (MainController* mc, const juce::String& id, int numSliders) : GainMasterEffect (mc, id)
    {
        data.setNumSliders (numSliders);
    }

    // Unlike the table module above, any index but 0 gives null. The pointer refers to a member,
    // so it must not be kept beyond the module.
    SliderPackData* getSliderPackData (int index) override { return index == 0 ? &data : nullptr; }
    const SliderPackData* getSliderPackData (int index) const override { return index == 0 ? &data : nullptr; }

    SliderPackData data;
};

// Holds the controller, a root chain and one tile at a time. Tests put their modules into the
// chain first and then call show(), which builds a tile from a JSON-like object and returns its
// panel. The next show() replaces the tile, so panels, widgets and references taken from an
// earlier one are dead after it.
struct DisplayPanels : public ::testing::Test
{
    DisplayPanels() { mc.root = &root; }

    ~DisplayPanels() override
    {
        // The tile goes first, while the modules its panel may be connected to still exist. The
        // message loop then runs briefly so that work already posted is handled before the root is
        // taken away.
        tile.reset();
        pumpFor (20);
        // The controller is declared before the root and so outlives it; clearing the pointer
        // keeps it from referring to a destroyed chain.
        mc.root = nullptr;
    }

    void addEffect (Processor* fx) { root.getEffectChain()->getHandler()->add (fx, nullptr); }
    void addToRoot (Processor* p) { root.getHandler()->add (p, nullptr); }

    /** A tile of the type connected to the module and index; the panel sized w x h. */
    template <class PanelType>
    PanelType* show (const juce::String& type, const juce::String& moduleId = {}, int index = -1, int w = 400, int h = 200)
    {
        // The object is reference counted: the juce::var made from it below takes the reference
        // and frees it, so it needs no delete.
        auto* object = new juce::DynamicObject();
        object->setProperty ("Type", type);

        // Without a module id the property is left out altogether, not stored as an empty string.
        // Tests use this for a panel that is to be connected later or only asked what it offers.
        if (moduleId.isNotEmpty())
            object->setProperty ("ProcessorId", moduleId);

        object->setProperty ("Index", index);
        // The new tile is built completely before the assignment destroys the old one, so for a
        // moment both exist.
        tile = std::make_unique<FloatingTile> (&mc, nullptr, juce::var (object));
        // A panel of another class makes the cast null. The check is an EXPECT because ASSERT
        // cannot be used in a function that returns a value; callers that go on to use the panel
        // have to stop on null themselves.
        auto* panel = dynamic_cast<PanelType*> (tile->getCurrentFloatingPanel());
        EXPECT_NE (panel, nullptr) << type;

        if (panel != nullptr)
            panel->setSize (w, h);

        return panel;
    }

    // The order of these members matters: the root is constructed with the address of the
    // controller, and destruction runs backwards from the tile to the controller.
    TestMainController mc;
    TestRootChain root { &mc };
    std::unique_ptr<FloatingTile> tile;
};

// Compares colours exactly, so blended edge pixels do not count as hits. The area receives the
// bounding box of the hits: pixels at (3, 5) and (7, 6) give x 3, y 5, width 5, height 2.
bool hasPixelOf (const juce::Image& image, juce::Colour c, juce::Rectangle<int>* area = nullptr)
{
    juce::Rectangle<int> found;
    bool any = false;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y) == c)
            {
                found = any ? found.getUnion ({ x, y, 1, 1 }) : juce::Rectangle<int> (x, y, 1, 1);
                any = true;
            }

    // Written without a hit as well; the caller then gets an empty rectangle, not its old value.
    if (area != nullptr)
        *area = found;

    return any;
}
} // namespace

//==============================================================================
TEST_F (DisplayPanels, EachPanelOffersTheModulesOfItsClassAndKeepsNineProperties)
{
    auto* synth = new WavetableSynth (&mc, "Wavetable", 4);
    addToRoot (synth);
    // One envelope sits in the synth's own gain chain and the other in the root's, so finding both
    // takes a walk through nested chains.
    synth->getGainChain()->getHandler()->add (new AhdsrEnvelope (&mc, "Env1", 4, Modulation::GainMode), nullptr);
    root.getGainChain()->getHandler()->add (new AhdsrEnvelope (&mc, "Env2", 8, Modulation::GainMode), nullptr);
    addEffect (new PolyFilterEffect (&mc, "Filter", 8));
    addEffect (new CurveEq (&mc, "EQ"));
    addEffect (new AnalyserEffect (&mc, "Analyser"));
    addEffect (new ThreeTableModule (&mc, "Tables"));

    struct Row
    {
        const char* type;
        const char* connectableType;
        juce::StringArray offered;
        bool usesIndex;
    };

    // The connectable type does not limit the list: FilterDisplay names PolyphonicFilter but
    // offers the equaliser too, and the two editors that name "unsupported" still offer modules.
    const Row rows[] = {
        { "AHDSRGraph", "AHDSR", { "Env2", "Env1" }, false },
        { "TableEditor", "unsupported", { "Tables" }, true },
        { "AudioAnalyser", "Analyser", { "Analyser" }, true },
        { "Waveform", "WavetableSynth", { "Wavetable" }, false },
        { "FilterDisplay", "PolyphonicFilter", { "EQ", "Filter" }, false },
        { "DraggableFilterPanel", "CurveEq", { "EQ" }, false },
        { "SliderPackEditor", "unsupported", { "Wavetable" }, false },
    };

    for (const auto& row : rows)
    {
        auto* panel = show<PanelWithProcessorConnection> (row.type);
        ASSERT_NE (panel, nullptr) << row.type;
        EXPECT_EQ (panel->getPanelTypeId().toString(), row.type);
        EXPECT_EQ (panel->getConnectableTypeId().toString(), row.connectableType) << row.type;
        EXPECT_EQ (panel->usesIndex(), row.usesIndex) << row.type;
        EXPECT_EQ (panel->getNumDefaultableProperties(), 9) << row.type;

        juce::StringArray ids;
        panel->listConnectableModules (ids);
        // Comparing the joined strings checks the order of the modules as well as their names.
        EXPECT_EQ (ids.joinIntoString (","), row.offered.joinIntoString (",")) << row.type;
    }

    // Every time-varying modulator (the chains too), never an effect.
    auto* plotter = show<PlotterPanel> ("Plotter");
    EXPECT_EQ (plotter->getConnectableTypeId().toString(), "LFO");
    EXPECT_FALSE (plotter->usesIndex());
    juce::StringArray modulators;
    plotter->listConnectableModules (modulators);
    // Only membership is checked, since the chains appear in this list too and neither their
    // number nor the order matters here.
    EXPECT_TRUE (modulators.contains ("Env1") && modulators.contains ("Env2") && modulators.contains ("GainModulation")) << modulators.joinIntoString (",");
    EXPECT_FALSE (modulators.contains ("EQ") || modulators.contains ("Filter"));

    // The index names: the tables of the connected module, and the three analyser displays.
    auto* tables = show<TableEditorPanel> ("TableEditor", "Tables", 1);
    juce::StringArray names;
    tables->listIndexNames (names);
    // The names count from 1 while the index counts from 0, so the connected index 1 is "Table 2".
    EXPECT_EQ (names, juce::StringArray ({ "Table 1", "Table 2", "Table 3" }));

    auto* analyser = show<AudioAnalyserComponent::Panel> ("AudioAnalyser", "Analyser", 2);
    names.clear();
    analyser->listIndexNames (names);
    EXPECT_EQ (names, juce::StringArray ({ "Goniometer", "Oscilloscope", "Spectral Analyser" }));
}

TEST_F (DisplayPanels, TheTableEditorEditsTheChosenTableAndAnIndexPastTheTablesShowsNothing)
{
    auto* module = new ThreeTableModule (&mc, "Tables");
    addEffect (module);

    auto* panel = show<TableEditorPanel> ("TableEditor", "Tables", 1);
    auto* editor = dynamic_cast<TableEditor*> (panel->getContent());
    ASSERT_NE (editor, nullptr);
    // Compares addresses, so an equal copy of the table would not pass. Index 1 is neither end of
    // the module's clamp, which makes a wrongly clamped index show up as well.
    EXPECT_EQ (editor->getEditedTable(), &module->tables[1]);

    // Just past the end, far past it, and negative. The module itself would answer these with
    // tables[2], tables[2] and tables[0].
    for (int index : { 3, 17, -2 })
    {
        panel->connectTo (module, index);
        EXPECT_EQ (panel->getContent(), nullptr) << index;
    }
}

TEST_F (DisplayPanels, TheAnalyserBuildsOneDisplayPerIndexAndNoneOutsideThem)
{
    addEffect (new AnalyserEffect (&mc, "Analyser"));
    auto* panel = show<AudioAnalyserComponent::Panel> ("AudioAnalyser", "Analyser", 0);
    EXPECT_NE (dynamic_cast<Goniometer*> (panel->getContent()), nullptr);

    // The same panel is reconnected to the same module with a new index, so the content has to be
    // rebuilt on an index change alone. The content must be fetched again after each connectTo().
    auto* module = panel->getConnectedProcessor();
    panel->connectTo (module, 1);
    EXPECT_NE (dynamic_cast<Oscilloscope*> (panel->getContent()), nullptr);
    panel->connectTo (module, 2);
    ASSERT_NE (dynamic_cast<FFTDisplay*> (panel->getContent()), nullptr);
    EXPECT_TRUE (panel->getContent()->isOpaque()) << "the default background is opaque";

    auto image = panel->getContent()->createComponentSnapshot (panel->getContent()->getLocalBounds());
    EXPECT_TRUE (hasPixelOf (image, juce::Colour (0xff808080))) << "the missing back end's message";
    // The corner lies clear of the message, so this pixel shows the background alone.
    EXPECT_EQ (image.getPixelAt (1, 1), juce::Colour (0xff333333));

    panel->connectTo (module, 3);
    EXPECT_EQ (panel->getContent(), nullptr);
}

TEST_F (DisplayPanels, TheWidgetsTakeThePanelDefaultColoursUnderTheirIds)
{
    auto* synth = new WavetableSynth (&mc, "Wavetable", 4);
    addToRoot (synth);
    auto* env = new AhdsrEnvelope (&mc, "Env", 4, Modulation::GainMode);
    synth->getGainChain()->getHandler()->add (env, nullptr);
    addEffect (new CurveEq (&mc, "EQ"));
    addEffect (new AnalyserEffect (&mc, "Analyser"));

    const auto white = juce::Colours::white;
    const auto black = juce::Colours::black;

    struct Row
    {
        const char* type;
        const char* module;
        int index;
        // Pairs of colour id and expected colour. The background has to come first, because the
        // opacity check at the end of the loop reads the front entry.
        std::vector<std::pair<int, juce::Colour>> colours;
    };

    // The ids are written as plain numbers, so a change to a widget's id enum fails here and does
    // not pass unnoticed.
    const Row rows[] = {
        { "AHDSRGraph", "Env", -1, { { 0, juce::Colour (0x00000000) }, { 1, white.withAlpha (0.1f) }, { 2, white.withAlpha (0.5f) }, { 3, white.withAlpha (0.05f) } } },
        { "Waveform", "Wavetable", -1, { { 1024, juce::Colour (0x00000000) }, { 1025, white }, { 1026, white.withAlpha (0.5f) } } },
        { "FilterDisplay", "EQ", -1, { { 1024, juce::Colour (0xff333333) }, { 1025, white }, { 1026, white.withAlpha (0.5f) }, { 1027, white.withAlpha (0.2f) }, { 1028, white } } },
        { "DraggableFilterPanel", "EQ", -1, { { 125160, juce::Colour (0x00000000) }, { 125161, white } } },
    };

    for (const auto& row : rows)
    {
        auto* panel = show<PanelWithProcessorConnection> (row.type, row.module, row.index);
        ASSERT_NE (panel, nullptr);
        auto* widget = panel->getContent();
        ASSERT_NE (widget, nullptr) << row.type;

        // Called without its inherit flag, findColour() does not look at colours set on parent
        // components, so a colour set only on the panel would not be found.
        for (const auto& [id, colour] : row.colours)
            EXPECT_EQ (widget->findColour (id), colour) << row.type << " colour " << id;

        // A widget may call itself opaque only if its background covers everything: 0xff333333
        // must give true, 0x00000000 must give false.
        EXPECT_EQ (widget->isOpaque(), row.colours.front().second.isOpaque()) << row.type;
    }

    // The draggable panel's graph: item 1 fills, item 2 outlines, on a clear background.
    auto* overlay = dynamic_cast<FilterDragOverlay*> (show<FilterDragOverlay::Panel> ("DraggableFilterPanel", "EQ")->getContent());
    ASSERT_NE (overlay, nullptr);
    EXPECT_EQ (overlay->getFilterGraph().findColour (FilterGraph::fillColour), white.withAlpha (0.5f));
    EXPECT_EQ (overlay->getFilterGraph().findColour (FilterGraph::lineColour), black.withAlpha (0.2f));
    EXPECT_EQ (overlay->getFilterGraph().findColour (FilterGraph::bgColour), juce::Colour (0x00000000));
    // The overlay is a direct child of its panel, so the panel's font is reached through the
    // parent. Only the heights are compared.
    EXPECT_EQ (overlay->getHandleFont().getHeight(), dynamic_cast<FloatingTileContent*> (overlay->getParentComponent())->getFont().getHeight());

    // The analyser displays ask the panel: background, item 1 and item 2.
    auto* analyser = dynamic_cast<AudioAnalyserComponent*> (show<AudioAnalyserComponent::Panel> ("AudioAnalyser", "Analyser", 1)->getContent());
    ASSERT_NE (analyser, nullptr);
    EXPECT_EQ (analyser->getAnalyserColour (12), juce::Colour (0xff333333));
    EXPECT_EQ (analyser->getAnalyserColour (13), juce::Colour (0xff888888));
    EXPECT_EQ (analyser->getAnalyserColour (14), juce::Colour (0xff444444));

    // The envelope graph follows an envelope module every 50 ms.
    auto* graph = dynamic_cast<AhdsrGraph*> (show<AhdsrGraph::Panel> ("AHDSRGraph", "Env")->getContent());
    ASSERT_NE (graph, nullptr);
    EXPECT_TRUE (graph->isTimerRunning());
    EXPECT_EQ (graph->getTimerInterval(), 50);

    // The slider pack's own background.
    addEffect (new PackModule (&mc, "Pack", 4));
    auto* pack = show<SliderPackPanel> ("SliderPackEditor", "Pack")->getContent();
    ASSERT_NE (pack, nullptr);
    EXPECT_EQ (pack->findColour (0x1001200), juce::Colour (0xff333333));
    EXPECT_TRUE (pack->isOpaque());
}

TEST_F (DisplayPanels, TheSliderPackIsCentredWithWholePixelSliders)
{
    addEffect (new PackModule (&mc, "Pack16", 16));
    addEffect (new PackModule (&mc, "Empty", 0));
    addEffect (new PackModule (&mc, "Pack512", 512));

    struct Row
    {
        const char* module;
        int width, x, packWidth;
    };

    // A slider gets the whole part of width / count. With 16 sliders, 250 gives 15 pixels each, a
    // pack of 240 and 10 left over, hence x 5; 257 leaves one pixel, and half of it rounds down to
    // x 0. 1030 over 512 gives 2 pixels each, 1024 in all and x 3. With no sliders, or less than a
    // pixel for each as with 512 in 400, the pack takes the full width.
    for (const auto& row : { Row { "Pack16", 257, 0, 256 }, Row { "Pack16", 250, 5, 240 }, Row { "Pack16", 16, 0, 16 }, Row { "Empty", 250, 0, 250 }, Row { "Pack512", 400, 0, 400 }, Row { "Pack512", 1030, 3, 1024 } })
    {
        auto* panel = show<SliderPackPanel> ("SliderPackEditor", row.module, -1, row.width, 100);
        auto* pack = dynamic_cast<SliderPack*> (panel->getContent());
        ASSERT_NE (pack, nullptr) << row.module;
        EXPECT_EQ (pack->getX(), row.x) << row.module << " " << row.width;
        EXPECT_EQ (pack->getWidth(), row.packWidth) << row.module << " " << row.width;
        EXPECT_EQ (pack->getY(), 0);
        EXPECT_EQ (pack->getHeight(), 100);
    }

    // A module of another class gives no pack.
    addEffect (new CurveEq (&mc, "EQ"));
    EXPECT_EQ (show<SliderPackPanel> ("SliderPackEditor", "EQ")->getContent(), nullptr);
}

TEST_F (DisplayPanels, APlotterComesAndGoesWhileTheAudioThreadFeedsIt)
{
    auto* synth = new TestSynth (&mc, 8, "Synth");
    addToRoot (synth);
    synth->addEnvelope (64);
    synth->prepareToPlay (44100.0, 256);
    auto* chain = synth->getGainChain();

    // The buffers and counters are captured by reference and declared before the audio thread
    // object, so they outlive it. After the start only the callback touches them.
    juce::AudioSampleBuffer out (2, 256);
    TovelEventBuffer events;
    uint16_t nextId = 1;
    int block = 0;

    SimulatedAudioThread audio (
        mc, [&] {
            events.clear();

            // The counter is already raised when the note is computed: blocks 0, 4 and 8 give 61,
            // 65 and 69, and block 12 starts again at 61.
            if (block++ % 4 == 0)
            {
                TovelEvent on (TovelEvent::Type::NoteOn, 1, 60 + block % 12, 100);
                on.setEventId (nextId++);
                events.insertSorted (on);
            }

            out.clear();
            synth->renderNextBlock (out, events);
        },
        SimulatedAudioThread::locked());

    // Shown, fed, then closed or switched to nothing, over and over.
    int fed = 0;

    for (int i = 0; i < 100; ++i)
    {
        auto* panel = show<PlotterPanel> ("Plotter");
        panel->connectTo (chain, -1);
        // Read from the chain anew in each round, because the plotter belongs to the panel and
        // goes away with the tile.
        auto* plotter = chain->getPlotter();
        ASSERT_NE (plotter, nullptr);
        // The target is an absolute block count, so it is taken from the present one; blocks
        // rendered before the connection do not count.
        audio.waitForBlocks (audio.getNumBlocks() + 3);
        // Counted and not asserted, so one round without values does not fail the test; more than
        // 50 of the 100 rounds must have been fed.
        fed += plotter->getNumReady() > 0 ? 1 : 0;

        // Even rounds disconnect before the tile closes and odd rounds close it while still
        // connected, so both ways of detaching run against the audio thread.
        if (i % 2 == 0)
            panel->connectTo (nullptr, -1);

        tile.reset();
        // Lets at least one more block render after the plotter has gone, which is when a stale
        // pointer in the chain would be used.
        audio.waitForBlocks (audio.getNumBlocks() + 1);
    }

    audio.stop();
    EXPECT_GT (fed, 50) << "the audio thread fed the plotters";
    EXPECT_EQ (chain->getPlotter(), nullptr);
}

//==============================================================================
TEST_F (DisplayPanels, TheFilterDisplayDrawsEveryBandOfAnEqualiserAndFollowsItsChanges)
{
    auto* eq = new CurveEq (&mc, "EQ");
    addEffect (eq);
    eq->prepareToPlay (44100.0, 512);

    // Bands 0 to 3 stand at 200, 400, 600 and 800 Hz.
    for (int band = 0; band < 4; ++band)
        eq->addBand (200.0 * (band + 1), 3.0);

    auto* panel = show<FilterGraph::Panel> ("FilterDisplay", "EQ");
    auto* graph = panel->getGraph();
    ASSERT_NE (graph, nullptr);
    EXPECT_EQ (graph->getNumFilters(), 4);
    // An equaliser is followed through its change messages, so no timer runs; a filter effect is
    // polled instead, as the next test shows.
    EXPECT_FALSE (panel->isTimerRunning());

    // Attributes are laid out band by band: band * numBandParameters + parameter. This one is the
    // Enabled switch of band 2.
    eq->setAttribute (2 * CurveEq::numBandParameters + CurveEq::Enabled, 0.0f, juce::dontSendNotification);
    EXPECT_TRUE (graph->getFilter (2)->enabled) << "not before the change message";
    // The synchronous form calls the listeners before it returns, so the graph can be checked at
    // once without running the message loop.
    eq->sendSynchronousChangeMessage();
    EXPECT_FALSE (graph->getFilter (2)->enabled);
    EXPECT_TRUE (graph->getFilter (1)->enabled);

    // The curve follows the band's frequency.
    eq->setAttribute (0 * CurveEq::numBandParameters + CurveEq::Freq, 5000.0f, juce::dontSendNotification);
    eq->sendSynchronousChangeMessage();
    const auto expected = eq->getCoefficients (0);
    EXPECT_DOUBLE_EQ (graph->getFilter (0)->numerator[0], (double) expected.coefficients[0]);
    // The coefficients are stored as b0, b1, b2, a1, a2 with a0 taken as 1, so index 3 belongs to
    // denominator[1].
    EXPECT_DOUBLE_EQ (graph->getFilter (0)->denominator[1], (double) expected.coefficients[3]);

    // Bands added or removed on the equaliser: one curve per band, no curve of a removed one.
    eq->removeBand (3);
    eq->sendSynchronousChangeMessage();
    EXPECT_EQ (graph->getNumFilters(), 3);

    // Two bands arrive before a single message, so the graph has to catch up from three curves to
    // five in one step.
    eq->addBand (8000.0, -6.0);
    eq->addBand (9000.0, 6.0);
    eq->sendSynchronousChangeMessage();
    ASSERT_EQ (graph->getNumFilters(), 5);
    EXPECT_FALSE (graph->getFilter (2)->enabled) << "the flags survive a rebuild";
    EXPECT_DOUBLE_EQ (graph->getFilter (4)->numerator[0], (double) eq->getCoefficients (4).coefficients[0]);
}

TEST_F (DisplayPanels, TheFilterDisplayPollsAFilterEffectAndRedrawsOnlyChangedCoefficients)
{
    auto* filter = new PolyFilterEffect (&mc, "Filter", 8);
    addEffect (filter);
    filter->prepareToPlay (44100.0, 512);

    auto* panel = show<FilterGraph::Panel> ("FilterDisplay", "Filter");
    auto* graph = panel->getGraph();
    ASSERT_NE (graph, nullptr);
    EXPECT_EQ (graph->getNumFilters(), 1);
    ASSERT_TRUE (panel->isTimerRunning());
    EXPECT_EQ (panel->getTimerInterval(), 30);

    // The poll is called by hand, which keeps the number of polls exact.
    panel->timerCallback();
    EXPECT_EQ (panel->getNumCoefficientRedraws(), 1) << "the first poll draws the response";
    panel->timerCallback();
    EXPECT_EQ (panel->getNumCoefficientRedraws(), 1) << "equal coefficients draw nothing";

    // No notification is sent, so the poll alone can discover the new frequency.
    filter->setAttribute (PolyFilterEffect::Frequency, 2500.0f, juce::dontSendNotification);
    panel->timerCallback();
    EXPECT_EQ (panel->getNumCoefficientRedraws(), 2);
    const auto c = filter->getCurrentCoefficients();
    EXPECT_DOUBLE_EQ (graph->getFilter (0)->numerator[0], (double) c.coefficients[0]);

    EXPECT_FALSE (graph->isDrawingFlat());
    filter->setBypassed (true);
    panel->timerCallback();
    EXPECT_TRUE (graph->isDrawingFlat()) << "bypass shows the flat line within one poll";
    filter->setBypassed (false);
    panel->timerCallback();
    EXPECT_FALSE (graph->isDrawingFlat());

    // A module that goes leaves the poll nothing to do.
    root.getEffectChain()->getHandler()->remove (filter, false);
    // The chain is told not to delete the module, so the test does it, while the panel is still
    // connected to it.
    delete filter;
    panel->timerCallback();
    EXPECT_EQ (panel->getConnectedProcessor(), nullptr);
    // Still 2: the two bypass changes and the poll without a module do not count as coefficient
    // redraws.
    EXPECT_EQ (panel->getNumCoefficientRedraws(), 2);
}

TEST_F (DisplayPanels, TheDraggablePanelShowsTheSpectrumMessageOnlyWhileTheAnalyserIsOn)
{
    auto* eq = new CurveEq (&mc, "EQ");
    addEffect (eq);
    eq->addBand (1000.0, 6.0);

    auto* panel = show<FilterDragOverlay::Panel> ("DraggableFilterPanel", "EQ", -1, 400, 200);
    auto* overlay = dynamic_cast<FilterDragOverlay*> (panel->getContent());
    ASSERT_NE (overlay, nullptr);
    auto& spectrum = overlay->getFFTDisplay();
    ASSERT_FALSE (spectrum.getBounds().isEmpty());
    // Both start as true, so a false can come only from the call. The spectrum must let clicks
    // pass to what lies under it.
    bool clicks = true, childClicks = true;
    spectrum.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);

    const juce::Colour grey (0xff808080);
    // Each call paints anew, so a changed switch shows without waiting for a repaint. The
    // reference captured here ends with this tile and must not be used after the next show().
    auto renderSpectrum = [&spectrum] { return spectrum.createComponentSnapshot (spectrum.getLocalBounds(), false); };

    EXPECT_FALSE (hasPixelOf (renderSpectrum(), grey)) << "the switch is off";

    eq->enableSpectrumAnalyser (true);
    juce::Rectangle<int> text;
    ASSERT_TRUE (hasPixelOf (renderSpectrum(), grey, &text));
    // The box encloses only pixels of the exact grey, not the whole text layout, so its centre may
    // be off by a few pixels.
    EXPECT_NEAR (text.getCentreX(), spectrum.getWidth() / 2, 3);
    EXPECT_NEAR (text.getCentreY(), spectrum.getHeight() / 2, 3);

    // The analyser switch stays on, so the bypass alone must hide the message.
    eq->setBypassed (true);
    EXPECT_FALSE (hasPixelOf (renderSpectrum(), grey)) << "a bypassed EQ shows no spectrum";

    // An equaliser without bands: an empty graph.
    addEffect (new CurveEq (&mc, "Empty"));
    auto* empty = dynamic_cast<FilterDragOverlay*> (show<FilterDragOverlay::Panel> ("DraggableFilterPanel", "Empty")->getContent());
    ASSERT_NE (empty, nullptr);
    EXPECT_EQ (empty->getFilterGraph().getNumFilters(), 0);
    EXPECT_EQ (empty->getNumDragComponents(), 0);
}
