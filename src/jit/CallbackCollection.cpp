/*
 * Finds a compiled object's callbacks by name and signature, picks one for frame-wise and one for
 * block-wise processing, and forwards preparation to the code and a listener. bindCallbacks fills
 * the slots and the choice that the other calls read, so it comes first after a compile. A
 * callback that is not found leaves an empty record in its slot and raises no error.
 */
#include "jit/CallbackCollection.h"

namespace xova
{

using jit::FunctionInfo;
using jit::JitObject;

FunctionInfo CallbackCollection::findChecked (const juce::Identifier& name, Types::ID returnType,
                                              const juce::Array<Types::ID>& argumentTypes) const
{
    auto* compiledClass = compiled.getClass();
    auto* data = compiledClass != nullptr ? compiledClass->getRootData() : nullptr;

    if (data == nullptr)
        return {};

    // Every overload of the name: one of another signature declared first must not hide it.
    juce::Array<FunctionInfo> matches;
    // Functions are stored under the class's own id, so the plain name is first made a child of
    // the class scope's symbol.
    data->collectMatches (matches, compiledClass->getClassScope().getScopeSymbol().getChildId (name));

    for (auto& f : matches)
        if (f.matchesSignature (returnType, argumentTypes))
            return f;

    return {};
}

void CallbackCollection::bindCallbacks()
{
    callbacks[PrepareFunction] = findChecked ("prepare", Types::Void, { Types::Double, Types::Integer, Types::Integer });
    callbacks[ResetFunction] = findChecked ("reset", Types::Void, {});

    // Its record type is the node's business: taken as found.
    callbacks[EventFunction] = compiled.findFunction ("handleEvent");

    callbacks[SampleProcessing] = findChecked ("processSample", Types::Float, { Types::Float });
    callbacks[FrameProcessing] = findChecked ("processFrame", Types::Void, { Types::Block });
    callbacks[ChannelProcessing] = findChecked ("processChannel", Types::Void, { Types::Block, Types::Integer });

    // Reads the three processing slots, so it must stay below their binding.
    chosen = { { chooseCallback (false), chooseCallback (true) } };

    // Without this, binding a second time would append the parameters again.
    parameters.clearQuick();

    // "setGain" is listed as "Gain" and looked up as "setGain" again. A setter that doesn't take
    // one double and return void keeps its entry, but with an empty function.
    for (auto& name : getParameterNames (compiled))
        parameters.add ({ name, findChecked ("set" + name, Types::Void, { Types::Double }) });

    // Comes last so that the listener sees the finished slots, choice and parameters.
    if (auto* l = listener.get())
        l->onCallbacksReady (*this);
}

// With both processFrame and processChannel present, frame-wise picks the frame version and
// block-wise the channel version. With processSample alone, both pick it.
int CallbackCollection::chooseCallback (bool blockWise) const noexcept
{
    static constexpr int frameWiseOrder[] = { FrameProcessing, SampleProcessing, ChannelProcessing };
    static constexpr int blockWiseOrder[] = { ChannelProcessing, FrameProcessing, SampleProcessing };

    for (auto slot : blockWise ? blockWiseOrder : frameWiseOrder)
        if (isPresent (slot))
            return slot;

    return inactive;
}

juce::String CallbackCollection::callbackModeName (int index) const
{
    jassert (index == 0 || index == 1); // 0 frame-wise, 1 block-wise

    // The range check still matters where jassert is compiled out: an index outside 0 and 1 then
    // reads as "Inactive" and does not touch the array.
    switch (juce::isPositiveAndBelow (index, 2) ? chosen[(size_t) index] : inactive)
    {
        case ChannelProcessing: return "Channel";
        case FrameProcessing: return "Frame";
        case SampleProcessing: return "Sample";
        default: return "Inactive";
    }
}

void CallbackCollection::prepareCallbacks (double sampleRate, int blockSize, int numChannels)
{
    // -1.0 is the host's sample rate before its first prepare.
    if (blockSize == 0 || numChannels == 0 || sampleRate == -1.0)
        return;

    callbacks[PrepareFunction].call<void> (sampleRate, blockSize, numChannels);
    callbacks[ResetFunction].call<void>();

    // The listener is told only after the compiled code has been prepared and reset.
    if (auto* l = listener.get())
        l->prepare (sampleRate, blockSize, numChannels);
}

juce::StringArray CallbackCollection::getParameterNames (const JitObject& object)
{
    juce::StringArray names;
    auto* compiledClass = object.getClass();
    auto* data = compiledClass != nullptr ? compiledClass->getRootData() : nullptr;

    if (data == nullptr)
        return names;

    for (int i = 0; i < data->getNumFunctions(); ++i)
    {
        auto name = data->getFunction (i)->id.getIdentifier().toString();

        // Only the prefix is tested here; checking the signature is left to bindCallbacks.
        // Overloads of one setter each add the name, so it can appear twice.
        if (name.startsWith ("set"))
            names.add (name.substring (3));
    }

    return names;
}

} // namespace xova
