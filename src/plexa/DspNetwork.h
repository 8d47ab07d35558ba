#pragma once

#include "NodeBase.h"
#include "core/events/TovelEvent.h"
#include "core/events/TovelEventBuffer.h"
#include "scripting/processors/ScriptParameterHandler.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <atomic>

namespace plexa
{

// Least form until the node graph is built: the root node, the parameter handler, the voice
// index, the lock and the root node's audio calls (which do nothing here).
/** A network of DSP nodes; its root node's parameters are the parameters of the scripted
    module that holds the network. [message thread] but for the audio calls, which the scripted
    modules make on the audio thread. */
class DspNetwork
{
public:
    /** What a scripted module owns its networks through; the last one set is the active one. */
    class Holder
    {
    public:
        virtual ~Holder() = default;

        /** [any thread] The network the audio paths use, or null. */
        DspNetwork* getActiveNetwork() const noexcept { return activeNetwork.load (std::memory_order_acquire); }

        /** [message thread, no audio running] Takes the network and makes it the active one (null:
            none active; the networks set before stay owned until the holder goes). */
        void setActiveNetwork (std::unique_ptr<DspNetwork> n)
        {
            auto* raw = n.get();

            if (n != nullptr)
                networks.push_back (std::move (n));

            activeNetwork.store (raw, std::memory_order_release);
        }

        int getNumNetworks() const noexcept { return (int) networks.size(); }
        DspNetwork* getNetwork (int index) const noexcept { return (size_t) (unsigned int) index < networks.size() ? networks[(size_t) index].get() : nullptr; }

        /** Whether networks made for this holder have one state per voice. */
        virtual bool isPolyphonic() const { return false; }

    private:
        std::vector<std::unique_ptr<DspNetwork>> networks;
        std::atomic<DspNetwork*> activeNetwork { nullptr };
    };

    /** Sets the network's voice index for its lifetime and puts the previous one back, also when
        an exception leaves the scope. */
    class ScopedVoiceIndex
    {
    public:
        ScopedVoiceIndex (DspNetwork& n, int voiceIndex) noexcept : network (n), previous (n.getVoiceIndex()) { n.setVoiceIndex (voiceIndex); }
        ~ScopedVoiceIndex() { network.setVoiceIndex (previous); }

    private:
        DspNetwork& network;
        const int previous;

        JUCE_DECLARE_NON_COPYABLE (ScopedVoiceIndex)
    };

    virtual ~DspNetwork() = default;

    /** [non-audio thread] Prepares the nodes. */
    virtual void prepareToPlay (double /*sampleRate*/, int /*blockSize*/) {}

    /** [audio thread] Processes the buffer with the events under the network's lock. */
    virtual void process (juce::AudioSampleBuffer& /*buffer*/, tovel::TovelEventBuffer& /*events*/) {}

    /** [audio thread] The root node's calls for the current voice index. */
    virtual void resetRootNode() {}
    virtual void handleRootEvent (tovel::TovelEvent& /*e*/) {}

    /** [audio thread] Processes the channels in place (no events). */
    virtual void processRootNode (float* const* /*channels*/, int /*numChannels*/, int /*numSamples*/) {}

    /** [any thread] The voice the root node's calls address (-1: none). */
    int getVoiceIndex() const noexcept { return voiceIndex.load (std::memory_order_relaxed); }
    void setVoiceIndex (int newIndex) noexcept { voiceIndex.store (newIndex, std::memory_order_relaxed); }

    /** The lock the audio calls of the node graph take. */
    juce::SpinLock& getNetworkLock() noexcept { return networkLock; }

    /** A node's request that the current voice ends (an envelope has finished). */
    void requestVoiceReset() noexcept { resetRequested = true; }
    void clearVoiceResetRequest() noexcept { resetRequested = false; }
    bool isVoiceResetRequested() const noexcept { return resetRequested; }

    /** [non-audio thread] The root node's "NumChannels" property. May allocate. */
    void setNumChannels (int numChannels)
    {
        if (auto* r = rootNode.get())
            r->getValueTree().setProperty (tovel::GraphPropertyIds::NumChannels, numChannels, nullptr);
    }

    int getNumChannels() const
    {
        auto* r = rootNode.get();
        return r != nullptr ? (int) r->getValueTree().getProperty (tovel::GraphPropertyIds::NumChannels, 2) : 0;
    }

    /** The root node's parameters as the module's parameters. */
    class NetworkParameterHandler : public tovel::ScriptParameterHandler
    {
    public:
        void setRootNode (NodeBase* newRoot) { root = newRoot; }

        int getNumParameters() const override
        {
            auto* r = root.get();
            return r != nullptr ? r->getNumParameters() : 0;
        }

        /** The identifier made from the root parameter's "ID"; a null identifier for an index
            outside the root's parameters (or an empty id). */
        juce::Identifier getParameterId (int index) const override
        {
            if (auto* r = root.get())
                if (auto* p = r->getParameter (index))
                    if (const auto id = p->getId(); id.isNotEmpty())
                        return juce::Identifier (id);

            return {};
        }

        /** Nothing happens for an index not below the parameter count. */
        void setParameter (int index, float newValue) override
        {
            if (auto* r = root.get())
                if (auto* p = r->getParameter (index))
                    p->setValue (newValue);
        }

        /** 0 for an index not below the parameter count (compared unsigned). */
        float getParameter (int index) const override
        {
            if (auto* r = root.get())
                if (auto* p = r->getParameter (index))
                    return (float) p->getValue();

            return 0.0f;
        }

    private:
        juce::WeakReference<NodeBase> root;
    };

    /** Creates the root node from the tree's "Node" child and hands it to the parameter
        handler. */
    explicit DspNetwork (const juce::ValueTree& data) : data (data)
    {
        rootNode = std::make_unique<NodeBase> (this, data.getChildWithName (tovel::GraphPropertyIds::Node));
        parameterHandler.setRootNode (rootNode.get());
    }

    NodeBase* getRootNode() const noexcept { return rootNode.get(); }
    NetworkParameterHandler& getParameterHandler() noexcept { return parameterHandler; }

private:
    juce::ValueTree data;
    std::unique_ptr<NodeBase> rootNode;
    NetworkParameterHandler parameterHandler;
    std::atomic<int> voiceIndex { -1 };
    juce::SpinLock networkLock;
    bool resetRequested = false;
};

} // namespace plexa
