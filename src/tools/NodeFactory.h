#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <functional>
#include <vector>

namespace plexa
{

class DspNetwork;
class NodeBase;

/** A registry of node types that a network creates nodes from, by a factory path made of the
    factory id, a point and the node id.

    Only the registration side exists so far: the monophonic item list and its registration, which
    the load-time node registrations use. The node graph adds the rest.
*/
class NodeFactory
{
public:
    /** Creates a new node of the type in the network from the node's value tree. */
    using CreateFunction = std::function<NodeBase*(DspNetwork*, juce::ValueTree)>;

    /** Returns the type's node id. */
    using IdFunction = std::function<juce::Identifier()>;

    struct Item
    {
        CreateFunction createFunction;
        IdFunction idFunction;
    };

    /** network may be null (a factory shared by all networks). */
    explicit NodeFactory (DspNetwork* network);
    virtual ~NodeFactory();

    /** The factory id, the first part of a factory path. */
    virtual juce::String getId() const = 0;

    /** [any thread] may allocate. Appends one item to the monophonic list; no failure. Not safe
        against concurrent readers: registrations happen at load or while the factory is built. */
    void registerMonoNodeItem (CreateFunction createFunction, IdFunction idFunction);

    /** The monophonic items in registration order. */
    const std::vector<Item>& getMonoNodeItems() const noexcept { return monoNodes; }

    DspNetwork* getNetwork() const noexcept { return network; }

private:
    DspNetwork* network;
    std::vector<Item> monoNodes;

    JUCE_DECLARE_WEAK_REFERENCEABLE (NodeFactory)
    JUCE_DECLARE_NON_COPYABLE (NodeFactory)
};

/** A node factory that exists once per process, without a network, shared by all networks. */
class SingletonFactory : public NodeFactory
{
public:
    SingletonFactory() : NodeFactory (nullptr) {}
};

} // namespace plexa
