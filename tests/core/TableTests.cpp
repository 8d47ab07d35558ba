// Lookup tables (graph tables and the free discrete table): their text forms, the lookup fill,
// the interpolated read and refusal of undecodable text; the table mix-in with its value texts
// (registered by modulator chains), its ruler messages, and the slider pack's displayed index.

#include "core/modulation/ModulatorChain.h"
#include "core/tables/DiscreteTable.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/MidiTable.h"
#include "core/tables/SampleLookupTable.h"
#include "core/tables/SliderPackData.h"
#include "support/AllocationGuard.h"
#include "support/ChangeCounter.h"
#include "support/MessageThread.h"
#include "support/TestModulators.h"

#include <atomic>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Fills lookup tables from graph points or text and compares the resulting entries, the exported
// text and the drawn outline with independently worked values. Points are set first and the fill
// then turns them into entries, whereas restoring a text does both in one call. The last tests
// attach tables to modulators, check which converter produces their value texts, and follow change
// messages from the posting call to a listener on the message thread. Those messages arrive only
// when the message loop is pumped, and listeners are removed before they go out of scope.
juce::String encodeFloats (std::initializer_list<float> values)
{
    juce::MemoryBlock block;

    for (const float v : values)
        block.append (&v, sizeof (float));

    return block.toBase64Encoding();
}

juce::Array<Table::GraphPoint> graph (std::initializer_list<Table::GraphPoint> points)
{
    juce::Array<Table::GraphPoint> result;

    for (const auto& p : points)
        result.add (p);

    return result;
}

// Returns a copy, not a view, so a result taken before a restore or a fill can be compared with
// the table afterwards.
std::vector<float> valuesOf (const Table& t)
{
    return { t.getReadPointer(), t.getReadPointer() + t.getTableSize() };
}

/** A voice-start modulator with one lookup table, as velocity or key modulators have. */
struct TableModulator : public TestVoiceStartModulator,
                        public LookupTableProcessor
{
    // Modulation is a virtual base, so this most derived class has to construct it itself. The
    // mode is therefore given twice, here and to the voice-start base.
    TableModulator (MainController* mc, const juce::String& id, Mode m) : Modulation (m), TestVoiceStartModulator (mc, id, 256, m) {}

    Table* getTable (int index) const override { return index == 0 ? &table : nullptr; }

    // Mutable because getTable is const but hands out a pointer through which the table can be
    // changed.
    mutable SampleLookupTable table;
};

} // namespace

//==============================================================================
TEST (Tables, AFreshGraphTableExportsNothingAndRestoringNothingGivesAFreshTable)
{
    MidiTable fresh;
    SampleLookupTable freshSample;
    // Empty text stands for the default graph, so an untouched table adds no data to a state.
    EXPECT_EQ (fresh.exportData(), "");
    EXPECT_EQ (freshSample.exportData(), "");

    // The default graph fills value i with i / size.
    for (int i = 0; i < MidiTable::tableSize; ++i)
        EXPECT_NEAR (fresh.getReadPointer()[i], (float) i / 128.0f, 1.0e-6f) << i;

    for (int i = 0; i < SampleLookupTable::tableSize; i += 37)
        EXPECT_NEAR (freshSample.getReadPointer()[i], (float) i / 512.0f, 1.0e-6f) << i;

    // An edited table is needed here, because restoring empty text into a fresh one would pass
    // even if it did nothing.
    MidiTable edited;
    const auto points = graph ({ { 0.0f, 1.0f, 0.5f }, { 0.5f, 0.2f, 0.5f }, { 1.0f, 0.6f, 0.5f } });
    edited.setGraphPoints (points, points.size());
    edited.fillLookUpTable();
    ASSERT_NE (edited.exportData(), "");

    edited.restoreData ("");
    EXPECT_EQ (edited.exportData(), "");
    // No fill is called after the restore, so restoring must rebuild the entries as well as the
    // points.
    EXPECT_EQ (valuesOf (edited), valuesOf (fresh));
    EXPECT_TRUE (edited.isDefaultGraph());
}

