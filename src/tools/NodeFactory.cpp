/*
 * Stores node-type registrations by appending, without checking for duplicates: a type registered
 * twice is listed twice.
 */
#include "NodeFactory.h"

namespace plexa
{

NodeFactory::NodeFactory (DspNetwork* n) : network (n)
{
}

NodeFactory::~NodeFactory() = default;

void NodeFactory::registerMonoNodeItem (CreateFunction createFunction, IdFunction idFunction)
{
    monoNodes.push_back ({ std::move (createFunction), std::move (idFunction) });
}

} // namespace plexa
