/*
 * Turns host blocks of varying length into blocks for the engine. prepare sizes the rings and the
 * engine block; process then picks a route for each host block. With fixed blocks, audio and MIDI
 * pass through rings and come out one engine block late. Otherwise a block off the size grid is
 * rendered slightly too long and the surplus opens the next host block, while other blocks go to
 * the engine directly or in chunks. Ring positions and surplus carry over between calls, so blocks
 * must arrive in stream order.
 */
#include "core/controller/HostBlockRenderer.h"

#include "core/synths/ModulatorSynthChain.h"

namespace tovel
{

MainController::HostBlockRenderer::BlockFifo::BlockFifo (int s) : buffer (2, s), size (s)
{
    buffer.clear();
    midi.ensureSize (1024);
}

// Wraps at most once, so numSamples must not exceed size. With size 1536, write index 1400 and 512
// samples, 136 go to the end and 376 to the start, and the index becomes 376. The result is false
// when samples not yet pulled were overwritten.
bool MainController::HostBlockRenderer::BlockFifo::push (const juce::AudioSampleBuffer& source, int numSamples)
{
    const int channels = juce::jmin (numChannels, source.getNumChannels(), buffer.getNumChannels());
    const int first = juce::jmin (numSamples, size - audioWriteIndex);
    const int rest = numSamples - first;

    for (int c = 0; c < channels; ++c)
    {
        buffer.copyFrom (c, audioWriteIndex, source, c, 0, first);

        if (rest > 0)
            buffer.copyFrom (c, 0, source, c, first, rest);
    }

    audioWriteIndex = (audioWriteIndex + numSamples) % size;
    available += numSamples;
    return available <= size;
}

bool MainController::HostBlockRenderer::BlockFifo::pull (juce::AudioSampleBuffer& destination, int numSamples)
{
    available -= numSamples;

    const int channels = juce::jmin (numChannels, destination.getNumChannels(), buffer.getNumChannels());
    const int first = juce::jmin (numSamples, size - audioReadIndex);
    const int rest = numSamples - first;

    for (int c = 0; c < channels; ++c)
    {
        destination.copyFrom (c, 0, buffer, c, audioReadIndex, first);

        if (rest > 0)
            destination.copyFrom (c, first, buffer, c, 0, rest);
    }

    audioReadIndex = (audioReadIndex + numSamples) % size;
    return available >= 0;
}

//==============================================================================
MainController::HostBlockRenderer::HostBlockRenderer (MainController& m) : mc (m), gridBuffer (maxGridChannels, maxChunkSize)
{
    engineMidi.ensureSize (4096);
    sliceMidi.ensureSize (4096);
    gridMidi.ensureSize (4096);
    gridBuffer.clear();
}

int MainController::HostBlockRenderer::getGridBlockSize (int samplesPerBlock) noexcept
{
    // Rounds up to a multiple of the step, within the limits. Were the step 8, 441 would become
    // 448 and 0 would become 8.
    constexpr int step = EngineCapacities::blockSizeGranularity;
    return juce::jlimit (step, maxChunkSize, (samplesPerBlock + step - 1) / step * step);
}

void MainController::HostBlockRenderer::resetGrid() noexcept
{
    numAhead = 0;
    aheadStart = 0;
    gridMidi.clear();
}

void MainController::HostBlockRenderer::prepare (int samplesPerBlock, double sampleRate)
{
    // The sizes only grow: a later, smaller announcement keeps the rings, their content and the
    // engine block size.
    if (samplesPerBlock > largestBlockSeen)
    {
        largestBlockSeen = samplesPerBlock;
        engineBlockSize = getGridBlockSize (juce::jmin (samplesPerBlock, maxFixedBlockSize));

        // Room for an engine block waiting while host blocks come in, whichever is longer.
        const int fifoSize = 3 * juce::jmax (samplesPerBlock, engineBlockSize);
        inputFifo = BlockFifo (fifoSize);
        outputFifo = BlockFifo (fifoSize);

        // One engine block of silence ahead: the output always has enough to give.
        outputFifo.available = engineBlockSize;
        outputFifo.audioWriteIndex = (outputFifo.audioReadIndex + engineBlockSize) % outputFifo.size;

        engineBuffer.setSize (2, engineBlockSize);
        engineBuffer.clear();
        engineMidi.ensureSize (4096);

        if (latency != engineBlockSize)
        {
            latency = engineBlockSize;

            // The reported latency equals the silent lead in the output ring, so the host can line
            // the delayed audio up with other tracks.
            if (auto* p = dynamic_cast<juce::AudioProcessor*> (&mc))
                p->setLatencySamples (latency);
        }
    }

    if (auto* master = mc.getMainSynthChain())
    {
        auto* synth = static_cast<Processor*> (master);

        if (synth->getLargestBlockSize() == engineBlockSize && synth->getSampleRate() == sampleRate)
            return;
    }

    mc.prepareToPlay (sampleRate, engineBlockSize);
}

void MainController::HostBlockRenderer::process (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();

    if (fixedBlocks && largestBlockSeen > 0)
    {
        if (numSamples <= largestBlockSeen)
        {
            processFifo (buffer, midi, numSamples);
            return;
        }

        // Longer than announced: slices that fit the rings, never an overrun.
        float* channels[32];
        const int numChannels = juce::jmin (32, buffer.getNumChannels());

        for (int c = 0; c < numChannels; ++c)
            channels[c] = buffer.getWritePointer (c);

        for (int offset = 0; offset < numSamples; offset += largestBlockSeen)
        {
            const int n = juce::jmin (largestBlockSeen, numSamples - offset);
            juce::AudioSampleBuffer slice (channels, numChannels, n);
            // The slice has its own MIDI buffer because processFifo clears and refills engineMidi.
            // Events move to slice time: at offset 512, position 600 becomes 88.
            sliceMidi.clear();
            sliceMidi.addEvents (midi, offset, n, -offset);
            processFifo (slice, sliceMidi, n);

            for (int c = 0; c < numChannels; ++c)
                channels[c] += n;
        }

        midi.clear();
        return;
    }

    // Off the grid (or still ahead of the host from an earlier block that was).
    if ((numAhead > 0 || numSamples % EngineCapacities::blockSizeGranularity != 0) && buffer.getNumChannels() <= gridBuffer.getNumChannels())
    {
        processOnGrid (buffer, midi);
        return;
    }

    if (numSamples <= maxChunkSize)
    {
        mc.processEngineBlock (buffer, midi);
        return;
    }

    processChunked (buffer, midi);
}

// For example, with a granularity of 8 and host blocks of 100, the first call renders 104, hands
// out 100 and keeps 4 from index 100. The second starts with those 4 and needs 96 more, which is
// on the grid, so nothing is left over.
void MainController::HostBlockRenderer::processOnGrid (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    const int numSamples = buffer.getNumSamples();
    const int numChannels = buffer.getNumChannels();

    // First what the last engine block rendered beyond its host block.
    const int fromAhead = juce::jmin (numAhead, numSamples);

    for (int c = 0; c < numChannels; ++c)
        buffer.copyFrom (c, 0, gridBuffer, c, aheadStart, fromAhead);

    numAhead -= fromAhead;
    aheadStart += fromAhead;

    // Events for samples already rendered play at the start of the next engine block.
    for (const auto metadata : midi)
        if (metadata.samplePosition < fromAhead || numAhead > 0)
            gridMidi.addEvent (metadata.data, metadata.numBytes, 0);

    // Entered only when the surplus is used up, so gridBuffer may be overwritten. If the surplus
    // covers the whole host block, nothing is rendered and the events wait in gridMidi.
    for (int offset = fromAhead; offset < numSamples;)
    {
        const int remaining = numSamples - offset;
        const int n = getGridBlockSize (remaining);

        engineMidi.clear();
        engineMidi.addEvents (gridMidi, 0, -1, 0);
        engineMidi.addEvents (midi, offset, juce::jmin (n, remaining), -offset);
        gridMidi.clear();

        float* channels[maxGridChannels];

        for (int c = 0; c < numChannels; ++c)
            channels[c] = gridBuffer.getWritePointer (c);

        // Cleared: a block the engine skips (a state being restored) must not replay the last.
        juce::AudioSampleBuffer block (channels, numChannels, n);
        block.clear();
        mc.processEngineBlock (block, engineMidi);

        const int used = juce::jmin (n, remaining);

        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom (c, offset, gridBuffer, c, 0, used);

        numAhead = n - used;
        aheadStart = used;
        offset += used;
    }

    midi.clear();
}

void MainController::HostBlockRenderer::processChunked (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    float* channels[32];
    const int numChannels = juce::jmin (32, buffer.getNumChannels());

    for (int c = 0; c < numChannels; ++c)
        channels[c] = buffer.getWritePointer (c);

    const int numSamples = buffer.getNumSamples();

    for (int offset = 0; offset < numSamples;)
    {
        const int n = juce::jmin (maxChunkSize, numSamples - offset);
        juce::AudioSampleBuffer chunk (channels, numChannels, n);

        engineMidi.clear();
        engineMidi.addEvents (midi, offset, n, -offset);

        // The chunk copied these pointers when it was built, so moving them on affects only the
        // next one.
        for (int c = 0; c < numChannels; ++c)
            channels[c] += n;

        mc.processEngineBlock (chunk, engineMidi);
        offset += n;
    }

    midi.clear();
}

// Between calls, the samples waiting in both rings add up to one engine block. With an engine
// block of 512 and host blocks of 200, input and output hold 200 and 312, then 400 and 112. The
// third call brings the input to 600, runs the engine once and leaves 88 and 424.
void MainController::HostBlockRenderer::processFifo (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi, int numSamples)
{
    inputFifo.push (buffer, numSamples);

    const int L = inputFifo.size;
    auto& ring = inputFifo.midi;
    int& w = inputFifo.midiWritePosition;

    if (midi.isEmpty())
    {
        // Nothing to clear here: the reading side empties each range it has consumed.
        w = (w + numSamples) % L;
    }
    else if (w + numSamples > L)
    {
        // w can equal L, as the last branch does not wrap it; first is then 0 and all events go to
        // the start. With L = 1536, w = 1400 and 512 samples, first is 136 and an event at 200
        // lands at 200 + 1400 - 1536 = 64.
        const int first = L - w;

        if (first > 0)
        {
            ring.clear (w, first);
            ring.addEvents (midi, 0, first, w);
        }

        const int rest = numSamples - first;

        if (rest > 0)
        {
            ring.clear (0, rest);
            ring.addEvents (midi, first, rest, w - L);
        }

        w = rest;
    }
    else
    {
        ring.clear (w, numSamples);
        ring.addEvents (midi, 0, numSamples, w);
        w += numSamples;
    }

    // Channels the ring does not carry would otherwise hand the host's input back as output.
    buffer.clear (0, numSamples);

    const int B = engineBlockSize;
    int& r = inputFifo.midiReadPosition;

    while (inputFifo.available >= B)
    {
        engineMidi.clear();
        inputFifo.pull (engineBuffer, B);

        if (r + B > L)
        {
            // The engine block spans the ring's end. Events at the ring's start belong after the
            // first samples and are shifted by that count; those from r on move back by r.
            // MidiBuffer sorts by position, so the two parts may be added in either order.
            const int first = L - r;
            const int rest = B - first;
            engineMidi.addEvents (ring, 0, rest, first);
            ring.clear (0, rest);
            engineMidi.addEvents (ring, r, L - r, -r);
            ring.clear (r, L - r);
            r = rest;
        }
        else
        {
            engineMidi.addEvents (ring, r, B, -r);
            ring.clear (r, B);
            r += B;
        }

        mc.processEngineBlock (engineBuffer, engineMidi);
        outputFifo.push (engineBuffer, B);
    }

    outputFifo.pull (buffer, numSamples);
    midi.clear();
}

} // namespace tovel
