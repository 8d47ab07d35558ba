// Slider-pack data: resizing keeps the old values, the Base64 text round-trips and refuses
// damaged or oversized counts, out-of-range indices read 0, undoable edits undo, and values
// that are not finite are stored as 0.

#include "core/tables/SliderPackData.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <limits>
#include <vector>

using namespace tovel;

namespace
{
std::vector<float> valuesOf (const SliderPackData& d)
{
    std::vector<float> v;

    for (int i = 0; i < d.getNumSliders(); ++i)
        v.push_back (d.getValue (i));

    return v;
}

SliderPackData& fill (SliderPackData& d, const std::vector<float>& v)
{
    d.setNumSliders ((int) v.size());

    for (size_t i = 0; i < v.size(); ++i)
        d.setValue ((int) i, v[i], juce::dontSendNotification);

    return d;
}
} // namespace

TEST (SliderPackData, ResizingKeepsTheFirstValuesAndAddsDefaults)
{
    SliderPackData d;
    EXPECT_EQ (d.getNumSliders(), 0);
    EXPECT_EQ (d.getDefaultValue(), 1.0);
    EXPECT_EQ (d.getStepSize(), 0.01);

    fill (d, { 0.2f, 0.4f });
    d.setNumSliders (4);
    EXPECT_EQ (valuesOf (d), (std::vector<float> { 0.2f, 0.4f, 1.0f, 1.0f }));

    d.setNumSliders (1);
    EXPECT_EQ (valuesOf (d), (std::vector<float> { 0.2f }));

    d.setNumSliders (-3);
    EXPECT_EQ (d.getNumSliders(), 0);

    fill (d, { 0.5f });

    for (int index : { -1, 1, 1000 })
    {
        EXPECT_EQ (d.getValue (index), 0.0f) << index;
        d.setValue (index, 0.9f, juce::dontSendNotification);
    }

    EXPECT_EQ (valuesOf (d), (std::vector<float> { 0.5f })) << "out-of-range writes change nothing";
}

TEST (SliderPackData, Base64RoundTripsAndRefusesBadText)
{
    SliderPackData d;
    fill (d, { 0.25f, 0.5f, 0.75f });

    const auto text = d.toBase64();
    EXPECT_TRUE (text.startsWith ("12.")) << text;

    SliderPackData restored;
    fill (restored, { 1.0f });
    restored.fromBase64 (text);
    EXPECT_EQ (valuesOf (restored), valuesOf (d)) << "the count follows the text";

    juce::MemoryBlock huge;
    huge.setSize (8);
    const auto tooMany = juce::String ((juce::int64) SliderPackData::maxNumSliders * 4 + 4) + huge.toBase64Encoding().fromFirstOccurrenceOf (".", true, false);

    for (const juce::String& bad : { juce::String(), juce::String ("garbage"), juce::String ("2.AB"), juce::String ("-8.ABC"), tooMany })
    {
        restored.fromBase64 (bad);
        EXPECT_EQ (valuesOf (restored), valuesOf (d)) << bad;
    }

    // Floats that are not finite come back as 0.
    juce::MemoryBlock raw;
    const float floats[] = { std::numeric_limits<float>::quiet_NaN(), 0.5f, std::numeric_limits<float>::infinity() };
    raw.append (floats, sizeof (floats));
    restored.fromBase64 (raw.toBase64Encoding());
    EXPECT_EQ (valuesOf (restored), (std::vector<float> { 0.0f, 0.5f, 0.0f }));
}

TEST (SliderPackData, UndoableEditsUndoAndOutliveNothing)
{
    juce::UndoManager undo;
    auto d = std::make_unique<SliderPackData> (nullptr, &undo);
    fill (*d, { 0.1f, 0.2f });

    undo.beginNewTransaction();
    d->setValue (1, 0.9f, juce::dontSendNotification, true);
    EXPECT_EQ (d->getValue (1), 0.9f);

    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (d->getValue (1), 0.2f);
    ASSERT_TRUE (undo.redo());
    EXPECT_EQ (d->getValue (1), 0.9f);

    // An action whose data is gone reports failure instead of touching freed memory.
    SliderPackData::SliderPackAction orphan (d.get(), 0, 0.1f, 0.3f, juce::dontSendNotification);
    d.reset();
    EXPECT_FALSE (orphan.perform());
    EXPECT_FALSE (orphan.undo());
}

TEST (SliderPackData, DisplayBufferHoldsTheCurrentValues)
{
    SliderPackData d;
    fill (d, { 0.3f, 0.6f, 0.9f });

    auto buffer = d.fillDataBuffer();
    ASSERT_EQ (buffer->getNumSamples(), 3);
    EXPECT_EQ (buffer->buffer.getSample (0, 2), 0.9f);

    d.setNumSliders (2);
    EXPECT_EQ (d.fillDataBuffer()->getNumSamples(), 2);
}