TEST (Tables, AGraphSurvivesItsTextForm)
{
    SampleLookupTable original;
    const auto points = graph ({ { 0.0f, 0.0f, 0.5f }, { 0.3f, 0.9f, 0.8f }, { 0.7f, 0.1f, 0.2f }, { 1.0f, 1.0f, 0.5f } });
    original.setGraphPoints (points, points.size());
    original.fillLookUpTable();

    const auto text = original.exportData();
    // A point is three floats of 4 bytes, so four points take 4 x 12 = 48 bytes. The text starts
    // with that count in decimal, followed by a dot.
    EXPECT_TRUE (text.startsWith ("48.")) << "four points of 12 bytes";

    SampleLookupTable copy;
    copy.restoreData (text);

    EXPECT_EQ (copy.exportData(), text);
    // The entries match without a fill on the copy; the comparison is exact because both come from
    // the same points.
    EXPECT_EQ (valuesOf (copy), valuesOf (original));
}

TEST (Tables, GraphsAreCappedWhereTheyAreMadeAndLongerTextsAreRefused)
{
    // Every point is an editor component: a damaged or hostile text of many thousand points
    // would stall the editor for seconds. A graph holds at most maxGraphPoints, and whatever it
    // holds survives its text.
    juce::Array<Table::GraphPoint> many;

    // The loop includes the limit itself and so makes one point more than a graph may hold, spread
    // from x = 0 to x = 1.
    for (int i = 0; i <= Table::maxGraphPoints; ++i)
        many.add ({ (float) i / (float) Table::maxGraphPoints, 0.5f, 0.5f });

    MidiTable capped;
    capped.setGraphPoints (many, many.size());
    ASSERT_EQ (capped.getGraphPoints().size(), Table::maxGraphPoints);

    MidiTable copy;
    copy.restoreData (capped.exportData());
    EXPECT_EQ (copy.exportData(), capped.exportData());

    juce::MemoryBlock tooMany;

    // Written straight from memory, which matches the text form because a point consists of three
    // floats, 12 bytes.
    for (const auto& p : many)
        tooMany.append (&p, sizeof (p));

    // The copy still holds the capped graph, so it is reset first. If the default graph is still
    // there afterwards, the long text was refused as a whole and not cut down to the limit.
    copy.reset();
    copy.restoreData (tooMany.toBase64Encoding());
    EXPECT_TRUE (copy.isDefaultGraph());
}

TEST (Tables, CurvesBendSegmentsAndHalfwayIsStraight)
{
    struct Case
    {
        float curve;
        float atHalf; // the value at x = 0.5 of a rising line from (0, 0) to (1, 1)
        float tolerance;
    };

    // The value 0.736 fits a quadratic curve with its control point at (0.25, 0.75): x reaches 0.5
    // at t = 0.618, where y is 0.736. The curve 0.25 mirrors it, and 0.736 + 0.264 = 1.
    const Case cases[] = {
        { 0.5f, 0.5f, 1.0e-6f },
        { 0.75f, 0.736f, 0.002f }, // bends towards the previous point's x
        { 0.25f, 0.264f, 0.002f },
    };

    for (const auto& c : cases)
    {
        MidiTable t;
        // The curve sits on the point that ends the segment; the first point's own curve stays at
        // 0.5 throughout.
        const auto points = graph ({ { 0.0f, 0.0f, 0.5f }, { 1.0f, 1.0f, c.curve } });
        t.setGraphPoints (points, 2);
        t.fillLookUpTable();

        // Entry 64 of 128 lies at x = 64 / 128 = 0.5.
        EXPECT_NEAR (t.getReadPointer()[64], c.atHalf, c.tolerance) << c.curve;

        for (int i = 1; i < MidiTable::tableSize; ++i)
            EXPECT_GE (t.getReadPointer()[i], t.getReadPointer()[i - 1]) << "a rising graph stays rising, " << c.curve;
    }
}

