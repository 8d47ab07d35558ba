#pragma once

#include "TestSoundGenerator.h"
#include "core/JavascriptProcessor.h"

#include <array>
#include <memory>
#include <vector>

namespace velmora::test
{

/** Fills in the module plumbing that test effects do not care about. */
template <typename Base>
struct TestEffect : public Base
{
    using Base::Base;

    // Attributes are inert: reads give zero and writes are dropped, so tests change behaviour
    // through public fields such as gain instead.
    float getAttribute (int) const override { return 0.0f; }
    void setInternalAttribute (int, float) override {}
    tovel::Processor* getChildProcessor (int) override { return nullptr; }
    const tovel::Processor* getChildProcessor (int) const override { return nullptr; }
    int getNumChildProcessors() const override { return 0; }
    juce::String getDescription() const override { return "test effect"; }
    bool hasTail() const override { return withTail; }
    void resetEffect() override { ++numResets; }

    // Reported by hasTail() at the moment of the call, so a test can flip it on an existing
    // effect.
    bool withTail = false;
    int numResets = 0;
};

/** The (start, length) pairs an effect was applied to; fixed storage, so recording never
    allocates on the audio thread. */
struct PieceLog
{
    void add (int start, int length) noexcept
    {
        // Once 256 pieces are held, further ones are dropped silently and numPieces stays at 256,
        // so a longer run shows only its beginning.
        if (numPieces < (int) pieces.size())
            pieces[(size_t) numPieces++] = { start, length };
    }

    // Copies just the filled part into a new vector. This can allocate, so it belongs in the
    // checking code and not in the render callback.
    std::vector<std::pair<int, int>> get() const { return { pieces.begin(), pieces.begin() + numPieces }; }
    // Old pairs stay in the array, but get() stops at numPieces and later calls to add() overwrite
    // them.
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
    // Leaves the buffer alone and logs nothing; the audible work is done per voice in
    // applyEffect().
    void renderNextBlock (juce::AudioSampleBuffer&, int, int) override {}

    void applyEffect (int, juce::AudioSampleBuffer& b, int start, int length) override
    {
        // The voice index is not stored, so pieces from different voices share one log in call
        // order.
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
        // The loop below is fixed at two channels, so the buffer must hold exactly the pair to
        // process.
        jassert (b.getNumChannels() == 2);

        for (int ch = 0; ch < 2; ++ch)
            b.applyGain (ch, start, length, gain);
    }

    // Not unity, so each pass shows in the output: a sample of 1.0 becomes 0.5 after one pass and
    // 0.25 after two.
    float gain = 0.5f;
    int numApplied = 0;
};

/** A script effect: records that the chain started its compilation. */
struct ScriptMasterEffect : public GainMasterEffect,
                            public tovel::JavascriptProcessor
{
    ScriptMasterEffect (tovel::MainController* mc, const juce::String& id) : GainMasterEffect (mc, id) {}

    // Counts the request without running a script or invoking the result callback.
    void compileScript (const ResultFunction&) override { ++numCompilations; }

    int numCompilations = 0;
};

//==============================================================================
/** A modulation chain collection that records what the effect bases ask of it. */
struct RecordingModulation : public tovel::EffectProcessor::ModulationChains
{
    struct Call
    {
        char what = 0; // m monophonic, v voice, x expand, n neutral, s start, t stop, r reset, e event
        // -1 marks a field that does not apply. Starting voice 3 on entry 0 is recorded as { 's',
        // 0, 3 }, leaving start and count at -1, and a test can write its expected call in the
        // same short form.
        int entry = -1, voice = -1, start = -1, count = -1;

        bool operator== (const Call& o) const { return what == o.what && entry == o.entry && voice == o.voice && start == o.start && count == o.count; }
    };

    // Holds a reference to its collection, so the collection must stay at one address while its
    // entries exist.
    struct Entry : public tovel::EffectProcessor::ModulationEntry
    {
        Entry (RecordingModulation& o, int i, tovel::Processor* c, bool processed, bool expanded)
            : owner (o), index (i), chain (c), processed (processed), expanded (expanded) {}

