// The slider pack, table and audio waveform components as scripts use them: their methods, the
// data they show (their own, a module's of the owning synth or a script data object's), their
// property reactions and their saved state.

#include "ScriptInRootFixture.h"

#include "core/tables/MidiTable.h"
#include "core/tables/SampleLookupTable.h"
#include "core/tables/SliderPackData.h"
#include "core/tables/SliderPackProcessor.h"
#include "resources/AudioSampleProcessor.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/api/ScriptingComplexData.h"
#include "scripting/processors/JavascriptMasterEffect.h"
#include "support/AllocationGuard.h"
#include "support/ChangeCounter.h"
#include "support/MessageThread.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace velmora::test;
using namespace tovel;

namespace
{
using C = ScriptingApi::Content;

/** A MIDI script in the root with a module of each data kind beside it: a velocity table
    (128 entries), a controller table (a sample lookup table), an array modulator's slider pack
    and a convolution's audio file. */
struct DataComponents : public ScriptInRootFixture
{
    // The third argument is the id under which the scripts below name the module in "processorId".
    DataComponents()
    {
        velocity = make (root.getGainChain(), "Velocity", "Vel");
        controller = make (root.getGainChain(), "MidiController", "Ctl");
        array = make (root.getGainChain(), "ArrayModulator", "Arr");
        convolution = make (root.getEffectChain(), "Convolution", "Conv");
    }

    /** The number an expression gives in the script's engine. */
    double number (const juce::String& expression) { return eval (expression).getDoubleValue(); }

    /** Compiles onInit; fails the test on an error. */
    void init (const char* code) { ASSERT_EQ (compile ({ { onInit, code } }), ""); }

    // Finds a component the script made, to look at its C++ side. The name must belong to an
    // existing component of type T, since the result is dereferenced.
    template <class T>
    T& comp (const char* name)
    {
        auto* c = dynamic_cast<T*> (script->getScriptingContent()->getComponentWithName (name));
        EXPECT_NE (c, nullptr) << name;
        return *c;
    }

    // The module must be of the matching kind, as the cast result is used directly; velocity and
    // controller are for this helper, array for the next one.
    Table* moduleTable (Processor* p) { return dynamic_cast<LookupTableProcessor*> (p)->getTable (0); }
    SliderPackData* modulePack (Processor* p) { return dynamic_cast<SliderPackProcessor*> (p)->getSliderPackData (0); }

    Processor* velocity = nullptr;
    Processor* controller = nullptr;
    Processor* array = nullptr;
    Processor* convolution = nullptr;
};

// Writes the values as one text, such as "1 0.25 1 1", so that a single comparison covers both
// their number and their order.
juce::String valuesOf (const SliderPackData& d)
{
    juce::StringArray values;

    for (int i = 0; i < d.getNumSliders(); ++i)
        values.add (juce::String (d.getValue (i)));

    return values.joinIntoString (" ");
}
} // namespace

//==============================================================================
TEST_F (DataComponents, SliderPackMethodsReadAndWriteTheValuesAndRefuseIndicesOutside)
{
    init (R"(const var p = Content.addSliderPack("P", 0, 0);
             p.set("sliderAmount", 4);)");
    auto& pack = comp<C::ScriptSliderPack> ("P");
    auto& data = pack.getSliderPackData();
    ASSERT_EQ (number ("p.getNumSliders()"), 4.0);

    // Indices outside 0..n-1 write nothing and read 0.
    for (const char* index : { "4", "-1", "1e9", "-1e9" })
    {
        // The index is pasted into the script as text, so the huge values pass through the
        // script's own number conversion before they reach the range check.
        eval (juce::String ("p.setSliderAtIndex(") + index + ", 0.5)");
        EXPECT_EQ (valuesOf (data), "1 1 1 1") << index;
        EXPECT_EQ (number (juce::String ("p.getSliderValueAt(") + index + ")"), 0.0) << index;
    }

    eval ("p.setSliderAtIndex(1, 0.25)");
    EXPECT_EQ (valuesOf (data), "1 0.25 1 1");

    EXPECT_EQ (number ("p.getSliderValueAt(1)"), 0.25);
    EXPECT_EQ (number ("p.getSliderValueAt(2)"), 1.0);
    // Index 2 was the last read above, after index 1, and reading leaves its mark in the data
    // although it changes no value.
    EXPECT_EQ (data.getNextIndexToDisplay(), 2) << "the slider read last flashes";

    // One update for all values.
    ChangeCounter heard;
    data.addChangeListener (&heard);
    // Updates still pending from the edits above must be delivered before the count starts.
    pumpFor (60);
    heard.count = 0;
    eval ("p.setAllValues(0.3)");
    EXPECT_EQ (valuesOf (data), "0.3 0.3 0.3 0.3");
    EXPECT_TRUE (pumpUntil ([&heard] { return heard.count > 0; }));
    // Waiting for the first update is not enough: a second one, for instance one for each slider,
    // would come later and must have time to be counted.
    pumpFor (60);
    EXPECT_EQ (heard.count, 1);
    data.removeChangeListener (&heard);

    // The value is a copy of the values: writing into it changes no slider.
    EXPECT_NEAR (number ("p.getValue()[2]"), 0.3, 1e-6);
    // If the array were the live data, the 7 would show at index 2 or the 8 as a fifth value.
    eval ("var copy = p.getValue(); copy[2] = 7; copy.push(8);");
    EXPECT_EQ (valuesOf (data), "0.3 0.3 0.3 0.3");

    // An array as value replaces the values.
    eval ("p.setValue([0.5, 0.75])");
    EXPECT_EQ (valuesOf (data), "0.5 0.75");
}