TEST (Tables, TheGraphTextIsTheToolkitsMemoryBlockFormOfFloatRecords)
{
    MidiTable t;
    const auto points = graph ({ { 0.0f, 0.25f, 0.5f }, { 0.4f, 0.75f, 0.9f }, { 1.0f, 0.5f, 0.1f } });
    t.setGraphPoints (points, points.size());

    // Read without the toolkit: decimal byte count, ".", 6 bits per character, lowest first.
    const std::string text = t.exportData().toStdString();
    // A character's position in this string is its 6-bit value, so the dot stands for 0 and can
    // also occur in the data.
    const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    // The first dot is the separator; later ones are data. The digits before it cannot contain
    // one.
    const auto dot = text.find ('.');
    std::vector<unsigned char> bytes ((size_t) std::stoul (text.substr (0, dot)), 0);
    size_t bit = 0;

    // The bit position runs on across characters and bytes, so one character can fill the end of a
    // byte and the start of the next. Here 36 bytes are 288 bits, exactly 48 characters; with
    // other sizes the bounds check drops the unused bits of the last character.
    for (size_t i = dot + 1; i < text.size(); ++i)
        for (int b = 0; b < 6; ++b, ++bit)
            if (bit / 8 < bytes.size() && ((alphabet.find (text[i]) >> b) & 1) != 0)
                bytes[bit / 8] = (unsigned char) (bytes[bit / 8] | (1u << (bit % 8)));

    ASSERT_EQ (bytes.size(), 36u) << "three records of x, y, curve";

    for (int i = 0; i < 9; ++i)
    {
        // Puts the bytes together lowest first, whatever the byte order of the machine running the
        // test.
        const uint32_t bits = (uint32_t) bytes[4 * i] | ((uint32_t) bytes[4 * i + 1] << 8) | ((uint32_t) bytes[4 * i + 2] << 16) | ((uint32_t) bytes[4 * i + 3] << 24);
        float f;
        std::memcpy (&f, &bits, sizeof (f));

        // Nine floats map to three points: i / 3 picks the point and i % 3 the field. For i = 4
        // that is point 1 and its y, 0.75.
        const auto& p = points.getReference (i / 3);
        EXPECT_EQ (f, (i % 3 == 0 ? p.x : i % 3 == 1 ? p.y
                                                     : p.curve))
            << i;
    }
}

