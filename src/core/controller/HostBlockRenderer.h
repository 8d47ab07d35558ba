#pragma once

#include "core/EngineCapacities.h"
#include "core/controller/MainController.h"

namespace tovel
{

/** Adapts the host's block sizes to engine blocks: up to 512 samples pass straight through,
    larger blocks are cut into chunks of at most 512 with their share of the MIDI, and under the
    fixed-block host ("FruityLoops") everything runs through two FIFOs with engine blocks of
    min(largest host block, 256) samples (rounded up to a multiple of 8), one engine block late
    (reported as latency).

    A host block whose length is not a multiple of 8 (the step of the engine's modulation, which
    stands still in shorter blocks and runs slow in longer ones) is rendered in whole groups of 8:
    the fewer than 8 samples rendered beyond the block start the next one, and the MIDI that
    falls into them plays at the start of the next engine block (no later than the engine's own
    8-sample event grid puts it).

    [audio thread] process allocates nothing; prepare runs on the host's set-up thread.
*/
class MainController::HostBlockRenderer
{
public:
    static constexpr int maxChunkSize = EngineCapacities::maxEngineBlockSize;
    static constexpr int maxFixedBlockSize = EngineCapacities::maxFixedBlockSize;

    /** A ring of audio and MIDI of one length. */
    struct BlockFifo
    {
        BlockFifo() = default;
        explicit BlockFifo (int size);

        /** Appends numSamples of every channel; false when the ring would overflow. */
        bool push (const juce::AudioSampleBuffer& source, int numSamples);

        /** Takes numSamples out into destination; false when fewer were available. */
        bool pull (juce::AudioSampleBuffer& destination, int numSamples);

        juce::AudioSampleBuffer buffer;
        juce::MidiBuffer midi;
        int size = 0, available = 0, numChannels = 2;
        int audioReadIndex = 0, audioWriteIndex = 0, midiReadPosition = 0, midiWritePosition = 0;
    };

    explicit HostBlockRenderer (MainController& mc);

    /** The fixed-block host cannot be detected on Linux: the plug-in processor (and tests) say
        so here. */
    void setUsesFixedBlocks (bool shouldUseFixedBlocks) noexcept { fixedBlocks = shouldUseFixedBlocks; }
    bool usesFixedBlocks() const noexcept { return fixedBlocks; }

    /** [host thread] The fixed-block host's preparation. May allocate. */
    void prepare (int samplesPerBlock, double sampleRate);

    /** [audio thread] Renders one host block. */
    void process (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi);

    /** [host thread] Drops the samples rendered ahead of the host: a new stream starts (the
        plug-in calls it from its preparation). */
    void resetGrid() noexcept;

    /** The engine block size that takes every host block up to samplesPerBlock in whole groups
        of 8: rounded up to a multiple of 8, at most 512. */
    static int getGridBlockSize (int samplesPerBlock) noexcept;

    int getEngineBlockSize() const noexcept { return engineBlockSize; }
    int getLatency() const noexcept { return latency; }
    int getFifoSize() const noexcept { return inputFifo.size; }

private:
    void processChunked (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi);
    void processOnGrid (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi);
    void processFifo (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi, int numSamples);

    MainController& mc;
    bool fixedBlocks = false;
    BlockFifo inputFifo, outputFifo;
    int largestBlockSeen = 0;
    juce::AudioSampleBuffer engineBuffer;
    juce::MidiBuffer engineMidi, sliceMidi;
    int engineBlockSize = 0;
    int latency = 0;

    // The grid path: the engine renders into gridBuffer; its last numAhead samples from
    // aheadStart on belong to the next host block, and gridMidi holds the events that arrived
    // for them.
    static constexpr int maxGridChannels = 16;
    juce::AudioSampleBuffer gridBuffer;
    juce::MidiBuffer gridMidi;
    int numAhead = 0, aheadStart = 0;

    JUCE_DECLARE_NON_COPYABLE (HostBlockRenderer)
};

} // namespace tovel