// The two ends do not behave alike. Setting min to 2 above a max of 1 pulls max up, giving 2 to 2,
// and going back to min 0 leaves max at 2. Setting max to -1 below a min of 0 does not move min:
// max stops there, giving 0 to 0. The step stays at 0.01 until it is set itself.
TEST_F (DataComponents, SliderPackRangePropertiesKeepTheOtherEnd)
{
    init ("const var p = Content.addSliderPack(\"P\", 0, 0);");
    auto& data = comp<C::ScriptSliderPack> ("P").getSliderPackData();

    struct Case
    {
        const char* property;
        double value, minimum, maximum, step;
    };

    // Each row applies to the range the row above left.
    for (const auto& c : { Case { "min", 0.5, 0.5, 1.0, 0.01 }, Case { "min", 2.0, 2.0, 2.0, 0.01 }, Case { "min", 0.0, 0.0, 2.0, 0.01 }, Case { "max", -1.0, 0.0, 0.0, 0.01 },
                           Case { "max", 8.0, 0.0, 8.0, 0.01 }, Case { "stepSize", 1.0, 0.0, 8.0, 1.0 } })
    {
        eval (juce::String ("p.set(\"") + c.property + "\", " + juce::String (c.value) + ")");
        EXPECT_EQ (data.getMinimum(), c.minimum) << c.property << " " << c.value;
        EXPECT_EQ (data.getMaximum(), c.maximum) << c.property << " " << c.value;
        EXPECT_EQ (data.getStepSize(), c.step) << c.property << " " << c.value;
    }
}

// While the component refers to a script data object, its own layout properties must not change
// that object. The object therefore keeps its 16 sliders, its minimum of 0 and its flashing, and
// the component keeps the 4 it had before. Values are different: they go through to the referred
// data.
TEST_F (DataComponents, ReferredSliderPackDataTakesTheValuesWhileOwnPropertiesAreDropped)
{
    init (R"(const var p = Content.addSliderPack("P", 0, 0);
             const var d = Engine.createSliderPackData();
             p.set("sliderAmount", 4);
             p.referToData(d);
             p.set("sliderAmount", 3);
             p.set("min", 0.5);
             p.set("flashActive", false);
             p.setAllValues(0.25);)");
    auto& pack = comp<C::ScriptSliderPack> ("P");
    // Fetches the script's own object, so the address can be compared and not just the contents.
    auto* referred = dynamic_cast<ScriptingObjects::ScriptSliderPackData*> (script->getScriptEngine()->evaluate ("d").getObject());
    ASSERT_NE (referred, nullptr);
    auto& data = referred->getSliderPackData();

    EXPECT_EQ (&pack.getSliderPackData(), &data);
    EXPECT_EQ (data.getNumSliders(), 16);
    EXPECT_EQ (data.getMinimum(), 0.0);
    EXPECT_TRUE (data.isFlashActive());
    EXPECT_EQ (data.getValue (15), 0.25f) << "setAllValues reaches the referred data";
    EXPECT_EQ (number ("p.get(\"sliderAmount\")"), 4.0) << "the dropped change is not stored";
    EXPECT_EQ (number ("p.get(\"min\")"), 0.0);
    EXPECT_TRUE (pack.refersToOtherData());

    // Anything but slider-pack data changes nothing.
    for (const char* wrong : { "5", "\"d\"", "Engine.createAndRegisterTableData(0)", "undefined", "[d]" })
    {
        // A wrong argument keeps the present reference. The table component differs here, as its
        // referToData falls back to its own table.
        eval (juce::String ("p.referToData(") + wrong + ")");
        EXPECT_EQ (&pack.getSliderPackData(), &data) << wrong;
    }
}

TEST_F (DataComponents, SliderPackIndexIsKeptUntilTheProcessorIdArrives)
{
    // The index is set first and on purpose without a module, so it can only be stored; it takes
    // effect when the id follows.
    init (R"(const var d0 = Engine.createAndRegisterSliderPackData(0);
             const var d1 = Engine.createAndRegisterSliderPackData(1);
             d1.setNumSliders(3);
             const var p = Content.addSliderPack("P", 0, 0);
             p.set("SliderPackIndex", 1);)");
    auto& pack = comp<C::ScriptSliderPack> ("P");
    EXPECT_FALSE (pack.refersToOtherData()) << "no module yet";

    eval ("p.set(\"processorId\", \"Script\")");
    // The stored index 1 is used now, which the three sliders given to d1 confirm.
    EXPECT_EQ (&pack.getSliderPackData(), script->getSliderPackData (1));
    EXPECT_EQ (pack.getConnectedPackProcessor(), script);
    EXPECT_EQ (number ("p.getNumSliders()"), 3.0);

    // An empty or blank id keeps the connection; a module of another kind or no module at all
    // leaves the own data in use; an index the module has no pack for too.
    struct Case
    {
        const char* property;
        const char* value;
        // Null stands for the component's own data.
        SliderPackData* expected;
    };

    for (const auto& c : { Case { "processorId", "\"\"", script->getSliderPackData (1) }, Case { "processorId", "\" \"", script->getSliderPackData (1) },
                           Case { "processorId", "\"Arr\"", modulePack (array) }, Case { "processorId", "\"Vel\"", nullptr }, Case { "processorId", "\"Script\"", script->getSliderPackData (1) },
                           Case { "processorId", "\"Nobody\"", nullptr }, Case { "processorId", "\"Script\"", script->getSliderPackData (1) },
                           Case { "SliderPackIndex", "1e9", nullptr }, Case { "SliderPackIndex", "-1e9", nullptr }, Case { "SliderPackIndex", "0", script->getSliderPackData (0) } })
    {
        // The rows build on each other: "Script" is set again after each failed id, so that the
        // next row has a connection to lose. In the "Arr" row the index is still 1, yet the
        // modulator's pack, fetched with index 0, is the one expected.
        eval (juce::String ("p.set(\"") + c.property + "\", " + c.value + ")");
        // For a null row the address is compared with itself, so refersToOtherData is the check
        // that decides such a row.
        auto* expected = c.expected != nullptr ? c.expected : &pack.getSliderPackData();
        EXPECT_EQ (&pack.getSliderPackData(), expected) << c.property << " " << c.value;
        EXPECT_EQ (pack.refersToOtherData(), c.expected != nullptr) << c.property << " " << c.value;
    }
}

