/*
 * Chooses which of an inliner's functions handles a request, by the kind of data passed in.
 */
#include "jit/Inliner.h"

namespace xova::jit
{

Inliner* Inliner::createHighLevelInliner (const NamespacedIdentifier& functionId, const Func& highLevelFunction)
{
    // Takes the place of the assembly function, so low-level data gets this specific message and
    // not the general failure.
    auto refuse = [] (InlineData*) { return juce::Result::fail ("must be inlined on higher level"); };
    return new Inliner (functionId, refuse, highLevelFunction);
}

juce::Result Inliner::process (InlineData* data) const
{
    if (data == nullptr)
        return juce::Result::fail ("Can't inline function");

    // Tested first, so a return type request never reaches the functions that inline code,
    // whatever level it reports.
    if (dynamic_cast<ReturnTypeInlineData*> (data) != nullptr)
        return returnTypeFunction ? returnTypeFunction (data) : juce::Result::fail ("Can't inline function");

    if (data->isHighlevel() && highLevelInliner)
        return highLevelInliner (data);

    if (asmInliner && ! data->isHighlevel())
        return asmInliner (data);

    return juce::Result::fail ("Can't inline function");
}

} // namespace xova::jit
