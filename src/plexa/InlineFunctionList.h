#pragma once

#include "scripting/engine/FunctionNodes.h"
#include "scripting/engine/JavascriptNamespace.h"

namespace plexa
{

/** Appends the names of the namespace's inline functions that take parameterCount parameters
    (any number for -1), in the namespace's order, prefixed with the namespace id and "." unless
    it is the root namespace: the choices of a node's "Callback" property. */
inline void listInlineFunctions (int parameterCount, const tovel::TovelJavascriptEngine::RootObject::JavascriptNamespace& ns, juce::StringArray& names)
{
    const auto prefix = ns.id.toString() == "root" ? juce::String() : ns.id.toString() + ".";

    for (auto* f : ns.inlineFunctions)
        if (parameterCount == -1 || f->getNumParameters() == parameterCount)
            names.add (prefix + f->name.toString());
}

} // namespace plexa
