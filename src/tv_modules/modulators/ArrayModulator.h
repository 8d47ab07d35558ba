#pragma once

#include "core/tables/SliderPackData.h"
#include "core/tables/SliderPackProcessor.h"
#include "tv_modules/modulators/ChildlessVoiceStartModulator.h"

namespace tovel
{

/** Creates a modulation signal from an array (note-number based).

    One slider per MIDI note (128, range 0..1, step 0.001, all 1.0 at first); a note-on reads
    the slider of its note. The attributes are the slider values. A restored pack may hold fewer
    sliders: notes beyond it read 0.

    Threads: sliders are written under the pack's write lock from any thread; the audio thread
    reads them under its read lock and allocates nothing.
*/
class ArrayModulator : public ChildlessVoiceStartModulator,
                       public SliderPackProcessor
{
public:
    static constexpr int numSliders = 128;

    /** [message or loading thread] May allocate. */
    ArrayModulator (MainController* mc, const juce::String& id, int numVoices, Modulation::Mode m);
    ~ArrayModulator() override;

    const juce::Identifier getTypeId() const override
    {
        static const juce::Identifier typeId ("ArrayModulator");
        return typeId;
    }

    juce::String getName() const override { return "Array Modulator"; }
    juce::String getDescription() const override { return "Creates a modulation signal from an array (note-number based)."; }

    /** Sets slider index with a change notification, without undo; values that are not finite
        are ignored. [any thread] takes the pack's write lock. */
    void setInternalAttribute (int index, float newValue) override;

    /** Slider index; 0 out of range. */
    float getAttribute (int index) const override { return sliderPack.getValue (index); }
    juce::Range<float> getAttributeRange (int index) const override;

    /** One attribute per slider. */
    int getNumAttributes() const override { return sliderPack.getNumSliders(); }

    /** [audio thread] Shows the note's slider and returns its value. */
    float calculateVoiceStartValue (const TovelEvent& noteOn) override;

    /** The base tree, then "SliderPackData" (the pack's Base64 text). May allocate. */
    juce::ValueTree exportAsValueTree() const override;

    /** A present "SliderPackData" replaces the values and the slider count. May allocate. */
    void restoreFromValueTree (const juce::ValueTree& v) override;

    SliderPackData* getSliderPackData (int) override { return &sliderPack; }
    const SliderPackData* getSliderPackData (int) const override { return &sliderPack; }

private:
    mutable SliderPackData sliderPack;

    JUCE_DECLARE_NON_COPYABLE (ArrayModulator)
};

} // namespace tovel