// The array holds the borders of the bars from 0 to 1, so four sliders need five numbers. Four or
// six numbers, an empty array, a plain number and a text are all refused.
TEST_F (DataComponents, AWidthArrayOfAnotherLengthIsRefused)
{
    init (R"(const var p = Content.addSliderPack("P", 0, 0);
             p.set("sliderAmount", 4);)");
    auto& pack = comp<C::ScriptSliderPack> ("P");

    for (const char* wrong : { "[0, 0.5, 1]", "[0, 0.2, 0.4, 0.6, 0.8, 1]", "[]", "0.5", "\"0, 0.25, 0.5, 0.75, 1\"" })
    {
        eval (juce::String ("p.setWidthArray(") + wrong + ")");
        EXPECT_TRUE (pack.getWidthArray().isVoid()) << wrong << ": the bars keep equal widths";
    }

    eval ("p.setWidthArray([0, 0.1, 0.5, 0.9, 1])");
    // The borders 0, 0.1, 0.5, 0.9 and 1 give bars with widths of 0.1, 0.4, 0.4 and 0.1.
    ASSERT_EQ (pack.getWidthArray().size(), 5);
    EXPECT_EQ ((double) pack.getWidthArray()[1], 0.1);

    eval ("p.setWidthArray([0, 1])");
    EXPECT_EQ (pack.getWidthArray().size(), 5) << "a refused array keeps the widths given before";
}

TEST_F (DataComponents, SliderPackStateCarriesTheValuesAsBase64)
{
    init (R"(const var p = Content.addSliderPack("P", 0, 0);
             p.set("sliderAmount", 2);
             p.setSliderAtIndex(0, 0.25);
             p.setSliderAtIndex(1, 0.75);)");
    auto& pack = comp<C::ScriptSliderPack> ("P");
    const auto saved = pack.exportAsValueTree();
    const auto text = saved.getProperty ("data").toString();

    // Two floats are 8 bytes or 64 bits, which take 11 characters of 6 bits. With the leading "8."
    // for the byte count that makes 13.
    ASSERT_EQ (text.length(), 13) << text;
    EXPECT_TRUE (text.startsWith ("8."));
    juce::MemoryBlock block;
    ASSERT_TRUE (block.fromBase64Encoding (text));
    ASSERT_EQ (block.getSize(), 8u);
    // The block is the plain float array in slider order, without a header, so the number of
    // sliders follows from its size.
    EXPECT_EQ (static_cast<const float*> (block.getData())[0], 0.25f);
    EXPECT_EQ (static_cast<const float*> (block.getData())[1], 0.75f);

    eval ("p.setAllValues(0.5)");
    pack.restoreFromValueTree (saved);
    EXPECT_EQ (valuesOf (pack.getSliderPackData()), "0.25 0.75");

    // An empty or damaged text restores nothing.
    eval ("p.setAllValues(0.5)");

    // The second text announces 12 bytes, the third announces 8 but has three characters, or 18
    // bits, after the point. Both must leave the number of sliders alone as well as the values.
    for (const char* bad : { "", "12.#%!", "8.abc" })
    {
        auto state = saved.createCopy();
        state.setProperty ("data", bad, nullptr);
        pack.restoreFromValueTree (state);
        EXPECT_EQ (valuesOf (pack.getSliderPackData()), "0.5 0.5") << bad;
    }

    // A missing property is treated like an empty one: the pack keeps what it has.
    auto withoutData = saved.createCopy();
    withoutData.removeProperty ("data", nullptr);
    pack.restoreFromValueTree (withoutData);
    EXPECT_EQ (valuesOf (pack.getSliderPackData()), "0.5 0.5");
}

