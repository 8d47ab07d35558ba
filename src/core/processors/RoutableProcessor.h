#pragma once

#include "core/processors/ControlledObject.h"
#include "core/threading/LockHelpers.h"
#include "tools/SafeChangeBroadcaster.h"

namespace tovel
{

class Processor;

/** A module that maps its audio channels onto the channels around it: every sound generator
    (internal channels onto its parent's) and every master effect (which channel pair of its sound
    generator it processes).

    The routing matrix holds up to 16 source and 16 destination channels, one destination and one
    send per source channel and meter values for both sides. Counts and connections change under
    the main controller's audio lock; the audio thread reads them without a lock while it renders.
    The owner hears about every change through the three callbacks.
*/
class RoutableProcessor
{
public:
    /** The routing matrix of one routable module. */
    class MatrixData : public RestorableObject,
                       public SafeChangeBroadcaster
    {
    public:
        static constexpr int maxNumChannels = 16;

        /** The type of the tree exportAsValueTree writes. */
        static const juce::Identifier treeType;

        /** [message or loading thread] owner receives the callbacks. */
        explicit MatrixData (RoutableProcessor* owner);
        ~MatrixData() override;

        //==============================================================================
        /** [message or loading thread] Writes "RoutingMatrix" with "NumSourceChannels",
            then "Channel" + i and "Send" + i for every source channel. The destination count is
            not saved: owners restore it from their parent. May allocate. */
        juce::ValueTree exportAsValueTree() const override;

        /** [message or loading thread] Restores from a "RoutingMatrix" tree; a tree of
            another type changes nothing. Takes the audio lock. May allocate. */
        void restoreFromValueTree (const juce::ValueTree& v) override;

        //==============================================================================
        /** [message thread] The processor whose main controller provides the lock; null means
            the owner itself. Then resets to the default connections. */
        void setOwnerProcessor (Processor* p);

        /** [any thread] The main controller's audio lock (a spare mutex while the matrix has no
            owner processor). */
        const LockHelpers::EngineMutex& getLock() const noexcept;

        /** [any thread] Clamped to 1..16; takes the audio lock and calls the owner's
            numSourceChannelsChanged (inside the lock) only when the count changes. */
        void setNumSourceChannels (int newNumChannels);

        /** [any thread] Clamped to 1..16, under the audio lock when the count changes; then calls
            the owner's numDestinationChannelsChanged (outside the lock) in every case. */
        void setNumDestinationChannels (int newNumChannels);

        int getNumSourceChannels() const noexcept { return numSourceChannels; }
        int getNumDestinationChannels() const noexcept { return numDestinationChannels; }

        /** [any thread] Connects source to destination; false without change when either is out
            of range. With two allowed connections, a third connected source disconnects the
            other sources of the new one's parity. Takes the audio lock. */
        bool addConnection (int sourceChannel, int destinationChannel);

        /** [any thread] Disconnects the source (whatever it pointed to); false without change when
            either argument is out of range. With two allowed connections and at most one source
            left, the source channel of the removed one's parity is connected to itself again.
            Takes the audio lock. */
        bool removeConnection (int sourceChannel, int destinationChannel);

        /** [any thread] Clears every connection and send, connects 0 → 0 and 1 → 1, zeroes the
            meters. Takes the audio lock. */
        void resetToDefault();

        /** [audio thread, wait-free] The destination of a source channel; -1 for a source out of
            range, an unconnected source, or a destination beyond the current count (the stored
            value stays, so raising the count brings it back). */
        int getConnectionForSourceChannel (int sourceChannel) const noexcept;

        /** [audio thread, wait-free] The stored send of a source channel, -1 when none or out of
            range. */
        int getSendForSourceChannel (int sourceChannel) const noexcept;

        /** 2 keeps the matrix to a single stereo pair; any other value routes freely. Master
            effects set 2 in their constructors. */
        void setNumAllowedConnections (int newNumAllowedConnections) noexcept { numAllowedConnections = newNumAllowedConnections; }
        int getNumAllowedConnections() const noexcept { return numAllowedConnections; }

        //==============================================================================
        /** While true, the owner hands in the peak of every channel after each block. Whoever
            needs the meters sets and clears it. */
        void setMetersWanted (bool shouldSendMeterValues) noexcept { metersWanted.store (shouldSendMeterValues); }
        bool areMetersWanted() const noexcept { return metersWanted.load(); }

        /** [audio thread] Copies the first (source or destination count) values into the meters;
            takes the audio lock (already held while the engine renders). */
        void setGainValues (const float* values, bool isSourceValue) noexcept;

        /** [any thread] The last meter value of a channel, 0 out of range. */
        float getGainValue (int channelIndex, bool getSourceValue) const noexcept;

        //==============================================================================
        /** The sound generator whose channels this matrix addresses (master effects are linked
            to the sound generator that holds them); null when none. */
        void setTargetProcessor (Processor* p);
        Processor* getTargetProcessor() const noexcept;

        /** Refreshes the owner's connected range, calls its connectionChanged and triggers the
            asynchronous change message. Called after every change. */
        void refreshConnectedRange();

    private:
        int getNumConnectedSources() const noexcept;

        int numAllowedConnections = 0;
        int numSourceChannels = 2;
        int numDestinationChannels = 2;

        RoutableProcessor* const owner;
        Processor* ownerProcessor = nullptr;
        juce::WeakReference<Processor> targetProcessor;

        std::atomic<bool> metersWanted { false };
        float sourceGainValues[maxNumChannels] {};
        float destinationGainValues[maxNumChannels] {};

        int channelConnections[maxNumChannels];
        int sendConnections[maxNumChannels];

        JUCE_DECLARE_NON_COPYABLE (MatrixData)
    };

    RoutableProcessor();
    virtual ~RoutableProcessor();

    /** [the thread that changed the count, inside the audio lock] */
    virtual void numSourceChannelsChanged() = 0;

    /** [the thread that changed the count] */
    virtual void numDestinationChannelsChanged() = 0;

    /** [the thread that changed the matrix] Does nothing unless overridden. */
    virtual void connectionChanged() {}

    MatrixData& getMatrix() noexcept { return matrix; }
    const MatrixData& getMatrix() const noexcept { return matrix; }

    /** The connected range: the first and the last source channel with a connection and their
        destinations; -1 until the matrix was refreshed with a connection. A master effect
        processes the pair (first, last). [audio thread, wait-free] */
    int getFirstConnectedSource() const noexcept { return firstConnectedSource; }
    int getLastConnectedSource() const noexcept { return lastConnectedSource; }
    int getFirstConnectedDestination() const noexcept { return firstConnectedDestination; }
    int getLastConnectedDestination() const noexcept { return lastConnectedDestination; }

private:
    friend class MatrixData;

    MatrixData matrix;

    int firstConnectedSource = -1;
    int lastConnectedSource = -1;
    int firstConnectedDestination = -1;
    int lastConnectedDestination = -1;

    JUCE_DECLARE_NON_COPYABLE (RoutableProcessor)
};

} // namespace tovel
