#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace tovel
{

class Processor;

/** A deferred call on a weakly held processor: skipped when the processor is gone. */
struct SafeFunctionCall
{
    enum Status
    {
        OK = 0,
        cancelled,
        processorWasDeleted,
        nullPointerCall,
        mainControllerShutsDown,
        abortedByUser
    };

    using Function = std::function<Status (Processor*)>;

    SafeFunctionCall() = default;
    SafeFunctionCall (Processor* p, Function f);

    /** Calls the function when the processor still exists (a call made without a processor
        always runs, with null). */
    Status call() const;

    juce::WeakReference<Processor> processor;
    Function function;
    bool hadProcessor = false;
};

} // namespace tovel