// Earlier versions saved the values' text as "value": their presets keep the values.
TEST_F (DataComponents, ASliderPackStateOfAnEarlierVersionStillRestoresItsValues)
{
    init (R"(const var p = Content.addSliderPack("P", 0, 0);
             p.set("sliderAmount", 2);)");
    auto& pack = comp<C::ScriptSliderPack> ("P");

    // The same float encoding that "data" has now, just stored under another property.
    const float earlier[] = { 0.25f, 0.75f };
    const auto earlierText = juce::MemoryBlock (earlier, sizeof (earlier)).toBase64Encoding();

    // As an earlier version wrote the node.
    juce::ValueTree old ("Control");
    old.setProperty ("type", "ScriptSliderPack", nullptr);
    old.setProperty ("id", "P", nullptr);
    old.setProperty ("value", earlierText, nullptr);

    struct Case
    {
        const char* what;
        juce::ValueTree state;
        const char* expected;
    };

    // ValueTree handles share their node, so each variant starts from createCopy; setting a
    // property through a plain copy would change old too.
    auto withData = old.createCopy();
    // Encodes just the first float. A result of one slider proves that "data" was read, as the
    // "value" text would have given two.
    withData.setProperty ("data", juce::MemoryBlock (earlier, sizeof (float)).toBase64Encoding(), nullptr);
    auto jsonValue = old.createCopy();
    jsonValue.setProperty ("value", "JSON[0.1, 0.2]", nullptr);
    auto damaged = old.createCopy();
    damaged.setProperty ("value", "12.#%!", nullptr);

    for (const auto& c : { Case { "the earlier text", old, "0.25 0.75" },
                           Case { "\"data\" wins over the earlier text", withData, "0.25" },
                           Case { "a value that is no values' text", jsonValue, "0.5 0.5" },
                           Case { "a damaged earlier text", damaged, "0.5 0.5" } })
    {
        // The "data" row leaves a single slider behind, so the length is set again for each row
        // along with the values.
        eval ("p.set(\"sliderAmount\", 2)");
        eval ("p.setAllValues(0.5)");
        pack.restoreFromValueTree (c.state);
        EXPECT_EQ (valuesOf (pack.getSliderPackData()), c.expected) << c.what;
    }

    // Through the whole interface, as a saved session comes back.
    eval ("p.setAllValues(0.5)");
    // The same node again, this time as a child of the interface's state, where the component is
    // found by its id.
    juce::ValueTree content ("Content");
    content.appendChild (old.createCopy(), nullptr);
    script->getScriptingContent()->restoreFromValueTree (content);
    EXPECT_EQ (valuesOf (pack.getSliderPackData()), "0.25 0.75");
}

//==============================================================================
TEST_F (DataComponents, TheOwnTableMovesTheRulerAndTakesTheIndexAsValue)
{
    init ("const var t = Content.addTable(\"T\", 0, 0);");
    auto& table = comp<C::ScriptTable> ("T");
    auto& ruler = table.getTableChangeBroadcaster();
    ChangeCounter heard;
    ruler.addChangeListener (&heard);

    // The read has two side effects that the next checks cover: the index becomes the component's
    // value, and the ruler moves to index / 128, which is 0.5 for 64.
    EXPECT_EQ (number ("t.getTableValue(64)"), (double) table.getTable().getReadPointer()[64]);
    EXPECT_EQ ((int) table.getValue(), 64);
    EXPECT_EQ (ruler.getLastTable(), &table.getTable());
    EXPECT_EQ (ruler.getLastIndexValue(), 0.5f);
    EXPECT_TRUE (pumpUntil ([&heard] { return heard.count > 0; })) << "the editors hear of the read";
    ruler.removeChangeListener (&heard);

    // Outside the table the nearest end entry.
    const auto* entries = table.getTable().getReadPointer();

    // The table has 128 entries, so 128 is the first index past the end and reads entry 127.
    for (const auto& [index, entry] : { std::pair<const char*, int> { "-1", 0 }, { "128", 127 }, { "1e9", 127 }, { "-1e9", 0 } })
    {
        EXPECT_EQ (number (juce::String ("t.getTableValue(") + index + ")"), (double) entries[entry]) << index;
        EXPECT_GE (ruler.getLastIndexValue(), 0.0f) << index;
        // The ruler must stay below 1 as well: the last entry is at 127 / 128, about 0.992, while
        // an unlimited 128 would put it at 1.
        EXPECT_LT (ruler.getLastIndexValue(), 1.0f) << index;
    }
}

TEST_F (DataComponents, AConnectedTableReadsTheModulesTable)
{
    init (R"(const var t = Content.addTable("T", 0, 0);
             t.set("processorId", "Vel");)");
    auto& table = comp<C::ScriptTable> ("T");
    auto* vel = moduleTable (velocity);
    // A ramp falling from 1 to 0 replaces the table's curve, so reading a wrong entry or the
    // component's own table gives another number.
    vel->setTablePoint (0, 0.0f, 1.0f, 0.5f);
    vel->setTablePoint (1, 1.0f, 0.0f, 0.5f);
    ASSERT_EQ (table.getTableInUse(), vel);
    EXPECT_EQ (table.getConnectedTableProcessor(), velocity);

    // The limits are those of the module's table, so -3 reads entry 0 and 1e9 entry 127.
    for (const auto& [index, entry] : { std::pair<const char*, int> { "10", 10 }, { "-3", 0 }, { "1e9", 127 } })
        EXPECT_EQ (number (juce::String ("t.getTableValue(") + index + ")"), (double) vel->getReadPointer()[entry]) << index;

    // A sample lookup table is read at index times its scale, between its entries.
    auto* ctl = dynamic_cast<SampleLookupTable*> (moduleTable (controller));
    ASSERT_NE (ctl, nullptr);
    ctl->setInputScale (2.5);
    eval ("t.set(\"processorId\", \"Ctl\")");
    ASSERT_EQ (table.getTableInUse(), ctl);
    const auto* v = ctl->getReadPointer();
    // Index 101 times the scale of 2.5 is position 252.5, halfway between entries 252 and 253, so
    // the result is their mean.
    EXPECT_NEAR (table.getTableValue (101), 0.5f * (v[252] + v[253]), 1e-6);
    EXPECT_EQ (table.getTableValue (-7), v[0]);
    // This table has 512 entries, so a position far beyond the end gives entry 511. The ends are
    // compared exactly because nothing is interpolated there.
    EXPECT_EQ (table.getTableValue (100000), v[511]);

    // An empty id keeps the connection; an unknown one goes back to the own table.
    eval ("t.connectToOtherTable(\"\", 0)");
    EXPECT_EQ (table.getTableInUse(), ctl);
    eval ("t.connectToOtherTable(\"Nobody\", 0)");
    EXPECT_EQ (table.getTableInUse(), &table.getTable());
    EXPECT_EQ (table.getConnectedTableProcessor(), nullptr);

    // A module without such a table: the read gives -1, whatever the index.
    for (const char* tableIndex : { "0", "1e9", "-1e9" })
    {
        eval (juce::String ("t.connectToOtherTable(\"Script\", ") + tableIndex + ")");
        // Unlike an unknown id, a module that exists but has no such table leaves no table in use,
        // and the component does not fall back to its own.
        EXPECT_EQ (table.getTableInUse(), nullptr) << tableIndex;

        for (const char* index : { "0", "1e9", "-1e9" })
            EXPECT_EQ (number (juce::String ("t.getTableValue(") + index + ")"), -1.0) << tableIndex << " " << index;
    }
}

