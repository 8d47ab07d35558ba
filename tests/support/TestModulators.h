/*
 * Provides modulators whose output a test dictates, so that chain and voice code can be checked
 * against known numbers. The voice-start type hands back a stored value at note-on, the
 * time-variant type asks a function for each control index, and the envelope writes one level
 * while tracking which voices run. A leaf template supplies the attribute and child overrides for
 * most of them. Tests steer the modules through public fields, which the overrides read at the
 * moment they are called.
 */
#pragma once

#include "core/modulation/EnvelopeModulator.h"
#include "core/modulation/ModChainSlotList.h"
#include "core/modulation/ModulatorChain.h"
#include "core/modulation/TimeVariantModulator.h"
#include "core/modulation/VoiceStartModulator.h"
#include "support/TestProcessors.h"

#include <array>
#include <functional>

namespace velmora::test
{

/** Fills in the module plumbing of a test module without attributes or children. */
template <typename Base>
struct LeafTestModule : public Base
{
    using Base::Base;

    // Every index reads as 0, and writes through setInternalAttribute are dropped, so a value set
    // on such a module cannot be read back.
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    tovel::Processor* getChildProcessor (int) override { return nullptr; }
    const tovel::Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
};

/** A module that owns modulation chains: the collection's owner. */
struct TestModulationOwner : public LeafTestModule<tovel::Processor>
{
    static inline const juce::Identifier typeId { "TestModulationOwner" };

    TestModulationOwner (tovel::MainController* mc, int numVoices) : LeafTestModule (mc, "owner", numVoices) {}

    const juce::Identifier getTypeId() const override { return typeId; }
    juce::String getDescription() const override { return "owner"; }
};

/** A voice-start modulator whose note-on value is set by the test. */
struct TestVoiceStartModulator : public LeafTestModule<tovel::VoiceStartModulator>
{
    static inline const juce::Identifier typeId { "TestVoiceStart" };

    // Modulation is a virtual base, so the most derived class has to construct it; the initialiser
    // is therefore repeated in each modulator here, and a subclass must pass the mode again.
    TestVoiceStartModulator (tovel::MainController* mc, const juce::String& id, int numVoices, Mode m, float value = 1.0f)
        : Modulation (m), LeafTestModule (mc, id, numVoices, m), nextValue (value)
    {
    }

    // The event is ignored: note number and velocity have no influence on the value.
    float calculateVoiceStartValue (const tovel::TovelEvent&) override { return nextValue; }

    /** Note-on plus voice start: the voice now holds value. */
    void giveVoice (int voice, float value)
    {
        // The value has to be stored before the note-on, because calculateVoiceStartValue returns
        // whatever nextValue holds when it is called. For example, giveVoice (2, 0.25f) sets 0.25,
        // sends the note-on, then starts voice 2. nextValue stays at 0.25 for later notes.
        nextValue = value;
        handleEvent (tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, 60, 100));
        startVoice (voice);
    }

    const juce::Identifier getTypeId() const override { return typeId; }
    juce::String getDescription() const override { return "test voice start modulator"; }

    float nextValue;
};

/** A time-variant modulator whose raw value at each control index is given by a function. */
struct TestTimeVariantModulator : public LeafTestModule<tovel::TimeVariantModulator>
{
    static inline const juce::Identifier typeId { "TestTimeVariant" };

    TestTimeVariantModulator (tovel::MainController* mc, const juce::String& id, Mode m, float value = 1.0f)
        : Modulation (m), LeafTestModule (mc, id, m)
    {
        // Gives valueAt a target from the start; calling an empty std::function would throw in
        // calculateBlock.
        setConstant (value);
    }

    void setConstant (float v)
    {
        // Captures v by value, so the function stays valid after this call returns. It replaces
        // any function a test assigned earlier.
        valueAt = [v] (int) { return v; };
    }

    void calculateBlock (int startIndex, int numValues) override
    {
        // Indices count from the start of the calculated values, not from startIndex: a call with
        // startIndex 8 and numValues 4 writes data[8] to data[11] from valueAt (8) to valueAt
        // (11). Splitting a block into several calls thus gives the same values as one call,
        // provided valueAt depends on its index alone.
        auto* data = getCalculatedValues();

        for (int i = startIndex; i < startIndex + numValues; ++i)
            data[i] = valueAt (i);
    }

