#pragma once

#include <juce_events/juce_events.h>

#include <atomic>

namespace tovel
{

/** The overlay state and text the editor shows over the interface: 8 a critical error with a
    custom text (final: later messages are ignored), 10 a missing sample, 11 an informational
    text. Listeners are told asynchronously on the message thread. */
class OverlayMessageBroadcaster
{
public:
    enum State
    {
        AppDataDirectoryNotFound = 0,
        CustomErrorMessage = 8,
        SamplesNotFound = 10,
        CustomInformation = 11
    };

    class Listener
    {
    public:
        virtual ~Listener() = default;

        /** [message thread] */
        virtual void overlayStateChanged (int state, const juce::String& message) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    OverlayMessageBroadcaster() = default;
    virtual ~OverlayMessageBroadcaster();

    /** [any thread] Sets the state and text and triggers the delivery; ignored once the state is
        8. Takes a short lock around the text. */
    void postOverlayMessage (int state, const juce::String& message = {});

    int getOverlayState() const noexcept { return currentState.load(); }

    /** True once the stored message reached a listener; a new editor shows an unseen one. */
    bool wasOverlayMessageShown() const noexcept { return shown.load(); }
    juce::String getOverlayMessage() const;

    /** [message thread] */
    void addOverlayListener (Listener* l);
    void removeOverlayListener (Listener* l);

private:
    struct InternalAsyncUpdater : public juce::AsyncUpdater
    {
        explicit InternalAsyncUpdater (OverlayMessageBroadcaster& o) : owner (o) {}
        void handleAsyncUpdate() override;
        OverlayMessageBroadcaster& owner;
    };

    std::atomic<int> currentState { 0 };
    std::atomic<bool> shown { false };
    juce::CriticalSection messageLock;
    juce::String customMessage;
    InternalAsyncUpdater updater { *this };
    juce::CriticalSection listenerLock;
    juce::Array<juce::WeakReference<Listener>> listeners;

    JUCE_DECLARE_NON_COPYABLE (OverlayMessageBroadcaster)
};

} // namespace tovel