TEST_F (DataComponents, TableDataObjectsAndSnapValues)
{
    init (R"(const var t = Content.addTable("T", 0, 0);
             const var td = Engine.createAndRegisterTableData(0);
             const var td1 = Engine.createAndRegisterTableData(1);
             t.referToData(td);)");
    auto& table = comp<C::ScriptTable> ("T");
    EXPECT_EQ (table.getTableInUse(), script->getTable (0));
    EXPECT_TRUE (table.refersToData());

    // "tableIndex" reconnects to the module named by "processorId", and the other way round.
    eval ("t.set(\"tableIndex\", 1)");
    // The index alone does not end the reference to td; it is stored until a module is named.
    EXPECT_EQ (table.getTableInUse(), script->getTable (0)) << "no module named yet";
    eval ("t.set(\"processorId\", \"Script\")");
    // Naming the module connects with the stored index 1 and replaces the data reference, so
    // refersToData turns false although the table belongs to the same script.
    EXPECT_EQ (table.getTableInUse(), script->getTable (1));
    EXPECT_EQ (table.getConnectedTableProcessor(), script);
    EXPECT_FALSE (table.refersToData());
    eval ("t.set(\"tableIndex\", 0)");
    EXPECT_EQ (table.getTableInUse(), script->getTable (0));

    // Anything else goes back to the own table.
    eval ("t.referToData(5)");
    EXPECT_EQ (table.getTableInUse(), &table.getTable());
    EXPECT_FALSE (table.refersToData());

    // Snap values are kept whatever they are; the editors take arrays only.
    eval ("t.setSnapValues(5)");
    // A value that is no array is stored unchanged, so code that reads the snap values must be
    // ready for one.
    EXPECT_EQ ((int) table.getSnapValues(), 5);
    eval ("t.setSnapValues([0.25, 0.5])");
    EXPECT_EQ (table.getSnapValues().size(), 2);
}

TEST_F (DataComponents, TableStateCarriesTheTableInUse)
{
    init (R"(const var t = Content.addTable("T", 0, 0);)");
    auto& table = comp<C::ScriptTable> ("T");
    // The extra point makes the curve differ from the default; restoring it could not be told from
    // a reset otherwise.
    table.getTable().addTablePoint (0.5f, 0.9f);
    const auto saved = table.exportAsValueTree();
    const auto text = table.getTable().exportData();
    ASSERT_TRUE (text.isNotEmpty());
    EXPECT_EQ (saved.getProperty ("data").toString(), text);

    table.resetToDefaultValue();
    ASSERT_TRUE (table.getTable().isDefaultGraph());
    table.restoreFromValueTree (saved);
    EXPECT_EQ (table.getTable().exportData(), text);

    // Connected, the module's table is written and read.
    eval ("t.set(\"processorId\", \"Vel\")");
    // The saved node came from the component's own table, but the restore writes to the table in
    // use, which is now the module's.
    table.restoreFromValueTree (saved);
    EXPECT_EQ (moduleTable (velocity)->exportData(), text);
    EXPECT_EQ (table.exportAsValueTree().getProperty ("data").toString(), text);

    // A node without the text leaves the table alone.
    auto withoutData = saved.createCopy();
    withoutData.removeProperty ("data", nullptr);
    // Checked from both sides: a default table must stay default, and in the second half an edited
    // one must not be reset.
    moduleTable (velocity)->reset();
    table.restoreFromValueTree (withoutData);
    EXPECT_TRUE (moduleTable (velocity)->isDefaultGraph());
    moduleTable (velocity)->addTablePoint (0.25f, 0.75f);
    table.restoreFromValueTree (withoutData);
    EXPECT_FALSE (moduleTable (velocity)->isDefaultGraph());

    // A connection without a table writes nothing and reads nothing.
    eval ("t.connectToOtherTable(\"Script\", 3)");
    // Index 3 names a table the script processor does not have, so no table is in use and there is
    // nothing to write.
    EXPECT_FALSE (table.exportAsValueTree().hasProperty ("data"));
    // Nothing can be checked afterwards; the call just has to get along without a table.
    table.restoreFromValueTree (saved);
}

