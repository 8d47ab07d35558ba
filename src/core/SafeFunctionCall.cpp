/*
 * Runs a stored function on a processor only if that processor still exists when the call is made.
 */
#include "SafeFunctionCall.h"

#include "Processor.h"

namespace tovel
{

SafeFunctionCall::SafeFunctionCall (Processor* p, Function f) : processor (p), function (std::move (f)) {}

SafeFunctionCall::Status SafeFunctionCall::call() const
{
    if (auto* p = processor.get())
    {
        if (function)
            return function (p);

        // Reached with a live processor but an empty function.
        return nullPointerCall;
    }

    return processorWasDeleted;
}

} // namespace tovel