    void handleEvent (const tovel::TovelEvent&) override {}

    const juce::Identifier getTypeId() const override { return typeId; }
    juce::String getDescription() const override { return "test time variant modulator"; }

    std::function<float (int)> valueAt;
};

/** An envelope with a constant level that plays from startVoice to stopVoice. */
struct TestEnvelope : public tovel::EnvelopeModulator
{
    static inline const juce::Identifier typeId { "TestEnvelope" };

    TestEnvelope (tovel::MainController* mc, const juce::String& id, int numVoices, Mode m, float value = 1.0f)
        : Modulation (m), EnvelopeModulator (mc, id, numVoices, m), level (value)
    {
        // One state per voice, in voice order, so that the position in states equals the voice
        // index.
        for (int i = 0; i < numVoices; ++i)
            states.add (createModulatorState (i));

        // The monophonic state carries index -1, which no voice uses.
        monophonicState.reset (createModulatorState (-1));
    }

    // Indices outside 0 to 255, including -1, report as not playing instead of reading past the
    // array.
    bool isPlaying (int voice) const override { return juce::isPositiveAndBelow (voice, 256) && playing[(size_t) voice]; }

    float startVoice (int voice) override
    {
        // An index outside the flag array sets no flag but is still counted below, so startVoice
        // (-1) raises numStarts while isPlaying (-1) stays false.
        if (juce::isPositiveAndBelow (voice, 256))
            playing[(size_t) voice] = true;

        ++numStarts;
        // Independent of level: with level 0.5 and the default startLevel, a start returns 1.0
        // while the blocks are filled with 0.5.
        return startLevel;
    }

    // Ends the voice at once, without a release phase. resetVoice has the same effect on the flag
    // but its own counter, so a test can tell which of the two was called.
    void stopVoice (int voice) override
    {
        if (juce::isPositiveAndBelow (voice, 256))
            playing[(size_t) voice] = false;

        ++numStops;
    }

    void resetVoice (int voice) override
    {
        if (juce::isPositiveAndBelow (voice, 256))
            playing[(size_t) voice] = false;

        ++numResets;
    }

    ModulatorState* createModulatorState (int voice) override { return new ModulatorState (voice); }

    void calculateBlock (int startIndex, int numValues) override
    {
        // Fills at full level whether or not a voice is playing; the playing flags affect
        // isPlaying only.
        juce::FloatVectorOperations::fill (getCalculatedValues() + startIndex, level, numValues);
    }

    const juce::Identifier getTypeId() const override { return typeId; }
    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    juce::String getDescription() const override { return "test envelope"; }

    float level;
    float startLevel = 1.0f;
    std::array<bool, 256> playing {};
    int numStarts = 0, numStops = 0, numResets = 0;
};

/** A voice-start modulator that owns one internal modulation chain (its child 0). */
struct TestModulatorWithInternalChain : public TestVoiceStartModulator
{
    TestModulatorWithInternalChain (tovel::MainController* mc, const juce::String& id, int numVoices, Mode m)
        : Modulation (m), TestVoiceStartModulator (mc, id, numVoices, m), internalChain (mc, id + " Internal", numVoices, tovel::Modulation::GainMode, this)
    {
        // Set in the body, once both this module and its chain member are constructed.
        internalChain.setParentProcessor (this);
    }

    int getNumInternalChains() const override { return 1; }
    // Index 0 is the sole valid child, in step with the count of 1 below; other indices give null.
    Processor* getChildProcessor (int index) override { return index == 0 ? &internalChain : nullptr; }
    const Processor* getChildProcessor (int index) const override { return index == 0 ? &internalChain : nullptr; }
    int getNumChildProcessors() const override { return 1; }

    tovel::ModulatorChain internalChain;
};

/** A note-on event for tests. */
inline tovel::TovelEvent noteOn (int note = 60, int velocity = 100)
{
    return tovel::TovelEvent (tovel::TovelEvent::Type::NoteOn, 1, note, velocity);
}

} // namespace velmora::test