//==============================================================================
TEST_F (DataComponents, TheWaveformKeepsItsFileForASampleIndexTheHolderDoesNotHave)
{
    init (R"(const var f0 = Engine.createAndRegisterAudioFile(0);
             const var f1 = Engine.createAndRegisterAudioFile(1);
             const var w = Content.addAudioWaveform("W", 0, 0);
             w.set("processorId", "Script");
             w.set("sampleIndex", 1);)");
    auto& wave = comp<C::ScriptAudioWaveform> ("W");
    auto* second = script->getAudioFile (1);
    // Starts on the second file, so that an index wrongly turned into 0 would be noticed in the
    // loop below.
    ASSERT_EQ (wave.getScriptAudioFile(), second);

    for (const char* index : { "2", "5", "-1", "-5", "1e9", "-1e9" })
    {
        // A bad index keeps the last good connection here, where the slider pack goes back to its
        // own data. -1 and 2 are the nearest values outside the two files.
        eval (juce::String ("w.set(\"sampleIndex\", ") + index + ")");
        EXPECT_EQ (wave.getScriptAudioFile(), second) << index;
        // Looking up a file by index must not add one to the holder, however large the index is.
        EXPECT_EQ (script->getNumDataObjects (ComplexDataHolder::DataType::AudioFile), 2) << index << ": no file is made";
    }

    eval ("w.set(\"sampleIndex\", 0)");
    EXPECT_EQ (wave.getScriptAudioFile(), script->getAudioFile (0));
}

TEST_F (DataComponents, AWaveformOnAnAudioSampleModuleSavesAndRestoresItsFileAndRange)
{
    ScopedTemporaryFolder folder ("velmora-waveform-state");
    const auto wav = folder.getChildFile (juce::Uuid().toString() + ".wav");

    {
        juce::AudioSampleBuffer b (1, 4000);
        b.clear();
        juce::WavAudioFormat format;
        // The writer owns the stream and completes the file when it is destroyed, so this scope
        // has to close before the file is loaded below.
        std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (new juce::FileOutputStream (wav), 44100.0, 1, 16, {}, 0));
        ASSERT_NE (writer, nullptr);
        ASSERT_TRUE (writer->writeFromAudioSampleBuffer (b, 0, 4000));
    }

    init (R"(const var w = Content.addAudioWaveform("W", 0, 0);
             w.set("processorId", "Conv");)");
    auto& wave = comp<C::ScriptAudioWaveform> ("W");
    auto* asp = dynamic_cast<AudioSampleProcessor*> (convolution);
    ASSERT_NE (asp, nullptr);
    asp->setLoadedFile (wav.getFullPathName());
    ASSERT_EQ (asp->getTotalLength(), 4000);
    // A range inside the 4000 samples, so that the saved numbers cannot be mistaken for the full
    // length.
    asp->setRange ({ 100, 900 });

    const auto saved = wave.exportAsValueTree();
    EXPECT_EQ ((int) saved.getProperty ("rangeStart"), 100);
    EXPECT_EQ ((int) saved.getProperty ("rangeEnd"), 900);
    EXPECT_EQ (saved.getProperty ("fileName").toString(), asp->getFileReferenceString());

    struct Case
    {
        int start, end;
        juce::Range<int> expected;
    };

    // A range whose end lies before its start becomes empty at the start: 300 to 100 gives 300 to
    // 300.
    for (const auto& c : { Case { 200, 700, { 200, 700 } }, Case { 300, 100, { 300, 300 } } })
    {
        // Unloads the file first, so the length of 4000 further down can only come from the
        // restore.
        asp->setLoadedFile ({});
        auto state = saved.createCopy();
        state.setProperty ("rangeStart", c.start, nullptr);
        state.setProperty ("rangeEnd", c.end, nullptr);
        wave.restoreFromValueTree (state);
        EXPECT_EQ (asp->getTotalLength(), 4000) << c.start << " " << c.end;
        EXPECT_EQ (asp->getRange(), c.expected) << c.start << " " << c.end;
    }

    // A node without a file (saved unconnected) or without an id leaves the module alone.
    auto unconnected = juce::ValueTree ("Control").setProperty ("id", "W", nullptr).setProperty ("value", 0, nullptr);
    wave.restoreFromValueTree (unconnected);
    EXPECT_EQ (asp->getTotalLength(), 4000);

    auto anonymous = saved.createCopy();
    // The id and the file name are both blanked; the length shows that the file loaded before is
    // still there.
    anonymous.setProperty ("id", "", nullptr);
    anonymous.setProperty ("fileName", "", nullptr);
    wave.restoreFromValueTree (anonymous);
    EXPECT_EQ (asp->getTotalLength(), 4000);

    // Unconnected, the export is the base node.
    eval ("w.set(\"processorId\", \" \")");
    // A blank id ends the waveform's connection, while a slider pack keeps its connection for the
    // same text.
    EXPECT_FALSE (wave.exportAsValueTree().hasProperty ("fileName"));
}

