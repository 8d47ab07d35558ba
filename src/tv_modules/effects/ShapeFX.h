#pragma once

#include "core/effects/MasterEffectProcessor.h"
#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"
#include "core/tables/WaveformBroadcaster.h"
#include "tv_modules/dsp/DelayLine.h"
#include "tv_modules/dsp/OnePoleSmoother.h"
#include "tv_modules/dsp/Saturator.h"
#include "tv_modules/dsp/SimpleCompressorKit.h"

#include <array>
#include <atomic>
#include <cmath>
#include <memory>

namespace juce::dsp
{
template <typename SampleType>
class Oversampling;
} // namespace juce::dsp

namespace tovel
{

/** "ShapeFX": a stereo waveshaper with input gain (and optional level compensation), DC bias, an
    input limiter, pre and post filters, a bit reducer, oversampling with a latency-compensated
    dry signal and a dry/wet mix. It draws its transfer curve for a waveform display and owns the
    "Curve" table that its table shaper reads.

    The shaper classes are shared with the polyphonic shaper.

    Threads: attributes arrive on the message or scripting thread as relaxed atomics; the audio
    thread takes them into its ramps at the start of each block. A new oversampler is built on
    the thread that changes the factor and swapped in under the effect's spin lock, which the
    audio thread holds while it shapes; the old one is freed outside the lock.
*/
class ShapeFX : public MasterEffectProcessor,
                public WaveformBroadcaster,
                public LookupTableProcessor
{
public:
    enum Attributes
    {
        BiasLeft = 0,
        BiasRight,
        HighPass,
        LowPass,
        Mode,
        Oversampling,
        Gain,
        Reduce,
        Autogain,
        LimitInput,
        Drive,
        Mix,
        BypassFilters,
        numAttributes
    };

    enum ShaperModes
    {
        Unused = 0,
        Linear,
        Atan,
        Tanh,
        Sin,
        Asinh,
        Saturate,
        Square,
        SquareRoot,
        TanCos,
        Chebichev1,
        Chebichev2,
        Chebichev3,
        Curve = 32,
        AsymetricalCurve = 33,
        numModes = 36
    };

    static constexpr int numDisplayValues = 512;
    static constexpr int dryDelayLength = 1024;

    //==============================================================================
    /** One shaping function, applied sample by sample. [any thread] wait-free. */
    class ShaperBase
    {
    public:
        virtual ~ShaperBase() = default;

        virtual void shapeBlock (float* left, float* right, int numSamples) noexcept
        {
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = shapeValue (left[i]);
                right[i] = shapeValue (right[i]);
            }
        }

        virtual float shapeValue (float x) noexcept = 0;
    };

    /** The shaping functions, in single precision. */
    struct ShapeFunctions
    {
        static float sign (float x) noexcept { return (float) ((x > 0.0f) - (x < 0.0f)); }

        struct Linear
        {
            static float shape (float x) noexcept { return x; }
        };
        struct Atan
        {
            static float shape (float x) noexcept { return std::atan (x); }
        };
        struct Tanh
        {
            static float shape (float x) noexcept { return std::tanh (x); }
        };
        struct Sin
        {
            static float shape (float x) noexcept { return std::sin (x); }
        };
        struct Asinh
        {
            static float shape (float x) noexcept { return std::asinh (x); }
        };
        struct Square
        {
            static float shape (float x) noexcept { return juce::jlimit (-1.0f, 1.0f, sign (x) * x * x); }
        };
        struct SquareRoot
        {
            static float shape (float x) noexcept { return sign (x) * std::sqrt (std::abs (x)); }
        };
        struct TanCos
        {
            static float shape (float x) noexcept { return std::cos (0.5f * x) * std::atan (2.0f * x); }
        };
        struct Chebichev1
        {
            static float shape (float x) noexcept
            {
                const float u = 0.25f * x;
                return 4.0f * u * u * u - 3.0f * u;
            }
        };
        struct Chebichev2
        {
            static float shape (float x) noexcept
            {
                const float x2 = x * x;
                return x * (16.0f * x2 * x2 - 20.0f * x2 + 5.0f);
            }
        };
        struct Chebichev3
        {
            static float shape (float x) noexcept
            {
                const float x2 = x * x;
                return x * (64.0f * x2 * x2 * x2 - 112.0f * x2 * x2 + 56.0f * x2 - 7.0f);
            }
        };
    };

    template <class Function>
    class FuncShaper : public ShaperBase
    {
    public:
        void shapeBlock (float* left, float* right, int numSamples) noexcept override
        {
            for (int i = 0; i < numSamples; ++i)
            {
                left[i] = Function::shape (left[i]);
                right[i] = Function::shape (right[i]);
            }
        }

        float shapeValue (float x) noexcept override { return Function::shape (x); }
    };

    /** The Saturator curve; its amount follows the gain (see the mode change). */
    class InternalSaturator : public ShaperBase
    {
    public:
        float shapeValue (float x) noexcept override { return saturator.getSaturatedSample (x); }
        Saturator saturator;
    };

    /** Looks |x| up in the "Curve" table (inputs beyond 1 read its last value) and keeps the
        sign. */
    class TableShaper : public ShaperBase
    {
    public:
        float shapeValue (float x) noexcept override;
        SampleLookupTable table;
    };

    //==============================================================================
    /** [message or loading thread] Builds the shapers, the table listener and the first
        oversampler. May allocate. */
    ShapeFX (MainController* mc, const juce::String& id);
    ~ShapeFX() override;

