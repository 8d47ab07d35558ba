/*
 * A function-local static constructs the factory before its first caller uses it.
 */
#include "MetaNodeFactory.h"

namespace plexa::meta
{

Factory& Factory::getInstance()
{
    static Factory instance;
    return instance;
}

juce::String Factory::getId() const
{
    return "meta";
}

} // namespace plexa::meta
