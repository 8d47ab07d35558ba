#pragma once

#include "core/controller/CompilableScript.h"
#include "support/TestModulators.h"
#include "support/TestSoundGenerator.h"

#include <array>
#include <vector>

namespace velmora::test
{

/** Fills in the module plumbing that test effects do not care about. */
template <typename Base>
struct TestEffect : public LeafTestModule<Base>
{
    using LeafTestModule<Base>::LeafTestModule;

    juce::String getDescription() const override { return "test effect"; }
    bool hasTail() const override { return withTail; }
    void resetEffect() override { ++numResets; }

    bool withTail = false;
    int numResets = 0;
};

/** The (start, length) pairs an effect was applied to; fixed storage, so recording never
    allocates on the audio thread. */
struct PieceLog
{
    void add (int start, int length) noexcept
    {
        if (numPieces < (int) pieces.size())
            pieces[(size_t) numPieces++] = { start, length };
    }

    std::vector<std::pair<int, int>> get() const { return { pieces.begin(), pieces.begin() + numPieces }; }
    void clear() noexcept { numPieces = 0; }

    std::array<std::pair<int, int>, 256> pieces {};
    int numPieces = 0;
};

/** Multiplies the voice's samples by gain. */
struct GainVoiceEffect : public TestEffect<tovel::VoiceEffectProcessor>
{
    static inline const juce::Identifier typeId { "GainVoiceEffect" };

    GainVoiceEffect (tovel::MainController* mc, const juce::String& id, int numVoices = 8) : TestEffect (mc, id, numVoices) {}

    const juce::Identifier getTypeId() const override { return typeId; }
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override {}

    void applyEffect (int, juce::AudioSampleBuffer& b, int start, int length) override
    {
        log.add (start, length);

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.applyGain (ch, start, length, gain);
    }

    float gain = 1.0f;
    PieceLog log;
};

/** Multiplies the summed signal by gain. */
struct GainMonoEffect : public TestEffect<tovel::MonophonicEffectProcessor>
{
    static inline const juce::Identifier typeId { "GainMonoEffect" };

    GainMonoEffect (tovel::MainController* mc, const juce::String& id) : TestEffect (mc, id) {}

    const juce::Identifier getTypeId() const override { return typeId; }

    void applyEffect (juce::AudioSampleBuffer& b, int start, int length) override
    {
        log.add (start, length);

        for (int ch = 0; ch < b.getNumChannels(); ++ch)
            b.applyGain (ch, start, length, gain);
    }

    float gain = 1.0f;
    PieceLog log;
};

/** Multiplies the channel pair it is given by gain. */
struct GainMasterEffect : public TestEffect<tovel::MasterEffectProcessor>
{
    static inline const juce::Identifier typeId { "GainMasterEffect" };

    GainMasterEffect (tovel::MainController* mc, const juce::String& id) : TestEffect (mc, id) {}

    const juce::Identifier getTypeId() const override { return typeId; }

    void applyEffect (juce::AudioSampleBuffer& b, int start, int length) override
    {
        ++numApplied;
        jassert (b.getNumChannels() == 2);

        for (int ch = 0; ch < 2; ++ch)
            b.applyGain (ch, start, length, gain);
    }

    float gain = 0.5f;
    int numApplied = 0;
};

/** A script effect: records that the chain started its compilation. */
struct ScriptMasterEffect : public GainMasterEffect,
                            public tovel::CompilableScript
{
    ScriptMasterEffect (tovel::MainController* mc, const juce::String& id) : GainMasterEffect (mc, id) {}

    void compileScript (const ResultFunction&) override { ++numCompilations; }

    int numCompilations = 0;
};

/** A master effect with one internal modulation chain of its own (not in a collection). */
struct EffectWithModulationChain : public GainMasterEffect
{
    EffectWithModulationChain (tovel::MainController* mc, const juce::String& id)
        : GainMasterEffect (mc, id), modulation (mc, "Mix Modulation", 1, tovel::Modulation::GainMode, this) {}

    tovel::Processor* getChildProcessor (int i) override { return i == 0 ? &modulation : nullptr; }
    const tovel::Processor* getChildProcessor (int i) const override { return i == 0 ? &modulation : nullptr; }
    int getNumChildProcessors() const override { return 1; }
    int getNumInternalChains() const override { return 1; }

    tovel::ModulatorChain modulation;
};

//==============================================================================
/** A master effect with two modulation chains in its collection, both its internal chains: the
    first (gain mode) is read per sample, the second (pan mode) starts empty. */
struct ModulatedMasterEffect : public GainMasterEffect
{
    ModulatedMasterEffect (tovel::MainController* mc, const juce::String& id) : GainMasterEffect (mc, id)
    {
        auto& chains = getModulationChains();
        chains.addChain (this, "First Modulation", tovel::BufferedModulatorChain::Normal, tovel::Modulation::GainMode);
        chains.addChain (this, "Second Modulation", tovel::BufferedModulatorChain::Normal, tovel::Modulation::PanMode);
        completeModulationChainSetup();
        chains[0].setExpandToAudioRate (true);
    }

    tovel::Processor* getChildProcessor (int i) override { return getModulationChains().getChain (i); }
    const tovel::Processor* getChildProcessor (int i) const override { return getModulationChains().getChain (i); }
    int getNumChildProcessors() const override { return 2; }
    int getNumInternalChains() const override { return 2; }

    tovel::ModulatorChain& first() { return *getModulationChains().getChain (0); }
    tovel::ModulatorChain& second() { return *getModulationChains().getChain (1); }
};

} // namespace velmora::test