//==============================================================================
TEST_F (DataComponents, ProcessorIdChoicesAreTheModulesOfTheRightKindInTheOwningSynth)
{
    // A second synth inside the root with its own script and modules: its script sees only its
    // own synth's modules.
    auto* inner = new TestSynth (&mc, 2, "Inner");
    root.getHandler()->add (inner, nullptr);
    make (inner->getGainChain(), "Velocity", "InnerVel");
    auto* innerScript = new ProbedScriptProcessor (&mc, "InnerScript");
    // The owner is set before the script joins the chain; it decides which modules the script's
    // components may see.
    innerScript->setOwnerSynth (inner);
    inner->getMidiProcessorChain()->getHandler()->add (innerScript, nullptr);

    auto& content = *script->getScriptingContent();
    auto& innerContent = *innerScript->getScriptingContent();

    // Both interfaces stay open for new components until finishInitialisation at the end of the
    // test.
    for (auto* c : { &content, &innerContent })
        c->setAllowGuiCreation (true);

    auto* table = content.addComponent<C::ScriptTable> ("T", 0, 0);
    auto* pack = content.addComponent<C::ScriptSliderPack> ("P", 0, 0);
    auto* wave = content.addComponent<C::ScriptAudioWaveform> ("W", 0, 0);
    auto* innerTable = innerContent.addComponent<C::ScriptTable> ("T", 0, 0);

    const auto tables = table->getPropertyChoices ("processorId");
    const auto packs = pack->getPropertyChoices ("processorId");
    const auto waves = wave->getPropertyChoices ("processorId");

    // The search goes down into nested synths, so the root's script also finds InnerVel. It does
    // not go up, as the inner table shows further down.
    EXPECT_TRUE (tables.contains ("Vel") && tables.contains ("Ctl") && tables.contains ("InnerVel")) << tables.joinIntoString (",");
    // The kind filters the list: the modules without a table are missing here, and the same holds
    // for packs and audio files below.
    EXPECT_FALSE (tables.contains ("Arr") || tables.contains ("Conv")) << tables.joinIntoString (",");
    EXPECT_TRUE (packs.contains ("Arr")) << packs.joinIntoString (",");
    EXPECT_FALSE (packs.contains ("Vel") || packs.contains ("Conv")) << packs.joinIntoString (",");
    EXPECT_TRUE (waves.contains ("Conv")) << waves.joinIntoString (",");
    EXPECT_FALSE (waves.contains ("Vel") || waves.contains ("Arr")) << waves.joinIntoString (",");

    const auto inside = innerTable->getPropertyChoices ("processorId");
    EXPECT_TRUE (inside.contains ("InnerVel")) << inside.joinIntoString (",");
    EXPECT_FALSE (inside.contains ("Vel") || inside.contains ("Ctl")) << inside.joinIntoString (",");

    // A module outside the owning synth does not connect either.
    innerTable->changeProperty ("processorId", "Vel");
    // Leaving Vel out of the choices is not enough, since a script can set any text. The
    // connection itself must refuse it and stay on the own table.
    EXPECT_EQ (innerTable->getTableInUse(), &innerTable->getTable());
    innerTable->changeProperty ("processorId", "InnerVel");
    EXPECT_NE (innerTable->getTableInUse(), &innerTable->getTable());

    for (auto* c : { &content, &innerContent })
        c->finishInitialisation();
}

// The effect is no MIDI script processor, so its components have no synth to search, and Vel and
// Arr stay out of reach although both exist under the root.
TEST_F (DataComponents, NoModuleConnectsOutsideAMidiScriptProcessor)
{
    JavascriptMasterEffect fx (&mc, "fx");
    auto& c = *fx.getScriptingContent();
    c.setAllowGuiCreation (true);
    auto* table = c.addComponent<C::ScriptTable> ("T", 0, 0);
    auto* pack = c.addComponent<C::ScriptSliderPack> ("P", 0, 0);
    c.finishInitialisation();

    table->changeProperty ("processorId", "Vel");
    // The direct call is tried as well as the property, since both lead to a connection.
    table->connectToModuleTable ("Vel", 0);
    pack->changeProperty ("processorId", "Arr");
    EXPECT_EQ (table->getTableInUse(), &table->getTable());
    EXPECT_FALSE (pack->refersToOtherData());
}

TEST_F (DataComponents, TheAudioThreadReadsWhileTheScriptReconnects)
{
    // onNoteOn reads the pack and the table while the script thread swaps their data.
    init (R"(const var p = Content.addSliderPack("P", 0, 0);
             const var t = Content.addTable("T", 0, 0);
             const var d = Engine.createSliderPackData();)");
    auto& pack = comp<C::ScriptSliderPack> ("P");
    auto& table = comp<C::ScriptTable> ("T");
    // A plain pointer is enough, because the script's constant d keeps the object alive for the
    // whole test.
    auto* d = script->getScriptEngine()->evaluate ("d").getObject();

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::thread audio ([&] {
        while (! stop)
        {
            const auto sum = pack.getSliderValueAt (3) + table.getTableValue (64);
            // Counts finite sums, so the counter shows that the thread is running and that its
            // reads give numbers.
            reads += std::isfinite (sum) ? 1 : 0;
        }
    });

    // Waits for the first read; otherwise the swaps could be over before the thread has started.
    while (reads.load() == 0)
        std::this_thread::yield();

    for (int i = 0; i < 500; ++i)
    {
        // The id alternates with every round and the data object comes with every third, so within
        // six rounds each id meets both the object and an empty reference.
        pack.changeProperty ("processorId", i % 2 == 0 ? "Arr" : "Nobody");
        pack.referToData (i % 3 == 0 ? juce::var (d) : juce::var());
        table.connectToModuleTable (i % 2 == 0 ? "Vel" : "Ctl", 0);
        // Sends the table back to its own data after each connection, so the reader sees module
        // tables come and go.
        table.referToData ({});
    }

    stop = true;
    audio.join();
    EXPECT_GT (reads.load(), 0);
}

