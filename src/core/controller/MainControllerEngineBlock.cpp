// The audio road inside the main controller: preparation and the engine block.

#include "core/EngineCapacities.h"
#include "core/controller/HostBlockRenderer.h"
#include "core/controller/MainController.h"
#include "core/controller/SampleManager.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/events/CustomKeyboardState.h"
#include "core/events/MidiByteSanitiser.h"
#include "core/processors/NonRealtimeProcessor.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/ThreadAssert.h"
#include "tools/DeviceTypeInfo.h"
#include "tools/IdentifierTables.h"
#include "tools/RealtimeContext.h"

#include <juce_dsp/juce_dsp.h>

namespace tovel
{

namespace
{
constexpr int blockSizeGranularity = EngineCapacities::blockSizeGranularity;
// Applied after the oversampling factor: 512 host samples at factor 4 make 2048, which AUv3 cuts
// to 1024.
constexpr int maxAuv3BlockSize = 1024;

// Stands in when no clock function is set. An injected clock must count in microseconds too, as
// the engine block divides either result by 1000000 to get seconds.
double defaultClockMicroseconds()
{
    return juce::Time::getMillisecondCounterHiRes() * 1000.0;
}
} // namespace

// Takes the host's rate and block size and derives the engine's own values by multiplying with the
// current oversampling factor. A factor change runs it again with host values worked back from the
// stored ones.
void MainController::prepareToPlay (double sampleRate, int samplesPerBlock)
{
    int newMaxBlockSize = samplesPerBlock * oversampleFactor;
    // Must be set before updateMultiChannelBuffer(), whose oversampling check does nothing while
    // this rate is zero.
    processingSampleRate = sampleRate * oversampleFactor;

    if (DeviceTypeInfo::isAUv3())
        newMaxBlockSize = juce::jmin (newMaxBlockSize, maxAuv3BlockSize);

    // Stored ahead of updateMultiChannelBuffer(), which reads it to decide how long the buffer has
    // to be.
    maxBlockSize.store (newMaxBlockSize);
    reportBlockSize (samplesPerBlock);

    // Stays null when the controller is not itself an AudioProcessor. Play head, logged rate and
    // latency each have a fallback for that case.
    audioProcessor = dynamic_cast<juce::AudioProcessor*> (this);

    auto* master = getMainSynthChain();

    if (master == nullptr)
        return;

    auto* synth = static_cast<ModulatorSynth*> (master);
    updateMultiChannelBuffer (synth->getMatrix().getNumSourceChannels());
    synth->getMatrix().setNumDestinationChannels (2);
    synth->prepareToPlay (processingSampleRate, newMaxBlockSize);

    LockHelpers::ScopedEngineLock iteratorLock (this, LockHelpers::Type::IteratorLock);
    LockHelpers::ScopedEngineLock audioLockGuard (this, LockHelpers::Type::AudioLock);

    synth->setLive (true);

    // The oversampler is sized in host samples, so the factor is divided out again: 2048 at factor
    // 4 prepares it for 512.
    if (oversampler != nullptr)
        oversampler->initProcessing ((size_t) (newMaxBlockSize / oversampleFactor));
}

// Only warns and changes nothing. The oversampled size is the one tested, so a host size that is
// no multiple by itself can still pass once multiplied.
void MainController::reportBlockSize (int samplesPerBlock)
{
    int size = samplesPerBlock * oversampleFactor;

    if (DeviceTypeInfo::isAUv3())
        size = juce::jmin (size, maxAuv3BlockSize);

    if (size % blockSizeGranularity != 0)
        postOverlayMessage (OverlayMessageBroadcaster::CustomInformation,
                            "The buffer size " + juce::String (size) + " is not supported. Use a multiple of " + juce::String (blockSizeGranularity));
}

void MainController::updateMultiChannelBuffer (int numChannels)
{
    LockHelpers::ScopedEngineLock sl (this, LockHelpers::Type::AudioLock);

    // Changes the channel count only and keeps the length. At least one channel remains even when
    // the matrix reports none.
    multiChannelBuffer.setSize (juce::jmax (1, numChannels), multiChannelBuffer.getNumSamples(), false, false, true);
    // Follows the channel change because the check compares the oversampler's channel count with
    // this buffer's.
    refreshOversampling();

    const int length = maxBlockSize.load();

    // Elsewhere the buffer only grows, so a smaller block size keeps the longer memory. On AUv3 it
    // is fitted to the exact length each time.
    if (length > 0 && (length > multiChannelBuffer.getNumSamples() || DeviceTypeInfo::isAUv3()))
    {
        multiChannelBuffer.setSize (multiChannelBuffer.getNumChannels(), length, false, false, false);
        multiChannelBuffer.clear();
    }
}

void MainController::setMinimumSampleRate (double minimumRate)
{
    minimumSampleRate = juce::jlimit (1.0, 384000.0, minimumRate);
    refreshOversampling();
}

// Returns true when a switch was handed to the kill state handler, and false when nothing needs
// changing or no rate is known yet.
bool MainController::refreshOversampling()
{
    if (processingSampleRate <= 0.0)
        return false;

    const double hostRate = processingSampleRate / oversampleFactor;
    // The ratio is cut to a whole number, then raised to a power of two: a minimum of 150000 on a
    // 48000 host gives 3.125, then 3, then factor 4. The factor never exceeds 8.
    const int ratio = juce::jmax (1, (int) (minimumSampleRate / hostRate));
    const int wantedFactor = juce::jlimit (1, 8, (int) juce::nextPowerOfTwo (ratio));
    const int channels = multiChannelBuffer.getNumChannels();

    // A channel change matters only while an oversampler exists, since it is built for a fixed
    // channel count.
    const bool channelsChanged = oversampler != nullptr && (int) oversampler->numChannels > 0 && (int) oversampler->numChannels != channels;

    if (! channelsChanged && wantedFactor == oversampleFactor)
        return false;

    allNotesOff (false);

    killStateHandler->deferToThread (
        getMainSynthChainProcessor(), [this, wantedFactor, channels] (Processor*) {
            std::unique_ptr<juce::dsp::Oversampling<float>> newOversampler;

            // The constructor takes the number of doubling stages, not the factor: factor 4 means
            // 2 stages. Factor 1 leaves the pointer null, and rendering then takes the direct
            // path.
            if (wantedFactor != 1)
                newOversampler = std::make_unique<juce::dsp::Oversampling<float>> ((size_t) channels, (size_t) std::log2 (wantedFactor),
                                                                                   juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR);

            // Kept because the stored rate and block size still contain the old factor. Going from
            // 2 to 4, a rate of 96000 becomes 48000 here and prepareToPlay() turns it into 192000.
            const int previousFactor = oversampleFactor;

            {
                // Pointer and factor change under one lock, so a block that holds it never sees a
                // new factor with the old oversampler. Building the object beforehand keeps the
                // locked section short.
                LockHelpers::ScopedEngineLock sl (this, LockHelpers::Type::AudioLock);
                std::swap (oversampler, newOversampler);
                oversampleFactor = wantedFactor;
            }

            prepareToPlay (processingSampleRate / previousFactor, maxBlockSize.load() / previousFactor);
            return SafeFunctionCall::OK; // the old oversampler goes here, outside the lock
        },
        KillStateHandler::TargetThread::SampleLoadingThread);

    return true;
}

//==============================================================================
void MainController::processEngineBlock (juce::AudioSampleBuffer& buffer, juce::MidiBuffer& midi)
{
    VELMORA_ASSERT_THREAD (this, Audio);

    // Everything below is real-time work: change notifications take the pooled road.
    const RealtimeContext::Scope realtime;
    auto& ksh = *killStateHandler;

    if (ksh.isStateRestoring())
        return;

    // The door for MIDI bytes: no reader further in meets a data byte above 127.
    MidiByteSanitiser::sanitise (midi);

    // Flush-to-zero for the whole block, restored on every path out of here.
    const juce::ScopedNoDenormals noDenormals;

    auto* master = getMainSynthChain();
    auto* synth = static_cast<ModulatorSynth*> (master);

    if (synth != nullptr && sampleManager->isNonRealtime() != lastNonRealtime)
    {
        // Updated first, so the processors below are told the new state and the next block does
        // not notify them again.
        lastNonRealtime = sampleManager->isNonRealtime();

        // Rare (the host switches offline rendering): the only waiting lock on the audio road.
        ProcessorIterator<Processor> iter (synth);
        LockHelpers::ScopedEngineLock sl (this, LockHelpers::Type::AudioLock);

        while (auto* p = iter.getNext())
            if (auto* nrp = dynamic_cast<NonRealtimeProcessor*> (p))
                nrp->nonRealtimeStateChanged (lastNonRealtime);
    }

    // Diagnostics while the debug logger logs; with logging off each step is one flag test.
    const DebugLogger::ScopedPerformanceCheck performanceCheck (DebugLogger::Location::MainRenderCallback, synth);

    if (debugLogger->isLogging())
    {
        const double loggedRate = audioProcessor != nullptr ? audioProcessor->getSampleRate()
                                                            : processingSampleRate / oversampleFactor;

        // blockLength still holds the previous block's length here.
        debugLogger->checkAudioSettings (loggedRate, blockLength);

        // This probe is released at the end of the logging branch. The lock that guards rendering
        // is tried separately further down.
        const LockHelpers::EngineMutex::ScopedTryLockType probe (audioLock);

        if (! probe.isLocked())
            debugLogger->logPriorityInversion (synth);
    }

    // Set before any exit that counts time, since tickDuration reads it. It is in host samples,
    // not oversampled ones.
    blockLength = buffer.getNumSamples();

    // Also called on the silent exits, so uptime keeps running while the engine is blocked. 480
    // samples at 48000 add 0.01 seconds.
    const auto tickDuration = [this] {
        const double hostRate = processingSampleRate / oversampleFactor;

        if (hostRate > 0.0)
            addToUptime ((double) blockLength / hostRate);
    };

    // Must run before the MIDI buffer is cleared. The kept events stay in a member array, across
    // several blocked blocks if need be, until a block gets through.
    const auto holdNoteOffs = [this, &midi] {
        for (const auto metadata : midi)
        {
            const auto m = metadata.getMessage();

            // Passing true also counts a note-on with velocity 0 as a note-off.
            if (! m.isNoteOff (true))
                continue;

            TovelEvent e (m);
            e.setTimeStamp (metadata.samplePosition);

            bool alreadyHeld = false;

            // Compares whole events byte by byte, so the same note-off at the same sample position
            // is stored once even if several blocked blocks bring it.
            for (int i = 0; i < numHeldNoteOffs && ! alreadyHeld; ++i)
                alreadyHeld = std::memcmp (&heldNoteOffs[(size_t) i], &e, sizeof (TovelEvent)) == 0;

            // The array has a fixed size, so nothing is allocated here. Once all slots but the
            // last are used, further note-offs are not kept.
            if (! alreadyHeld && numHeldNoteOffs < (int) heldNoteOffs.size() - 1)
                heldNoteOffs[(size_t) numHeldNoteOffs++] = e;
        }
    };

    // The toolkit's message-thread test takes a lock: a thread known as an audio thread skips
    // it, and so does every thread once the message thread is known.
    if (ksh.identifyCallingThread() != KillStateHandler::TargetThread::AudioThread)
    {
        const auto known = ksh.isKnownMessageThread();

        if (! (known.has_value() ? *known : juce::MessageManager::existsAndIsCurrentThread()))
            ksh.addCurrentThreadAsAudioThread();
    }

    if (! ksh.handleKillState())
    {
        buffer.clear();
        holdNoteOffs();
        midi.clear();
        tickDuration();
        return;
    }

    // The audio thread only tries the lock and never waits here. Once taken, it is held until the
    // function returns, which covers the whole render.
    const LockHelpers::EngineMutex::ScopedTryLockType sl (audioLock);

    if (! sl.isLocked())
    {
        // Another thread changes the structure: stay silent, but keep the note-offs so no note
        // hangs once it is done.
        cpuUsage.store (0.0f);
        buffer.clear();
        holdNoteOffs();
        midi.clear();
        tickDuration();
        return;
    }

    // Keyboard state and automation see the MIDI before it becomes engine events, so whatever they
    // do to the buffer carries into the loop below.
    keyboardState->processEngineMidi (midi, blockLength);
    if (midiAutomationService != nullptr)
        midiAutomationService->processControllerMessages (midi);

    masterEventBuffer.clear();

    for (const auto metadata : midi)
    {
        if (masterEventBuffer.isFull())
            break;

        TovelEvent e (metadata.getMessage());

        if (e.isEmpty())
            continue;

        // Event times are sample offsets within this block, taken from the buffer's metadata and
        // not from the message.
        e.setTimeStamp (metadata.samplePosition);
        masterEventBuffer.insertSorted (e);
    }

    for (int i = 0; i < numHeldNoteOffs; ++i)
        masterEventBuffer.insertSorted (heldNoteOffs[(size_t) i]);

    // Reset only after all of them are merged, so each held note-off is delivered once.
    numHeldNoteOffs = 0;

    if (! masterEventBuffer.isEmpty())
        midiInputSeen.store (true);

    eventIdTable.assignEventIds();

    if (debugLogger->isLogging())
        for (const auto& e : masterEventBuffer)
            debugLogger->logEvent (e);

    // Transport: whatever the host gives, field by field; nothing gives 120 bpm, 4/4, stopped.
    auto* playHead = audioProcessor != nullptr ? audioProcessor->getPlayHead() : testPlayHead;
    juce::Optional<juce::AudioPlayHead::PositionInfo> position;

    if (playHead != nullptr)
        position = playHead->getPosition();

    positionInfo = position.hasValue() ? *position : juce::AudioPlayHead::PositionInfo();

    double newHostTempo = positionInfo.getBpm().orFallback (120.0);

    // The fallback above covers a missing tempo only. A host that reports exactly 0 is caught
    // here.
    if (newHostTempo == 0.0)
        newHostTempo = 120.0;

    hostTempo.store (newHostTempo);

    const bool playing = positionInfo.getIsPlaying();

    if (playing != hostPlaying.load())
        hostPlaying.store (playing);

    hostInfo->setProperty (HostTransportIds::isPlaying, playing);
    hostInfo->setProperty (HostTransportIds::ppqPosition, positionInfo.getPpqPosition().orFallback (0.0));

    const double fixedTempo = globalTempo->load (std::memory_order_relaxed);
    // A global tempo above zero overrides the host. At zero or below the engine follows the host,
    // while hostTempo keeps the host's value either way.
    updateTempo (fixedTempo > 0.0 ? fixedTempo : newHostTempo);

    currentBlockSize.store (blockLength);
    const auto now = [this] { return (clock != nullptr ? clock() : defaultClockMicroseconds()) / 1000000.0; };
    blockStartTime.store (now());

    // Cleared before rendering, so output channels or samples that the code below does not write
    // stay silent.
    buffer.clear();

    if (isAllNotesOffPending())
    {
        // Replaces everything collected for this block, including note-ons that arrived with it,
        // so nothing starts again after the stop.
        masterEventBuffer.clear();
        masterEventBuffer.insertSorted (TovelEvent (TovelEvent::Type::AllNotesOff, 1, 0, 0));
        keyboardState->releaseAllKeys();
        pendingAllNotesOff.store (false);
    }

    // Positions are still in host samples, while the synth renders the longer block: offset 100
    // becomes 400 at factor 4.
    if (oversampler != nullptr)
        for (auto& e : masterEventBuffer)
            e.setTimeStamp (e.getTimeStamp() * oversampleFactor);

    const int numChannels = multiChannelBuffer.getNumChannels();
    // Never longer than the prepared buffer, so a larger host block cannot run past its end.
    const int length = juce::jmin (blockLength, multiChannelBuffer.getNumSamples());

    if (synth != nullptr && length > 0)
    {
        // Wraps the memory of multiChannelBuffer without copying. That is why the direct path can
        // read its result from multiChannelBuffer afterwards.
        juce::AudioSampleBuffer blockBuffer (multiChannelBuffer.getArrayOfWritePointers(), numChannels, length);
        blockBuffer.clear();

        if (oversampleFactor != 1 && oversampler != nullptr)
        {
            juce::dsp::AudioBlock<float> block (blockBuffer);
            // The input is silent. The call is made to obtain the oversampler's internal high-rate
            // block, which the synth fills and processSamplesDown() then reads.
            auto up = oversampler->processSamplesUp (block);

            // A fixed array on the stack avoids allocation on the audio thread and limits this
            // path to 32 channels.
            float* upChannels[32];
            const int upChannelCount = juce::jmin (32, (int) up.getNumChannels());

            for (int c = 0; c < upChannelCount; ++c)
                upChannels[c] = up.getChannelPointer ((size_t) c);

            juce::AudioSampleBuffer upBuffer (upChannels, upChannelCount, (int) up.getNumSamples());
            synth->renderNextBlock (upBuffer, masterEventBuffer);

            juce::dsp::AudioBlock<float> out (buffer);
            // Down-sampling writes straight into the host buffer, limited to the channels both
            // sides have.
            auto outChannels = out.getSubsetChannelBlock (0, (size_t) juce::jmin (buffer.getNumChannels(), numChannels));
            oversampler->processSamplesDown (outChannels);
        }
        else
        {
            synth->renderNextBlock (blockBuffer, masterEventBuffer);

            // A stereo host gets the first two channels. Otherwise the smallest of the three
            // counts decides: 6 source channels into 8 outputs copy 6 and leave 2 silent.
            const int channelsToCopy = buffer.getNumChannels() == 2
                                           ? juce::jmin (2, numChannels)
                                           : juce::jmin (synth->getMatrix().getNumSourceChannels(), buffer.getNumChannels(), numChannels);

            // Raw copies: the block buffer's "is clear" flag does not see what the chain wrote
            // through channel pointers.
            for (int c = 0; c < channelsToCopy; ++c)
                juce::FloatVectorOperations::copy (buffer.getWritePointer (c), multiChannelBuffer.getReadPointer (c), length);
        }
    }

    voicesAfterLastBlock.store (getNumActiveVoices(), std::memory_order_relaxed);

    const double hostRate = processingSampleRate / oversampleFactor;
    // Render time expressed in samples: 0.0025 seconds at 48000 is 120, which is 25 percent of a
    // 480-sample block.
    const double elapsed = hostRate * (now() - blockStartTime.load());
    const auto usage = (float) (elapsed / juce::jmax (1, currentBlockSize.load()) * 100.0);

    // A higher load shows at once, while a lower one fades by one percent per block, from 50 to
    // 49.5, so short peaks stay readable.
    if (usage > cpuUsage.load())
        cpuUsage.store (usage);
    else
        cpuUsage.store (cpuUsage.load() * 0.99f);

    tickDuration();
    midi.clear();
}

void MainController::setReportedLatency (int numSamples)
{
    // Skips the store and the call to the processor when the value is already in force.
    if (getReportedLatency() == numSamples)
        return;

    latencySamples.store (numSamples);

    if (audioProcessor != nullptr)
        audioProcessor->setLatencySamples (numSamples);
}

int MainController::getReportedLatency() const noexcept
{
    // With a processor attached its own value counts. The stored one serves only when there is
    // none.
    return audioProcessor != nullptr ? audioProcessor->getLatencySamples() : latencySamples.load();
}

} // namespace tovel
