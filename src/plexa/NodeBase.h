#pragma once

#include "scripting/api/ConstScriptingObject.h"
#include "tools/IdentifierTables.h"

#include <juce_data_structures/juce_data_structures.h>

#include <memory>
#include <vector>

namespace plexa
{

class DspNetwork;

// Least form until the node graph is built: a node's value tree, its parameters and their ids.
/** A node of a DSP network: its value tree and its parameters, in order. Scripts see it as
    "Node". [message thread] */
class NodeBase : public tovel::ConstScriptingObject
{
public:
    /** A node parameter: its value tree (with the "ID" property) and its current value. Scripts
        see it as "Parameter". */
    class Parameter : public tovel::ConstScriptingObject
    {
    public:
        Parameter (NodeBase* parent, const juce::ValueTree& data) : tovel::ConstScriptingObject (nullptr, 0), parent (parent), data (data) {}

        juce::Identifier getObjectName() const override { return tovel::GraphPropertyIds::Parameter; }

        /** The text of the tree's "ID" property. */
        juce::String getId() const { return data.getProperty (tovel::GraphPropertyIds::ID).toString(); }

        double getValue() const noexcept { return value; }
        void setValue (double newValue) noexcept { value = newValue; }

        NodeBase* getParent() const noexcept { return parent; }
        juce::ValueTree getTreeWithValue() const { return data; }

    private:
        NodeBase* parent;
        juce::ValueTree data;
        double value = 0.0;
    };

    /** Creates one parameter per child of the tree's "Parameters" child. */
    NodeBase (DspNetwork* network, const juce::ValueTree& data) : tovel::ConstScriptingObject (nullptr, 0), network (network), data (data)
    {
        for (const auto& p : data.getChildWithName (tovel::GraphPropertyIds::Parameters))
            parameters.push_back (std::make_unique<Parameter> (this, p));
    }

    ~NodeBase() override { masterReference.clear(); }

    juce::Identifier getObjectName() const override { return tovel::GraphPropertyIds::Node; }

    int getNumParameters() const noexcept { return (int) parameters.size(); }

    /** The parameter at the index; null when the index is not below the count (compared
        unsigned, so a negative index gives null too). */
    Parameter* getParameter (int index) const noexcept
    {
        return (size_t) (unsigned int) index < parameters.size() ? parameters[(size_t) index].get() : nullptr;
    }

    DspNetwork* getRootNetwork() const noexcept { return network; }
    juce::ValueTree getValueTree() const { return data; }

private:
    DspNetwork* network;
    juce::ValueTree data;
    std::vector<std::unique_ptr<Parameter>> parameters;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeBase)
};

} // namespace plexa
