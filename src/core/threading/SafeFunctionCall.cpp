/*
 * Runs a deferred call, first telling a processor that has since gone from one never given.
 */
#include "core/threading/SafeFunctionCall.h"

#include "core/processors/Processor.h"

namespace tovel
{

SafeFunctionCall::SafeFunctionCall (Processor* p, Function f) : processor (p), function (std::move (f)), hadProcessor (p != nullptr) {}

SafeFunctionCall::Status SafeFunctionCall::call() const
{
    auto* p = processor.get();

    // A null pointer alone can't distinguish these two cases.
    if (p == nullptr && hadProcessor)
        return processorWasDeleted;

    if (! function)
        return nullPointerCall;

    return function (p);
}

} // namespace tovel
