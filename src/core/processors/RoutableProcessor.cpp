/*
 * Keeps a matrix that maps each source channel to one destination channel and one send channel,
 * with -1 meaning none. Connection edits take the lock chosen by getLock() and end in
 * refreshConnectedRange(), which copies the outermost connections into the owner and then notifies
 * the owner and the change listeners. setOwnerProcessor() resets the matrix, so it has to run
 * before any routing is set or restored. Restoring clears first, then sets the channel count, then
 * fills in the stored connections.
 */
#include "core/processors/RoutableProcessor.h"

#include "core/controller/MainController.h"
#include "core/processors/Processor.h"
#include "tools/SaturatingCasts.h"

namespace tovel
{

namespace
{
const juce::Identifier numSourceChannelsProperty ("NumSourceChannels");

// Export and restore both build their keys here, so index 3 gives "Channel3" and "Send3"; changing
// the text would leave existing stored states unreadable.
juce::Identifier channelProperty (int index) { return juce::Identifier ("Channel" + juce::String (index)); }
juce::Identifier sendProperty (int index) { return juce::Identifier ("Send" + juce::String (index)); }

using ScopedMatrixLock = LockHelpers::EngineMutex::ScopedLockType;
} // namespace

const juce::Identifier RoutableProcessor::MatrixData::treeType ("RoutingMatrix");

// The owner is still being constructed when this runs, so its pointer is only stored and nothing
// is called on it.
RoutableProcessor::MatrixData::MatrixData (RoutableProcessor* o) : owner (o)
{
    std::fill (std::begin (channelConnections), std::end (channelConnections), -1);
    std::fill (std::begin (sendConnections), std::end (sendConnections), -1);
}

RoutableProcessor::MatrixData::~MatrixData() = default;

//==============================================================================
void RoutableProcessor::MatrixData::setOwnerProcessor (Processor* p)
{
    // With null, the owner itself becomes the processor if it is one; otherwise the pointer stays
    // null and getLock() keeps using the spare mutex.
    ownerProcessor = p != nullptr ? p : dynamic_cast<Processor*> (owner);
    resetToDefault();
}

const LockHelpers::EngineMutex& RoutableProcessor::MatrixData::getLock() const noexcept
{
    // With an owner processor the matrix shares the main controller's lock. The spare mutex covers
    // the time before that, such as the reset in the owner's constructor.
    if (ownerProcessor != nullptr)
        return ownerProcessor->getMainController()->getLock();

    return LockHelpers::getSpareMutex();
}

void RoutableProcessor::MatrixData::setNumSourceChannels (int newNumChannels)
{
    // The upper limit is applied before the comparison, so asking for more than maxNumChannels
    // when already at the maximum returns without locking or notifying.
    const int c = juce::jmin (newNumChannels, maxNumChannels);

    if (c == numSourceChannels)
        return;

    const ScopedMatrixLock sl (getLock());
    numSourceChannels = juce::jmax (c, 1);
    refreshConnectedRange();
    // Called with the matrix lock still held, unlike numDestinationChannelsChanged(), which runs
    // after the lock is released.
    owner->numSourceChannelsChanged();
}

void RoutableProcessor::MatrixData::setNumDestinationChannels (int newNumChannels)
{
    const int c = juce::jmin (newNumChannels, maxNumChannels);

    if (c != numDestinationChannels)
    {
        const ScopedMatrixLock sl (getLock());
        numDestinationChannels = juce::jmax (c, 1);
        refreshConnectedRange();
    }

    // Owners resize their buffers here, so they hear about it even when nothing changed.
    owner->numDestinationChannelsChanged();
}

int RoutableProcessor::MatrixData::getNumConnectedSources() const noexcept
{
    int n = 0;

    // Counts sources within the current channel count only; entries stored above it are ignored.
    for (int i = 0; i < numSourceChannels; ++i)
        if (channelConnections[i] != -1)
            ++n;

    return n;
}

bool RoutableProcessor::MatrixData::addConnection (int sourceChannel, int destinationChannel)
{
    const ScopedMatrixLock sl (getLock());

    if (! juce::isPositiveAndBelow (sourceChannel, numSourceChannels) || ! juce::isPositiveAndBelow (destinationChannel, numDestinationChannels))
        return false;

    channelConnections[sourceChannel] = destinationChannel;

    // When two connections are allowed, a third one replaces those of the same parity. With 0->0
    // and 1->1 set, adding 2->0 makes three, so the even sources except 2 are cleared, leaving
    // 1->1 and 2->0.
    if (numAllowedConnections == 2 && getNumConnectedSources() > 2)
    {
        for (int i = sourceChannel % 2; i < numSourceChannels; i += 2)
            if (i != sourceChannel)
                channelConnections[i] = -1;
    }

    refreshConnectedRange();
    return true;
}

bool RoutableProcessor::MatrixData::removeConnection (int sourceChannel, int destinationChannel)
{
    const ScopedMatrixLock sl (getLock());

    if (! juce::isPositiveAndBelow (sourceChannel, numSourceChannels) || ! juce::isPositiveAndBelow (destinationChannel, numDestinationChannels))
        return false;

    channelConnections[sourceChannel] = -1;

    // The source's parity picks the side to refill. With 0->0 and 3->1 set, removing source 3
    // leaves one connection, r is 1, and 1->1 is set. Removing 1->1 from the default pair
    // therefore puts it straight back.
    if (numAllowedConnections == 2 && getNumConnectedSources() <= 1)
    {
        // A stereo-pair matrix never ends up silent on one side of the pair.
        const int r = sourceChannel % 2;
        channelConnections[r] = r;
    }

    refreshConnectedRange();
    return true;
}

void RoutableProcessor::MatrixData::resetToDefault()
{
    {
        const ScopedMatrixLock sl (getLock());

        std::fill (std::begin (channelConnections), std::end (channelConnections), -1);
        std::fill (std::begin (sendConnections), std::end (sendConnections), -1);
        // The default is a straight stereo pair, 0->0 and 1->1, with no sends and all gains at
        // zero.
        channelConnections[0] = 0;
        channelConnections[1] = 1;

        std::fill (std::begin (sourceGainValues), std::end (sourceGainValues), 0.0f);
        std::fill (std::begin (destinationGainValues), std::end (destinationGainValues), 0.0f);
    }

    refreshConnectedRange();
}

int RoutableProcessor::MatrixData::getConnectionForSourceChannel (int sourceChannel) const noexcept
{
    if (! juce::isPositiveAndBelow (sourceChannel, numSourceChannels))
        return -1;

    // A restored tree may hold any number here; only a usable destination leaves the matrix.
    const int c = channelConnections[sourceChannel];
    return juce::isPositiveAndBelow (c, numDestinationChannels) ? c : -1;
}

int RoutableProcessor::MatrixData::getSendForSourceChannel (int sourceChannel) const noexcept
{
    // Checked against the array size, not the current source count, and the stored number is
    // returned without a check against the destinations.
    if (! juce::isPositiveAndBelow (sourceChannel, maxNumChannels))
        return -1;

    return sendConnections[sourceChannel];
}

void RoutableProcessor::MatrixData::refreshConnectedRange()
{
    // One scan from each end finds the outermost connected sources. With 1->0 and 3->1 set, the
    // owner gets first source 1 with destination 0 and last source 3 with destination 1. If
    // nothing is connected, the four fields keep their previous values.
    for (int i = 0; i < numSourceChannels; ++i)
    {
        if (channelConnections[i] != -1)
        {
            owner->firstConnectedSource = i;
            owner->firstConnectedDestination = channelConnections[i];
            break;
        }
    }

    for (int i = numSourceChannels; --i >= 0;)
    {
        if (channelConnections[i] != -1)
        {
            owner->lastConnectedSource = i;
            owner->lastConnectedDestination = channelConnections[i];
            break;
        }
    }

    // Both notices go out on every call, even when the range came out the same.
    owner->connectionChanged();
    sendChangeMessage();
}

//==============================================================================
void RoutableProcessor::MatrixData::setGainValues (const float* values, bool isSourceValue) noexcept
{
    const ScopedMatrixLock sl (getLock());

    // The caller's array must hold at least as many floats as the current source or destination
    // count; gains above that count keep their old values.
    if (isSourceValue)
        std::copy (values, values + numSourceChannels, sourceGainValues);
    else
        std::copy (values, values + numDestinationChannels, destinationGainValues);
}

float RoutableProcessor::MatrixData::getGainValue (int channelIndex, bool getSourceValue) const noexcept
{
    if (! juce::isPositiveAndBelow (channelIndex, maxNumChannels))
        return 0.0f;

    return getSourceValue ? sourceGainValues[channelIndex] : destinationGainValues[channelIndex];
}

void RoutableProcessor::MatrixData::setTargetProcessor (Processor* p)
{
    targetProcessor = p;
}

Processor* RoutableProcessor::MatrixData::getTargetProcessor() const noexcept
{
    return targetProcessor.get();
}

//==============================================================================
juce::ValueTree RoutableProcessor::MatrixData::exportAsValueTree() const
{
    // Read under the lock the connections change under: a host may save its state while a
    // preset restores them on the loading thread.
    const ScopedMatrixLock sl (getLock());

    juce::ValueTree v (MatrixData::treeType);
    // Only the source count, connections and sends are stored. The destination count and the gains
    // are not part of the tree.
    v.setProperty (numSourceChannelsProperty, numSourceChannels, nullptr);

    for (int i = 0; i < numSourceChannels; ++i)
    {
        v.setProperty (channelProperty (i), channelConnections[i], nullptr);
        v.setProperty (sendProperty (i), sendConnections[i], nullptr);
    }

    return v;
}

void RoutableProcessor::MatrixData::restoreFromValueTree (const juce::ValueTree& v)
{
    // A tree of another type leaves the matrix untouched.
    if (! v.hasType (MatrixData::treeType))
        return;

    {
        const ScopedMatrixLock sl (getLock());
        // Clearing first means a channel the tree does not mention ends up unconnected instead of
        // keeping its old routing.
        std::fill (std::begin (channelConnections), std::end (channelConnections), -1);
        std::fill (std::begin (sendConnections), std::end (sendConnections), -1);
        refreshConnectedRange();
    }

    // Must come before the loop below, which visits only numSourceChannels entries. A tree without
    // the count gets two channels. The call takes the lock itself and tells the owner about a
    // changed count.
    setNumSourceChannels (SaturatingCasts::toInt (v.getProperty (numSourceChannelsProperty, 2)));

    {
        const ScopedMatrixLock sl (getLock());

        for (int i = 0; i < numSourceChannels; ++i)
        {
            const auto channelId = channelProperty (i);
            const auto sendId = sendProperty (i);

            // Numbers are stored as they come, limited only to the int range;
            // getConnectionForSourceChannel() turns an unusable destination into -1 when it is
            // read.
            if (v.hasProperty (channelId))
                channelConnections[i] = SaturatingCasts::toInt (v.getProperty (channelId, -1));

            if (v.hasProperty (sendId))
                sendConnections[i] = SaturatingCasts::toInt (v.getProperty (sendId, -1));
        }

        refreshConnectedRange();
    }
}

//==============================================================================
RoutableProcessor::RoutableProcessor() : matrix (this)
{
    // This reset also writes the default pair's range into the owner, so the -1 assignments have
    // to follow it.
    matrix.resetToDefault();

    // The range describes the matrix as its owner processor sees it, which only exists once
    // the owner calls setOwnerProcessor.
    firstConnectedSource = lastConnectedSource = -1;
    firstConnectedDestination = lastConnectedDestination = -1;
}

RoutableProcessor::~RoutableProcessor() = default;

} // namespace tovel
