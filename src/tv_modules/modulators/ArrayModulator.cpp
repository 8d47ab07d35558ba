/*
 * Looks up each voice's start value in a pack of sliders indexed by note number. The constructor
 * gives the pack its range, default and size; attribute writes, the note-on lookup and the state
 * tree then work on that same pack, so an attribute index and a note number address the same
 * slider.
 */
#include "ArrayModulator.h"

#include "core/controller/MainController.h"
#include "tv_modules/modulators/AttributeState.h"

namespace tovel
{

namespace
{
// Saved trees hold the sliders under this key, so changing its spelling would leave their values
// unread.
const juce::Identifier sliderPackDataProperty ("SliderPackData");
constexpr double sliderStep = 0.001;
} // namespace

ArrayModulator::ArrayModulator (MainController* mc, const juce::String& id, int voices, Modulation::Mode m)
    : Modulation (m),
      ChildlessVoiceStartModulator (mc, id, voices, m),
      sliderPack (mc != nullptr ? mc->getGlobalUIUpdater() : nullptr)
{
    sliderPack.setRange (0.0, 1.0, sliderStep);
    sliderPack.setDefaultValue (1.0);
    sliderPack.setNumSliders (numSliders);
}

ArrayModulator::~ArrayModulator() = default;

void ArrayModulator::setInternalAttribute (int index, float newValue)
{
    if (AttributeState::isUsable (newValue))
        sliderPack.setValue (index, newValue, juce::sendNotification, false);
}

float ArrayModulator::calculateVoiceStartValue (const TovelEvent& noteOn)
{
    const int note = noteOn.getNoteNumber();
    // Moves the display to the played note before the lookup, so it follows each note-on.
    sliderPack.setDisplayedIndex (note);
    return sliderPack.getValue (note);
}

juce::ValueTree ArrayModulator::exportAsValueTree() const
{
    auto v = VoiceStartModulator::exportAsValueTree();
    v.setProperty (sliderPackDataProperty, sliderPack.toBase64(), nullptr);
    return v;
}

void ArrayModulator::restoreFromValueTree (const juce::ValueTree& v)
{
    VoiceStartModulator::restoreFromValueTree (v);
    sliderPack.fromBase64 (v.getProperty (sliderPackDataProperty).toString());
}

juce::Range<float> ArrayModulator::getAttributeRange (int index) const
{
    // Every slider runs 0..1.
    return index >= 0 ? juce::Range<float> (0.0f, 1.0f) : Processor::getAttributeRange (index);
}
} // namespace tovel