TEST_F (DataComponents, ScriptWritesAndStateRestoresWhileTheAudioThreadReadsTheModulesPack)
{
    // The script writes the module's pack (its length too) while the audio thread reads it and
    // the message thread saves and restores the interface and delivers the updates.
    init (R"(const var p = Content.addSliderPack("P", 0, 0);
             p.set("processorId", "Arr");)");
    auto& pack = comp<C::ScriptSliderPack> ("P");
    auto* moduleData = modulePack (array);
    ASSERT_EQ (&pack.getSliderPackData(), moduleData);
    const auto saved = pack.exportAsValueTree();

    std::atomic<bool> stop { false };
    std::atomic<int> reads { 0 };
    std::thread audio ([&] {
        while (! stop)
        {
            float sum = 0.0f;

            // The length is asked for again in each step because the script thread changes it
            // between three and seven during the loop.
            for (int i = 0; i < moduleData->getNumSliders(); ++i)
                sum += moduleData->getValue (i);

            reads += std::isfinite (sum) ? 1 : 0;
        }
    });

    while (reads.load() == 0)
        std::this_thread::yield();

    std::atomic<bool> scriptDone { false };
    std::thread scriptThread ([&] {
        for (int i = 0; i < 300; ++i)
        {
            // Alternating between three and seven values resizes the pack in each round. Index 2,
            // written below, exists in both lengths.
            eval (i % 2 == 0 ? "p.setValue([0.1, 0.2, 0.3])" : "p.setValue([0.4, 0.5, 0.6, 0.7, 0.8, 0.9, 1.0])");
            eval ("p.setAllValues(0.5)");
            eval ("p.setSliderAtIndex(2, 0.25)");
            eval ("p.getValue()");
        }

        scriptDone = true;
    });

    while (! scriptDone)
    {
        const auto state = pack.exportAsValueTree();
        // An export without values is replaced by the node saved at the start, so that each round
        // restores real data.
        pack.restoreFromValueTree (state.getProperty ("data").toString().isNotEmpty() ? state : saved);
        dispatchPendingMessages();
    }

    // The script thread ends first and the audio thread is stopped afterwards, so the reads
    // continue through the last write.
    scriptThread.join();
    stop = true;
    audio.join();
    EXPECT_GT (reads.load(), 0);
}

TEST_F (DataComponents, TheDataMethodsAllocateNothingInANoteCallback)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    // p and t work on their own data, q and u on a module's, so the callback takes both roads for
    // packs and tables.
    ASSERT_EQ (compile ({ { onInit, R"(const var p = Content.addSliderPack("P", 0, 0);
                                       const var q = Content.addSliderPack("Q", 0, 0);
                                       q.set("processorId", "Arr");
                                       const var t = Content.addTable("T", 0, 0);
                                       const var u = Content.addTable("U", 0, 0);
                                       u.set("processorId", "Ctl");)" },
                          { onNoteOn, R"(p.setSliderAtIndex(1, p.getSliderValueAt(2));
                                         q.setSliderAtIndex(3, 0.25);
                                         p.setAllValues(q.getSliderValueAt(3));
                                         t.getTableValue(Message.getNoteNumber());
                                         u.getTableValue(p.getNumSliders());)" } }),
               "");
    // One note ahead of the measurement lets the callback do its first-time work outside the
    // guard.
    ASSERT_EQ (noteOn(), "");
    pumpFor (60);

    // Starts at -1, so a block that never ran cannot pass for one without allocations.
    int64_t allocations = -1;
    audio.run ([&] {
        RealtimeContext::Scope rt;
        TovelEventBuffer b;
        AllocationGuard guard;

        for (int i = 0; i < 50; ++i)
        {
            // Reusing one buffer gives each pass a single note, cycling through 60 to 71.
            b.clear();
            b.insertSorted (TovelEvent (TovelEvent::Type::NoteOn, 1, 60 + (i % 12), 100));
            root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
        }

        allocations = guard.getNumAllocations();
    });

    EXPECT_EQ (allocations, 0);
    // A callback that stopped with an error might allocate nothing either, so the result is
    // checked for errors too.
    EXPECT_EQ (script->getLastResult().getErrorMessage(), "");
    // Reading a table stores the index as the component's value. The last pass has i = 49, and 49
    // % 12 is 1, so the value must be 61.
    EXPECT_EQ ((int) comp<C::ScriptTable> ("T").getValue(), 60 + 49 % 12) << "the callback ran";
    // Written through q, which shows that the measured road reached the module's pack and not q's
    // own.
    EXPECT_EQ (modulePack (array)->getValue (3), 0.25f);
}

TEST_F (DataComponents, TheInterfaceIsSavedWhileTheScriptRefersToDataItDropsAtOnce)
{
    // Each data object the script refers to is freed when the call ends, on the script's
    // thread, while the message thread saves the interface and reads the values.
    init ("const var p = Content.addSliderPack(\"P\", 0, 0);");
    auto& pack = comp<C::ScriptSliderPack> ("P");

    std::atomic<bool> scriptDone { false };
    std::thread scriptThread ([&] {
        // No script variable holds the new data object, so the component's reference alone cannot
        // keep it alive, and a save may fall between two of them.
        for (int i = 0; i < 2000; ++i)
            eval ("p.referToData(Engine.createSliderPackData())");

        scriptDone = true;
    });

    int saves = 0;

    while (! scriptDone)
    {
        const auto state = pack.exportAsValueTree();
        // Counts the exports that carried values; a single one is enough, since how many overlap
        // with the script depends on timing.
        saves += state.getProperty ("data").toString().isNotEmpty() ? 1 : 0;
    }

    scriptThread.join();
    EXPECT_GT (saves, 0);
}