TEST (Tables, TheFillReadsTheOutlineAtTheEdgesOfTheRange)
{
    struct Case
    {
        const char* name;
        std::initializer_list<Table::GraphPoint> points;
        int index;
        float expected;
    };

    // Columns wholly outside or inside the outline: the graph on the bottom or the top.
    const Case cases[] = {
        { "flat at 0", { { 0.0f, 0.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 64, 0.0f },
        { "flat at 1", { { 0.0f, 1.0f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, 64, 1.0f },
        { "falling, first", { { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 0, 1.0f },
        { "falling, middle", { { 0.0f, 1.0f, 0.5f }, { 1.0f, 0.0f, 0.5f } }, 64, 0.5f },
        { "valley floor", { { 0.0f, 1.0f, 0.5f }, { 0.5f, 0.0f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, 64, 0.0f },
        { "valley side", { { 0.0f, 1.0f, 0.5f }, { 0.5f, 0.0f, 0.5f }, { 1.0f, 1.0f, 0.5f } }, 32, 0.5f },
        { "unsorted points", { { 1.0f, 1.0f, 0.5f }, { 0.0f, 0.0f, 0.5f } }, 32, 0.25f },
    };

    // The position of an entry is index / 128. For the valley side, entry 32 is x = 0.25, halfway
    // down from 1 to 0, so 0.5. The unsorted points must be put in order by x first, and then
    // entry 32 reads 0.25 on a rising line.
    for (const auto& c : cases)
    {
        MidiTable t;
        const auto points = graph (c.points);
        t.setGraphPoints (points, points.size());
        t.fillLookUpTable();

        EXPECT_NEAR (t.getReadPointer()[c.index], c.expected, 1.0e-4f) << c.name;

        // The two comparisons also fail for a value that is not a number, so the range check
        // covers that as well.
        for (int i = 0; i < MidiTable::tableSize; ++i)
            EXPECT_TRUE (t.getReadPointer()[i] >= 0.0f && t.getReadPointer()[i] <= 1.0f) << c.name << " " << i;
    }
}

TEST (Tables, TheFillIsTheTopOfEachColumnClippedAgainstTheOutline)
{
    // Graphs with curves bending both ways, steep and flat runs, a jump (two points at one x) and
    // points on the edges, each read against its own outline column by column.
    const std::initializer_list<Table::GraphPoint> graphs[] = {
        { { 0.0f, 0.2f, 0.5f }, { 0.14f, 0.8f, 0.2f }, { 0.29f, 0.3f, 0.8f }, { 0.43f, 0.75f, 0.2f }, { 0.57f, 0.4f, 0.8f }, { 0.71f, 0.65f, 0.2f }, { 0.86f, 0.5f, 0.8f }, { 1.0f, 0.6f, 0.2f } },
        { { 0.0f, 0.0f, 0.5f }, { 0.5f, 0.2f, 0.5f }, { 0.5f, 0.8f, 0.5f }, { 1.0f, 1.0f, 0.05f } },
        { { 0.0f, 1.0f, 0.5f }, { 0.01f, 0.0f, 0.99f }, { 0.6f, 0.0f, 0.5f }, { 0.61f, 1.0f, 0.01f }, { 1.0f, 0.3f, 0.7f } },
        { { 0.2f, 0.5f, 0.5f }, { 0.7f, 0.9f, 0.3f } },
    };

    // The last graph starts at x = 0.2 and ends at 0.7, so the entries before and after its points
    // are compared with the outline too.
    for (const auto& points : graphs)
    {
        SampleLookupTable t;
        const auto graphPoints = graph (points);
        t.setGraphPoints (graphPoints, graphPoints.size());
        t.fillLookUpTable();

        juce::Path outline;
        t.createPath (outline);
        // The outline spans 0..1 in x. Stretched by the table size, entry i lies exactly at x = i.
        outline.applyTransform (juce::AffineTransform::scale ((float) SampleLookupTable::tableSize, 1.0f));

        for (int i = 0; i < SampleLookupTable::tableSize; ++i)
        {
            // With false the part of the line inside the path is returned. The line runs from y =
            // 0 downwards, so the start of that part is the top edge of the graph.
            const auto inside = outline.getClippedLine ({ (float) i, 0.0f, (float) i, 1.0f }, false);
            // Drawing has y pointing down, so the value is 1 minus the top: an inside part from
            // 0.8 to 1 gives 0.2. A column that never enters the path has length 0 and counts as
            // value 0.
            const float expected = inside.getLength() > 0.0f ? juce::jlimit (0.0f, 1.0f, 1.0f - inside.getStartY()) : 0.0f;
            // Stops at the first wrong entry, since one bad segment could otherwise report
            // hundreds of failures.
            ASSERT_NEAR (t.getReadPointer()[i], expected, 1.0e-5f) << graphPoints.size() << " points, entry " << i;
        }
    }
}

TEST (Tables, ThePathRunsFromTheBottomLeftThroughThePointsAndClosesAtTheRight)
{
    MidiTable t;
    const auto points = graph ({ { 0.0f, 0.2f, 0.5f }, { 0.5f, 0.8f, 0.75f }, { 1.0f, 0.4f, 0.5f } });
    t.setGraphPoints (points, points.size());

    juce::Path p;
    t.createPath (p);

    const auto bounds = p.getBounds();
    EXPECT_NEAR (bounds.getX(), 0.0f, 1.0e-6f);
    EXPECT_NEAR (bounds.getRight(), 1.0f, 1.0e-6f);
    // The lower edge at y = 1 is value 0, to which the outline is closed.
    EXPECT_NEAR (bounds.getBottom(), 1.0f, 1.0e-6f);

    // Inside: under the graph (y inverted); outside: above it.
    EXPECT_TRUE (p.contains (0.02f, 0.95f));
    EXPECT_FALSE (p.contains (0.02f, 0.5f)) << "the first point is at 0.2, drawn at 0.8";
    // The middle point has value 0.8 and is drawn at y = 0.2, so 0.3 lies just under the graph and
    // 0.1 just above it.
    EXPECT_TRUE (p.contains (0.5f, 0.3f));
    EXPECT_FALSE (p.contains (0.5f, 0.1f));
}

TEST (Tables, ADiscreteTableKeepsItsValuesAndAShortTextChangesOnlyItsShare)
{
    DiscreteTable original;

    for (int i = 0; i < DiscreteTable::tableSize; ++i)
        original.getWritePointer()[i] = (float) i * 0.01f - 0.3f;

    const auto text = original.exportData();
    // 128 floats of 4 bytes make 512 bytes.
    EXPECT_TRUE (text.startsWith ("512."));

    DiscreteTable copy;
    copy.restoreData (text);
    EXPECT_EQ (valuesOf (copy), valuesOf (original));

    // Ten values replace entries 0..9 only.
    copy.restoreData (encodeFloats ({ 1.f, 2.f, 3.f, 4.f, 5.f, 6.f, 7.f, 8.f, 9.f, 10.f }));

    for (int i = 0; i < 10; ++i)
        EXPECT_EQ (copy.getReadPointer()[i], (float) (i + 1));

    // The rest must still hold the original values: a short text neither clears nor shifts what it
    // does not cover.
    for (int i = 10; i < DiscreteTable::tableSize; ++i)
        EXPECT_EQ (copy.getReadPointer()[i], original.getReadPointer()[i]) << i;

    // More than 128 values fill the 128 entries and no more.
    juce::MemoryBlock tooMany (200 * sizeof (float), true);
    copy.restoreData (tooMany.toBase64Encoding());
    // The long text consists of zeros, while the last entry held 0.97 before, so a 0 here shows
    // that the fill reached the end.
    EXPECT_EQ (copy.getReadPointer()[127], 0.0f);
}

TEST (Tables, UndecodableTextChangesNothing)
{
    DiscreteTable discrete;
    MidiTable midi;
    SampleLookupTable sample;

    for (int i = 0; i < DiscreteTable::tableSize; ++i)
        discrete.getWritePointer()[i] = (float) i;

    // Not the default graph, so a reset to the default would be noticed just like a wrongly
    // decoded text.
    const auto points = graph ({ { 0.0f, 0.5f, 0.5f }, { 1.0f, 0.25f, 0.5f } });
    midi.setGraphPoints (points, 2);
    midi.fillLookUpTable();
    sample.setGraphPoints (points, 2);
    sample.fillLookUpTable();

    const float nan = std::numeric_limits<float>::quiet_NaN();

    // Twelve bytes are 96 bits and need exactly 16 characters, which is why 15 and 17 are refused.
    // The text with 3 bytes is well formed, since 4 characters hold 24 bits, but it is shorter
    // than a single float.
    const juce::String texts[] = {
        "garbage",
        "12345",
        ".AAAA",
        "-5.AAAAAAAAAAAAAAAA", // a negative byte count
        "99999999.AAAA",       // an absurd one
        "2x.AAAA",
        "3.AAAA",               // fewer bytes than one point (and than one value)
        "12.AAAAAAAAAAAAAAA",   // one character short of 12 bytes
        "12.AAAAAAAAAAAAAAAAA", // one too many
        "12.AAAAAAA!AAAAAAAA",  // a character outside the alphabet
    };

    for (const auto& text : texts)
    {
        // Taken anew for each text, so a failure is reported against the text that caused it.
        const auto discreteBefore = valuesOf (discrete);
        const auto midiBefore = midi.exportData();
        const auto sampleValuesBefore = valuesOf (sample);

        midi.restoreData (text);
        sample.restoreData (text);
        discrete.restoreData (text);

        // The MIDI table is compared by its text and the sample table by its entries, so between
        // them both the points and the lookup values are watched.
        EXPECT_EQ (midi.exportData(), midiBefore) << text;
        EXPECT_EQ (valuesOf (sample), sampleValuesBefore) << text;
        EXPECT_EQ (valuesOf (discrete), discreteBefore) << text;
    }

    // A graph point that is not a number cannot be drawn or ordered: the graph stays.
    const auto before = midi.exportData();
    // The text itself decodes well and its second point is valid. One bad number in the first
    // point is enough to refuse the whole graph.
    midi.restoreData (encodeFloats ({ 0.0f, nan, 0.5f, 1.0f, 1.0f, 0.5f }));
    EXPECT_EQ (midi.exportData(), before);

    discrete.restoreData ("");
    EXPECT_EQ (discrete.getReadPointer()[5], 5.0f) << "empty text leaves a discrete table alone";
}

TEST (Tables, InterpolatedReadsAreLinearBetweenNeighboursAndClampedAtTheEnds)
{
    SampleLookupTable t;
    // Expected values are taken from the table's own entries, so the test checks the reading and
    // not the default graph.
    const float* v = t.getReadPointer();

    struct Case
    {
        double position;
        float expected;
    };

    // The fraction weighs the right neighbour: at 10.25 entry 10 counts 0.75 and entry 11 counts
    // 0.25. Position 511 is the last entry and has no right neighbour, so from there on the last
    // value is held. Negative positions and one that is not a number give the first entry.
    const Case cases[] = {
        { 255.5, 0.5f * (v[255] + v[256]) },
        { 10.25, 0.75f * v[10] + 0.25f * v[11] },
        { 0.0, v[0] },
        { 510.5, 0.5f * (v[510] + v[511]) },
        { 511.0, v[511] },
        { 100000.0, v[511] },
        { -3.0, v[0] },
        { std::numeric_limits<double>::quiet_NaN(), v[0] },
    };

    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (t.getInterpolatedValue (c.position), c.expected) << c.position;

    EXPECT_EQ (t.getInputScale(), 1.0);
    EXPECT_EQ (t.getLength(), -1);
}

//==============================================================================
// A script or the editor refills a table while the audio thread reads it: every read is an entry
// of the table before or after the fill, and the reads are no data race (run under
// ThreadSanitizer in CI).
TEST (Tables, ReadsDuringAFillSeeTheOldOrTheNewValues)
{
    SampleLookupTable table;
    const juce::Array<Table::GraphPoint> low { Table::GraphPoint { 0.0f, 0.0f, 0.5f }, Table::GraphPoint { 1.0f, 0.25f, 0.5f } };
    const juce::Array<Table::GraphPoint> high { Table::GraphPoint { 0.0f, 1.0f, 0.5f }, Table::GraphPoint { 0.5f, 0.6f, 0.2f }, Table::GraphPoint { 1.0f, 0.75f, 0.5f } };

    auto fillWith = [&table] (const juce::Array<Table::GraphPoint>& points) {
        table.setGraphPoints (points, points.size());
        table.fillLookUpTable();
    };

    // The low graph is filled last, so the table holds it when the reader starts and the first
    // round of the loop really changes the entries.
    fillWith (high);
    const std::vector<float> highValues (table.getReadPointer(), table.getReadPointer() + SampleLookupTable::tableSize);
    fillWith (low);
    const std::vector<float> lowValues (table.getReadPointer(), table.getReadPointer() + SampleLookupTable::tableSize);
    // If both graphs gave the same entries, no read could be told apart and the test would prove
    // nothing.
    ASSERT_NE (lowValues, highValues);

    std::atomic<bool> done { false };
    std::atomic<int> strayReads { 0 }, reads { 0 };

    std::thread audio ([&] {
        // Runs until the writer is done and at least 2 x 512 = 1024 reads have been made. Without
        // the second condition, 400 quick fills could end before the thread has read anything.
        for (int i = 0; ! done.load() || reads.load() < 2 * SampleLookupTable::tableSize; i = (i + 1) % SampleLookupTable::tableSize)
        {
            // A whole position reads one entry without mixing in its neighbour. In between, a mix
            // of an old and a new entry could match neither list.
            const float v = table.getInterpolatedValue ((double) i);

            if (v != lowValues[(size_t) i] && v != highValues[(size_t) i])
                ++strayReads;

            ++reads;
        }
    });

    for (int round = 0; round < 400; ++round)
        fillWith (round % 2 == 0 ? high : low);

    // The flag comes before the join, since the reader would otherwise never leave its loop; the
    // counter is final only after the join.
    done.store (true);
    audio.join();
    EXPECT_EQ (strayReads.load(), 0);
}

TEST (TableProcessors, ChainsRegisterTheTextsOfTheirModulatorsTableValues)
{
    TestMainController mc;
    ModulatorChain gain (&mc, "gain", 256, Modulation::GainMode, nullptr);
    ModulatorChain pitch (&mc, "pitch", 256, Modulation::PitchMode, nullptr);

    const auto numberText = [] (float v) { return juce::String (v, 3); };
    // Both chains print plain numbers, so the text shows directly what the chain worked out from
    // the table value.
    gain.getHandler()->setValueToTextConverter (numberText);
    pitch.getHandler()->setValueToTextConverter (numberText);

    auto* inGain = new TableModulator (&mc, "inGain", Modulation::GainMode);
    inGain->setIntensity (0.5f);
    EXPECT_EQ (inGain->table.yConverter (0.5f), "50%") << "unregistered: its own percentage";

    // From here on the chain holds the modulator, which is why it was made with new and is not
    // deleted in this test.
    gain.getHandler()->add (inGain, nullptr);
    // With an intensity of 0.5 the table value 0.5 becomes 0.5 x 0.5 + 1 - 0.5 = 0.75.
    EXPECT_EQ (inGain->table.yConverter (0.5f), "0.750") << "v k + 1 - k";

    auto* inPitch = new TableModulator (&mc, "inPitch", Modulation::PitchMode);
    inPitch->setIntensity (0.5f);
    inPitch->setIsBipolar (true);
    pitch.getHandler()->add (inPitch, nullptr);
    // (1 - 0.5) x 0.5 x 2 = 0.5.
    EXPECT_EQ (inPitch->table.yConverter (1.0f), "0.500") << "bipolar: (v - 0.5) k 2";

    inPitch->setIsBipolar (false);
    // The result is the same 0.5 in both modes. That the intensity is read live shows only with
    // the next change, where 1 x 0.25 gives 0.250.
    EXPECT_EQ (inPitch->table.yConverter (1.0f), "0.500") << "v k, read when the text is made";
    inPitch->setIntensity (0.25f);
    EXPECT_EQ (inPitch->table.yConverter (1.0f), "0.250");

    // Registered by a second chain: neither chain's text is right, so its own comes back.
    inGain->addYValueConverter (numberText, &pitch);
    EXPECT_EQ (inGain->table.yConverter (0.5f), "50%");

    // Its own converter is replaced when it registers one for itself.
    inGain->addYValueConverter ([] (float v) { return juce::String (v * 10.0f) + " dB"; }, inGain);
    EXPECT_EQ (inGain->table.yConverter (0.5f), "5 dB");

    // A text kept after the modulator is gone falls back to the percentage.
    auto kept = inPitch->table.yConverter;
    pitch.getHandler()->remove (inPitch);
    EXPECT_EQ (kept (0.5f), "50%");
}

TEST (TableProcessors, RulerMessagesFromTheAudioThreadAllocateNothingAndReachTheEditor)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    TableModulator modulator (&mc, "m", Modulation::GainMode);
    ChangeCounter editor;
    modulator.getTableChangeBroadcaster().addChangeListener (&editor);

    for (const float position : { 0.25f, 0.5f, 0.75f })
    {
        // Made anew in each pass and alive only around the send, so neither setup nor delivery is
        // counted.
        AllocationGuard guard;
        modulator.sendTableIndexChange (false, &modulator.table, position);
        EXPECT_EQ (guard.getNumAllocations(), 0) << position;
    }

    // Only the latest post is kept: the third position, 0.75, has replaced the other two.
    EXPECT_EQ (modulator.getTableChangeBroadcaster().getLastTable(), &modulator.table);
    EXPECT_EQ (modulator.getTableChangeBroadcaster().getLastIndexValue(), 0.75f);

    // The posts reach the listener only through the message loop, which has to be pumped here.
    ASSERT_TRUE (pumpUntil ([&] { return editor.count > 0; }));
    EXPECT_EQ (editor.count, 1) << "posts between two ticks arrive once";

    // The synchronous road calls the editor at once (on the message thread).
    modulator.sendTableIndexChange (true, &modulator.table, 0.1f);
    // Checked without pumping, so the second call must have happened inside the send itself.
    EXPECT_EQ (editor.count, 2);

    // The counter is declared after the modulator and destroyed before it, so it must leave the
    // list of listeners first.
    modulator.getTableChangeBroadcaster().removeChangeListener (&editor);
}

TEST (TableProcessors, SliderPacksShowTheirActiveStepOncePerChange)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    TestMainController mc;
    SliderPackData pack (mc.getGlobalUIUpdater());
    ChangeCounter editor;
    pack.addChangeListener (&editor);

    // Before any index has been set, -1 stands for no step.
    EXPECT_EQ (pack.getNextIndexToDisplay(), -1);

    {
        // The inner block ends the guard before the message loop is pumped, where allocations are
        // allowed.
        AllocationGuard guard;
        pack.setDisplayedIndex (3);
        pack.setDisplayedIndex (3);
        EXPECT_EQ (guard.getNumAllocations(), 0);
    }

    EXPECT_EQ (pack.getNextIndexToDisplay(), 3);
    ASSERT_TRUE (pumpUntil ([&] { return editor.count > 0; }));

    pack.setDisplayedIndex (3);
    // Nothing is expected to arrive, so the test has to wait. Checking the count at once would
    // pass even if a message were still on its way.
    pumpFor (80);
    EXPECT_EQ (editor.count, 1) << "the same index posts nothing";

    pack.setDisplayedIndex (4);
    ASSERT_TRUE (pumpUntil ([&] { return editor.count > 1; }));

    // The listener is destroyed before the pack and must be taken off its list first.
    pack.removeChangeListener (&editor);
}
