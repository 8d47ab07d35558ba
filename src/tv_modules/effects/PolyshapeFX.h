#pragma once

#include "core/effects/VoiceEffectProcessor.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"
#include "core/tables/WaveformBroadcaster.h"
#include "tv_modules/dsp/MultiChannelFilter.h"
#include "tv_modules/effects/ShapeFX.h"

#include <array>
#include <atomic>
#include <memory>
#include <vector>

namespace tovel
{

/** "PolyshapeFX": a waveshaper per voice whose drive follows the "Drive Modulation" chain
    (velocity, envelopes). It shares the shaper functions of ShapeFX and adds two drawable curves,
    optional 4x oversampling per voice and a DC bias with a 20 Hz high pass per voice.

    Threads: attributes are relaxed atomics written by the message or scripting thread and read
    by the audio thread at the next block. Everything per voice (ramps, oversamplers, filters) is
    built at construction; rendering allocates nothing and takes no lock. The display reads the
    shapers on the message thread.
*/
class PolyshapeFX : public VoiceEffectProcessor,
                    public WaveformBroadcaster,
                    public LookupTableProcessor
{
public:
    enum Attributes
    {
        Drive = 0,
        Mode,
        Oversampling,
        Bias,
        numAttributes
    };

    static constexpr int maxVoices = 256;
    static constexpr int numDisplayValues = ShapeFX::numDisplayValues;
    static constexpr float levelCompensation = 0.03162f;

    /** |x| looked up over 512 entries (beyond them the last one), sign kept. */
    class PolytableShaper : public ShapeFX::ShaperBase
    {
    public:
        float shapeValue (float x) noexcept override;
        SampleLookupTable table;
    };

    /** Inputs -1..1 over the whole table, outputs -1..1. */
    class PolytableAsymetricalShaper : public ShapeFX::ShaperBase
    {
    public:
        float shapeValue (float x) noexcept override;
        SampleLookupTable table;
    };

    /** [message or loading thread] Builds the shapers, the per-voice oversamplers, ramps and
        filters for the voice count and the drive chain. May allocate. */
    PolyshapeFX (MainController* mc, const juce::String& id, int numVoices);
    ~PolyshapeFX() override;

    const juce::Identifier getTypeId() const override { return "PolyshapeFX"; }
    juce::String getName() const override { return "Polyshape FX"; }
    juce::String getDescription() const override { return "A polyphonic wave shaper."; }
    bool hasTail() const override { return false; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** Values that are not numbers change nothing; "Mode" is limited to 0..35, "Drive" to
        -100..100 dB. [message or scripting thread] wait-free. */
    void setInternalAttribute (int index, float newValue) override;

    Processor* getChildProcessor (int index) override;
    const Processor* getChildProcessor (int index) const override;
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    /** [non-audio thread] Ramps, oversamplers and DC filters for the rate and block size. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] The voice's drive ramp jumps to the current drive. */
    void startVoice (int voiceIndex, const TovelEvent& noteOn) override;

    /** Every voice is shaped on its own: the summed signal passes. */
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override {}

    /** [audio thread] Shapes the voice. No allocation, no lock. */
    void applyEffect (int voiceIndex, juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    /** "Curve" (0) and "Asymetrical Curve" (1). */
    Table* getTable (int index) const override;
    int getNumTables() const override { return 2; }

    /** [message thread] The current curve over the display drive. */
    void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) override;

    /** The tables and three of the attributes; "Bias" is not kept. */
    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    ShapeFX::ShaperBase& getShaper (int mode) noexcept { return *shapers[(size_t) juce::jlimit (0, ShapeFX::numModes - 1, mode)]; }
    const juce::String& getShaperName (int mode) const noexcept { return shaperNames[juce::jlimit (0, ShapeFX::numModes - 1, mode)]; }

    /** Whether the voice's DC filter ran in the last block of that voice. */
    bool didRunDcFilter (int voiceIndex) const noexcept { return juce::isPositiveAndBelow (voiceIndex, maxVoices) && dcFilterRan[(size_t) voiceIndex]; }

    /** The shaper table: ShapeFX's "unused" slots with this effect's functions and curves. */
    static void createShapers (std::array<std::unique_ptr<ShapeFX::ShaperBase>, ShapeFX::numModes>& shapers, juce::StringArray& names);

private:
    struct PolyUpdater : public juce::Timer
    {
        explicit PolyUpdater (PolyshapeFX& o) : owner (o) { startTimer (50); }
        void timerCallback() override { owner.updateData(); }
        PolyshapeFX& owner;
    };

    using DcFilter = MultiChannelFilter<SimpleOnePoleSubType>;

    void shapeChunk (int voiceIndex, float* l, float* r, int startSample, int numSamples) noexcept;

    PolyUpdater updater { *this };
    juce::StringArray shaperNames;
    std::array<std::unique_ptr<ShapeFX::ShaperBase>, ShapeFX::numModes> shapers;
    std::vector<std::unique_ptr<juce::dsp::Oversampling<float>>> oversamplers;

    std::atomic<float> drive { 1.0f };
    std::array<juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>, maxVoices> driveRamps;
    std::atomic<int> mode { ShapeFX::Linear };
    std::atomic<bool> oversampling { false };

    int numDcFilters = 0;
    std::vector<DcFilter> dcFilters;
    std::array<bool, maxVoices> dcFilterRan {};

    float displayDrive = 1.0f;
    std::atomic<float> bias { 0.0f };
    std::array<float, numDisplayValues> displayLeft {}, displayRight {};

    JUCE_DECLARE_NON_COPYABLE (PolyshapeFX)
};

} // namespace tovel
