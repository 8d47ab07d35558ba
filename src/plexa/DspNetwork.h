#pragma once

#include "NodeBase.h"
#include "scripting/processors/ScriptParameterHandler.h"

namespace plexa
{

// Least form until the node graph is built: the root node and the parameter handler.
/** A network of DSP nodes; its root node's parameters are the parameters of the scripted
    module that holds the network. [message thread] */
class DspNetwork
{
public:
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
};

} // namespace plexa
