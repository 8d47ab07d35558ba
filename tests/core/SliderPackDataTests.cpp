// Slider-pack data: resizing keeps the old values, the Base64 text round-trips and refuses
// damaged or oversized counts, out-of-range indices read 0, undoable edits undo, and values
// that are not finite are stored as 0.

#include "core/tables/SliderPackData.h"

#include <gtest/gtest.h>
#include <juce_data_structures/juce_data_structures.h>

#include <cstring>
#include <limits>
#include <string>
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

TEST (SliderPackData, EveryCountTheDataHoldsSurvivesItsText)
{
    // More sliders than a text may restore are capped where they are made, so a saved pack
    // always comes back.
    SliderPackData bySize;
    bySize.setNumSliders (SliderPackData::maxNumSliders + 10);

    SliderPackData byArray;
    juce::Array<float> many;
    many.insertMultiple (0, 0.25f, SliderPackData::maxNumSliders + 1);
    byArray.setFromFloatArray (many);

    for (auto* d : { &bySize, &byArray })
    {
        EXPECT_EQ (d->getNumSliders(), SliderPackData::maxNumSliders);

        SliderPackData restored;
        restored.fromBase64 (d->toBase64());
        EXPECT_EQ (valuesOf (restored), valuesOf (*d));
    }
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

namespace
{
/** The toolkit's memory-block text read without the toolkit: the decimal byte count, ".", then
    one character of ".A-Za-z0-9+" per 6 bits, lowest bits first. */
std::vector<unsigned char> decodeOutsideTheEngine (const std::string& text)
{
    const std::string alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto dot = text.find ('.');
    std::vector<unsigned char> bytes ((size_t) std::stoul (text.substr (0, dot)), 0);
    size_t bit = 0;

    for (size_t i = dot + 1; i < text.size(); ++i)
    {
        const auto digit = alphabet.find (text[i]);

        for (int b = 0; b < 6; ++b, ++bit)
            if (bit / 8 < bytes.size() && ((digit >> b) & 1) != 0)
                bytes[bit / 8] = (unsigned char) (bytes[bit / 8] | (1u << (bit % 8)));
    }

    return bytes;
}

float littleEndianFloatAt (const std::vector<unsigned char>& bytes, size_t offset)
{
    const uint32_t bits = (uint32_t) bytes[offset] | ((uint32_t) bytes[offset + 1] << 8) | ((uint32_t) bytes[offset + 2] << 16) | ((uint32_t) bytes[offset + 3] << 24);
    float f;
    std::memcpy (&f, &bits, sizeof (f));
    return f;
}
} // namespace

TEST (SliderPackData, TheTextIsTheToolkitsMemoryBlockFormOfLittleEndianFloats)
{
    SliderPackData d;
    fill (d, { 0.25f, -3.5f, 1.0e6f });

    const auto bytes = decodeOutsideTheEngine (d.toBase64().toStdString());
    ASSERT_EQ (bytes.size(), 12u);
    EXPECT_EQ (littleEndianFloatAt (bytes, 0), 0.25f);
    EXPECT_EQ (littleEndianFloatAt (bytes, 4), -3.5f);
    EXPECT_EQ (littleEndianFloatAt (bytes, 8), 1.0e6f);
}

TEST (SliderPackData, CutShortPaddedOrForeignTextChangesNothing)
{
    SliderPackData source;
    fill (source, { 0.1f, 0.2f, 0.3f });
    const auto text = source.toBase64();

    SliderPackData d;
    fill (d, { 0.9f, 0.8f });
    const auto before = valuesOf (d);

    // The toolkit's own reader would take each of these, zero-filling or skipping.
    const juce::String damaged[] = {
        text.dropLastCharacters (1),     // cut short: the last float would be half zeros
        text.dropLastCharacters (8),     // cut short by more than a float
        text + "AAAA",                   // more characters than the count needs
        text.replaceSection (5, 1, "!"), // a character outside the alphabet
        text.replaceSection (5, 1, " "), // white space inside
        "12." + text.fromFirstOccurrenceOf (".", false, false).substring (0, 4),
    };

    for (const auto& bad : damaged)
    {
        d.fromBase64 (bad);
        EXPECT_EQ (valuesOf (d), before) << bad;
    }

    d.fromBase64 ("  " + text + "\n");
    EXPECT_EQ (valuesOf (d), valuesOf (source)) << "surrounding white space is not damage";
}