        tovel::Processor* getChain() noexcept override { return chain; }
        void setColour (juce::Colour c) override { colour = c; }
        bool shouldBeProcessed() const noexcept override { return processed; }
        bool isExpandedToAudioRate() const noexcept override { return expanded; }
        // Kept as the latest values and not logged, so preparing adds nothing to the call
        // sequence.
        void prepareToPlay (double sr, int bs) override { preparedRate = sr, preparedBlockSize = bs; }
        void handleEvent (const tovel::TovelEvent&) override { owner.record ({ 'e', index }); }
        void startVoice (int v) override { owner.record ({ 's', index, v }); }
        void stopVoice (int v) override { owner.record ({ 't', index, v }); }
        void resetVoice (int v) override { owner.record ({ 'r', index, v }); }
        // A monophonic calculation has no voice, so -1 fills that slot to keep start and count in
        // their own fields.
        void calculateMonophonicValues (int s, int n) override { owner.record ({ 'm', index, -1, s, n }); }
        void calculateVoiceValues (int v, int s, int n) override { owner.record ({ 'v', index, v, s, n }); }
        void expandVoiceValuesToAudioRate (int v, int s, int n) override { owner.record ({ 'x', index, v, s, n }); }
        void useNeutralConstant() noexcept override { owner.record ({ 'n', index }); }

        RecordingModulation& owner;
        const int index;
        tovel::Processor* chain;
        bool processed, expanded;
        juce::Colour colour;
        double preparedRate = 0.0;
        int preparedBlockSize = 0;
    };

    void add (tovel::Processor* chain, bool processed, bool expanded)
    {
        // The size is read before the entry is appended, so the first entry gets index 0, the same
        // number getEntry() takes.
        entries.push_back (std::make_unique<Entry> (*this, (int) entries.size(), chain, processed, expanded));
    }

    void finalise() override { ++numFinalised; }
    int getNumEntries() const noexcept override { return (int) entries.size(); }
    // There is no range check: i must be from 0 to getNumEntries() - 1.
    tovel::EffectProcessor::ModulationEntry* getEntry (int i) noexcept override { return entries[(size_t) i].get(); }

    void record (const Call& c) noexcept
    {
        // Calls after the 512th are dropped, so long tests should use clearCalls() between phases.
        if (numCalls < (int) calls.size())
            calls[(size_t) numCalls++] = c;
    }

    std::vector<Call> getCalls() const { return { calls.begin(), calls.begin() + numCalls }; }
    void clearCalls() noexcept { numCalls = 0; }

    std::vector<std::unique_ptr<Entry>> entries;
    std::array<Call, 512> calls {};
    int numCalls = 0;
    int numFinalised = 0;
};

/** A master effect with two modulation chains: the first has active modulators and is read per
    sample, the second is empty. Both are its internal chains. */
struct ModulatedMasterEffect : public GainMasterEffect
{
    ModulatedMasterEffect (tovel::MainController* mc, const juce::String& id)
        : GainMasterEffect (mc, id),
          first (mc, "First Modulation"),
          second (mc, "Second Modulation")
    {
        auto chains = std::make_unique<RecordingModulation>();
        chains->add (&first, true, true);
        chains->add (&second, false, false);
        // Take the raw pointer before the move, because chains is null afterwards. Moving the
        // unique_ptr leaves the collection where it is, so the entries' owner references stay
        // valid.
        modulation = chains.get();
        setModulationChains (std::move (chains));
        completeModulationChainSetup();
    }

    // Uses the same order as the entries: index 0 is first, 1 is second, and other indices give
    // null.
    tovel::Processor* getChildProcessor (int i) override { return i == 0 ? &first : i == 1 ? &second : nullptr; }
    // Forwards to the non-const overload so the index mapping is written once; that overload
    // modifies nothing.
    const tovel::Processor* getChildProcessor (int i) const override { return const_cast<ModulatedMasterEffect*> (this)->getChildProcessor (i); }
    int getNumChildProcessors() const override { return 2; }
    int getNumInternalChains() const override { return 2; }

    TestChain first, second;
    // Non-owning view for tests to read the recorded calls; usable only while the collection
    // handed to the base is alive.
    RecordingModulation* modulation = nullptr;
};

} // namespace velmora::test
