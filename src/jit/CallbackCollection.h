#pragma once

#include "jit/JitObject.h"

#include <array>

namespace xova
{

/** The fixed-name functions of a node's compiled class: the processing callbacks, prepare,
    reset, handleEvent and the "set" parameter setters. Binding finds them by name and drops
    every one whose signature does not match, exactly as if it were missing; the node then calls
    the kept descriptions directly.
    [message thread] Bound and prepared on the compiling thread (the node swaps the collection
    in under its own lock); the kept descriptions are called from the audio thread, wait-free. */
class CallbackCollection
{
public:
    /** The description slots; the first three are also the processing choices. */
    enum Slot
    {
        ChannelProcessing = 0, ///< void processChannel (block channel, int channelIndex)
        FrameProcessing,       ///< void processFrame (block frame)
        SampleProcessing,      ///< float processSample (float input)
        ResetFunction,         ///< void reset()
        PrepareFunction,       ///< void prepare (double sampleRate, int blockSize, int numChannels)
        EventFunction,         ///< handleEvent, taken as found
        numSlots
    };

    /** A choice of none of the processing callbacks. */
    static constexpr int inactive = -1;

    /** Told about binding and preparing (the playground's callback view). Observed weakly. */
    class Listener
    {
    public:
        virtual ~Listener() { masterReference.clear(); }

        /** After bindCallbacks, with the new choices in place. */
        virtual void onCallbacksReady (const CallbackCollection& collection) = 0;

        /** After prepareCallbacks ran the compiled prepare and reset. */
        virtual void prepare (double sampleRate, int blockSize, int numChannels) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** One "set" function: the name without "set", and its setter (empty when its signature is
        not void (double)). */
    struct ParameterEntry
    {
        juce::String name;
        jit::FunctionInfo setter;
    };

    CallbackCollection() = default;

    /** Looks every function up in `compiled`, keeps those with the right signature, makes the
        frame-wise and block-wise choices, rebuilds the parameter list and tells the listener.
        [message thread] May allocate. */
    void bindCallbacks();

    /** The processing callback to use: frame-wise processFrame, processSample, processChannel;
        block-wise processChannel, processFrame, processSample; the first present one, or
        `inactive`. [any thread] */
    int chooseCallback (bool blockWise) const noexcept;

    /** "Channel", "Frame", "Sample" or "Inactive": the name of chosen[index] (0 frame-wise,
        1 block-wise). */
    juce::String callbackModeName (int index) const;

    /** Runs the compiled prepare and then reset, and tells the listener; does nothing while the
        host has not given real settings (a sample rate of -1.0, no block size or no channels).
        [message thread] */
    void prepareCallbacks (double sampleRate, int blockSize, int numChannels);

    /** The names of the class's functions that start with "set", without it, in the class's
        order ("setGain" gives "Gain"). [message thread] May allocate. */
    static juce::StringArray getParameterNames (const jit::JitObject& object);

    /** Weakly referenced; null removes it. */
    void setListener (Listener* newListener) { listener = newListener; }

    /** [0] frame-wise choice, [1] block-wise choice: slot numbers or `inactive`. */
    std::array<int, 2> chosen { { inactive, inactive } };

    /** The class the descriptions point into; the owner assigns it, then calls bindCallbacks. */
    jit::JitObject compiled;

    std::array<jit::FunctionInfo, numSlots> callbacks;

    /** One entry per "set" function, in the class's order, also when its setter is empty. */
    juce::Array<ParameterEntry> parameters;

private:
    /** The overload of that name whose signature matches, else an empty description. */
    jit::FunctionInfo findChecked (const juce::Identifier& name, Types::ID returnType,
                                   const juce::Array<Types::ID>& argumentTypes) const;

    bool isPresent (int slot) const noexcept { return callbacks[(size_t) slot].function != nullptr; }

    juce::WeakReference<Listener> listener;
};

} // namespace xova