    const juce::Identifier getTypeId() const override { return "ShapeFX"; }
    juce::String getName() const override { return "Shape FX"; }
    juce::String getDescription() const override { return "A general purpose waveshaper effect. "; }
    bool hasTail() const override { return false; }

    Processor* getChildProcessor (int) override { return nullptr; }
    const Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }

    float getAttribute (int index) const override;
    float getDefaultValue (int index) const override;
    juce::Range<float> getAttributeRange (int index) const override;

    /** Values that are not numbers change nothing. "Mode" is limited to 0..35; "Oversampling"
        takes only 0, 1, 2, 4, 8 or 16; "Reduce" is limited to 0..16 bits, "Gain" to
        -100..100 dB and "Mix" to 0..1. [message or scripting thread] A new factor or mode may
        allocate (oversampler, display refresh). */
    void setInternalAttribute (int index, float newValue) override;

    /** [non-audio thread] Sizes the dry buffer and rebuilds the oversampler. May allocate. */
    void prepareToPlay (double newSampleRate, int samplesPerBlock) override;

    /** [audio thread] No allocation; takes the effect's spin lock around the shaper. */
    void applyEffect (juce::AudioSampleBuffer& buffer, int startSample, int numSamples) override;

    juce::ValueTree exportAsValueTree() const override;
    void restoreFromValueTree (const juce::ValueTree& v) override;

    /** The "Curve" table for any index. */
    Table* getTable (int) const override { return &getTableShaper().table; }
    int getNumTables() const override { return 1; }

    /** [message thread] The curve picture: 512 values and the autogain factor. */
    void getWaveformTableValues (int displayIndex, float const** tableValues, int& numValues, float& normalizeValue) override;

    /** [message thread] Draws the current curve into the display array (nothing in modes 34 and
        35) and asks the displays to redraw. */
    void updateDisplay();

    /** The linear factor the wet signal is multiplied by when autogain is on. */
    float getAutogainFactor() const noexcept { return autogainFactor.load(); }

    /** The dry signal's delay in samples (the oversampler's rounded latency). */
    int getLatencySamples() const noexcept { return latency.load(); }

    /** The current oversampler's number of 2x stages. */
    int getOversamplingOrder() const noexcept;

    ShaperBase& getShaper (int mode) noexcept { return *shapers[(size_t) juce::jlimit (0, numModes - 1, mode)]; }
    const juce::String& getShaperName (int mode) const noexcept { return shaperNames[juce::jlimit (0, numModes - 1, mode)]; }

    const float* getDisplayValues() const noexcept { return displayLeft.data(); }

    /** The gain-to-decibel conversion of every gain attribute here. */
    static float gainToDecibelsFloor100 (float gain) noexcept;

    /** The shaper table the polyphonic shaper also starts from: "unused" linear shapers in all
        36 slots, the functions of this effect in their slots. */
    static void createShapers (std::array<std::unique_ptr<ShaperBase>, numModes>& shapers, juce::StringArray& names);

private:
    struct TableUpdater : public SafeChangeListener
    {
        explicit TableUpdater (ShapeFX& o) : owner (o) {}
        void changeListenerCallback (SafeChangeBroadcaster*) override { owner.updateDisplay(); }
        ShapeFX& owner;
    };

    TableShaper& getTableShaper() const noexcept { return static_cast<TableShaper&> (*shapers[Curve]); }

    void modeChanged();
    void refreshGainTargets();
    void rebuildOversampler();
    void updateFilterCoefficients();
    void processChunk (float* l, float* r, int numSamples) noexcept;
    void reduceBits (float* l, float* r, int numSamples) noexcept;
    void applySmoothedGain (OnePoleSmoother& smoother, float target, float* l, float* r, int numSamples) noexcept;

    std::array<std::unique_ptr<ShaperBase>, numModes> shapers;
    juce::StringArray shaperNames;

    juce::SpinLock shaperLock;
    std::unique_ptr<juce::dsp::Oversampling<float>> oversampler;

    // Written by the control thread, read by the audio thread.
    std::atomic<int> mode { Linear };
    std::atomic<bool> autogain { true };
    std::atomic<float> biasLeft { 0.0f }, biasRight { 0.0f };
    std::atomic<float> drive { 0.0f };
    std::atomic<float> lowPassFrequency { 20000.0f }, highPassFrequency { 20.0f };
    std::atomic<float> reduce { 0.0f };
    std::atomic<float> mix { 1.0f };
    std::atomic<float> gain { 1.0f };
    std::atomic<float> autogainFactor { 1.0f };
    std::atomic<bool> bypassFilters { false };
    std::atomic<int> oversamplingFactor { 1 };
    std::atomic<bool> limitInput { true };
    std::atomic<int> latency { 0 };
    std::atomic<bool> filtersDirty { true };
    std::atomic<float> gainTarget { 1.0f }, autogainTarget { 1.0f };

    std::array<float, numDisplayValues> displayLeft {}, displayRight {};
    float displayNormalisation = 0.0f;

    DelayLine<dryDelayLength> dryDelays[2];
    OnePoleSmoother gainSmoother, autogainSmoother;
    juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear> wetLeft, dryLeft, wetRight, dryRight, reduceRamp;
    juce::AudioSampleBuffer dryBuffer { 2, 0 }, gainScratch { 1, 0 };

    juce::IIRFilter highPassFilters[2], lowPassFilters[2], postFilters[2];
    chunkware_simple::SimpleLimit limiter;

    SafeChangeBroadcaster displayBroadcaster { "ShapeFX display" };
    std::unique_ptr<TableUpdater> tableUpdater;

    JUCE_DECLARE_NON_COPYABLE (ShapeFX)
};

} // namespace tovel
