/*
 * Compiles small snippets of source text, binds them to a CallbackCollection and checks which of
 * their functions are taken as callbacks, parameter setters, prepare and reset. Each test builds a
 * class from a string, lets bindCallbacks look up its functions, then compares the stored choices
 * or runs the compiled code and reads its state back through getters. A bound object keeps its
 * variables between calls, so values such as `order` and `gain` show what ran and in what order.
 * Modes appear as numbers: 0 is Channel, 1 Frame, 2 Sample and -1 Inactive.
 */
#include "CompilerFixtures.h"
#include "jit/CallbackCollection.h"
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <vector>

using namespace xova;

namespace
{
/** A class compiled and bound as a node binds it after a successful compile. */
struct BoundClass
{
    // The order of the steps matters: the listener and the compiled object have to be in place
    // before bindCallbacks, which looks up the functions and reports its choice to the listener.
    explicit BoundClass (const juce::String& code, CallbackCollection::Listener* listener = nullptr) : compiledClass (code)
    {
        // Non-fatal on purpose: gtest's ASSERT macros return from the enclosing function and can't
        // be used in a constructor. A compile error is reported with the snippet, and binding
        // still goes ahead.
        EXPECT_EQ (compiledClass.error(), "") << code;
        collection.setListener (listener);
        collection.compiled = compiledClass.object;
        collection.bindCallbacks();
    }

    // Looks the function up by name and calls it without arguments, so T has to match the return
    // type declared in the snippet, such as double for getRate.
    template <typename T>
    T get (const char* name) const
    {
        return compiledClass.function (name).call<T>();
    }

    // Declared before the collection, so it is constructed first and destroyed last.
    velmora::test::CompiledObject compiledClass;
    CallbackCollection collection;
};

// Keeps one entry per notification, so tests can check how often it was told as well as what.
struct RecordingListener : public CallbackCollection::Listener
{
    void onCallbacksReady (const CallbackCollection& c) override { readyChoices.push_back (c.chosen); }

    void prepare (double sampleRate, int blockSize, int numChannels) override
    {
        // Stored as text so a whole call compares as one StringArray. The rate gets one decimal,
        // so 44100 becomes "44100.0".
        prepared.push_back ({ juce::String (sampleRate, 1), juce::String (blockSize), juce::String (numChannels) });
    }

    std::vector<std::array<int, 2>> readyChoices;
    std::vector<juce::StringArray> prepared;
};

// Each snippet ends with a newline, so they can be joined in any order to form a class with
// several callbacks.
const char* sampleCallback = "float processSample(float input) { return input; }\n";
const char* frameCallback = "void processFrame(block frame) { }\n";
const char* channelCallback = "void processChannel(block channel, int channelIndex) { }\n";

/** prepare and reset record their calls as digits of `order` (1 prepare, 2 reset). */
const char* preparingClass = "int order = 0;\n"
                             "double rate = 0.0;\n"
                             "int size = 0;\n"
                             "int channels = 0;\n"
                             "void prepare(double sampleRate, int blockSize, int numChannels) {\n"
                             "  order = order * 10 + 1; rate = sampleRate; size = blockSize; channels = numChannels; }\n"
                             "void reset() { order = order * 10 + 2; }\n"
                             "int getOrder() { return order; }\n"
                             "double getRate() { return rate; }\n"
                             "int getSize() { return size; }\n"
                             "int getChannels() { return channels; }\n";
} // namespace

TEST (JitCallbackCollection, ChoosesTheFrameWiseAndTheBlockWiseCallback)
{
    struct Case
    {
        juce::String code;
        // Index 0 holds the frame-wise choice, index 1 the block-wise one.
        std::array<int, 2> chosen;
        const char* frameName;
        const char* blockName;
    };

    // The rows pin down two priorities. Frame-wise prefers Frame, then Sample, then Channel;
    // block-wise prefers Channel, then Frame, then Sample. With Channel and Sample present this
    // gives { 2, 0 }, with Frame and Sample { 1, 1 }.
    const Case cases[] = {
        { sampleCallback, { { 2, 2 } }, "Sample", "Sample" },
        { juce::String (channelCallback) + frameCallback, { { 1, 0 } }, "Frame", "Channel" },
        { juce::String (channelCallback) + sampleCallback, { { 2, 0 } }, "Sample", "Channel" },
        { juce::String (frameCallback) + sampleCallback, { { 1, 1 } }, "Frame", "Frame" },
        { channelCallback, { { 0, 0 } }, "Channel", "Channel" },
        // A wrong signature counts as missing.
        { "double processSample(double input) { return input; }\n", { { -1, -1 } }, "Inactive", "Inactive" },
        { "float processSample(float input, int i) { return input; }\n", { { -1, -1 } }, "Inactive", "Inactive" },
        { juce::String ("void processFrame(block frame, int i) { }\n") + sampleCallback, { { 2, 2 } }, "Sample", "Sample" },
        { juce::String ("void processChannel(block channel) { }\n") + frameCallback, { { 1, 1 } }, "Frame", "Frame" },
        { "int processChannel(block channel, int channelIndex) { return 0; }\n", { { -1, -1 } }, "Inactive", "Inactive" },
        { "int other() { return 1; }\n", { { -1, -1 } }, "Inactive", "Inactive" },
    };

    for (auto& c : cases)
    {
        BoundClass b (c.code);
        EXPECT_EQ (b.collection.chosen, c.chosen) << c.code;
        // The argument selects block-wise, so false has to reproduce chosen[0] and true chosen[1]
        // as stored by bindCallbacks.
        EXPECT_EQ (b.collection.chooseCallback (false), c.chosen[0]) << c.code;
        EXPECT_EQ (b.collection.chooseCallback (true), c.chosen[1]) << c.code;
        EXPECT_EQ (b.collection.callbackModeName (0), c.frameName) << c.code;
        EXPECT_EQ (b.collection.callbackModeName (1), c.blockName) << c.code;
    }

    // Nothing bound yet.
    CallbackCollection empty;
    EXPECT_EQ (empty.chosen, (std::array<int, 2> { { -1, -1 } }));
    EXPECT_EQ (empty.callbackModeName (0), "Inactive");
}

TEST (JitCallbackCollection, TheChosenSampleCallbackRunsTheCode)
{
    BoundClass b ("float processSample(float input) { return input * 3.0f; }\n");
    auto& f = b.collection.callbacks[CallbackCollection::SampleProcessing];
    EXPECT_FLOAT_EQ (f.call<float> (0.25f), 0.75f);
}

TEST (JitCallbackCollection, PrepareRunsPrepareThenResetOnlyWithRealSettings)
{
    RecordingListener listener;
    BoundClass b (preparingClass, &listener);
    // Binding notifies once even when the class has no processing callback; both choices are then
    // -1. The assertion is fatal because the next line indexes the first entry.
    ASSERT_EQ (listener.readyChoices.size(), 1u);
    EXPECT_EQ (listener.readyChoices[0], (std::array<int, 2> { { -1, -1 } }));

    // What the host has before its first prepare, or no block or no channels: nothing runs.
    struct Settings
    {
        double sampleRate;
        int blockSize, numChannels;
    };

    // Each entry has exactly one unusable value: a negative rate, a zero block size or zero
    // channels.
    for (auto& s : { Settings { -1.0, 512, 2 }, Settings { 44100.0, 0, 2 }, Settings { 44100.0, 512, 0 } })
        b.collection.prepareCallbacks (s.sampleRate, s.blockSize, s.numChannels);

    EXPECT_EQ (b.get<int> ("getOrder"), 0);
    EXPECT_TRUE (listener.prepared.empty());

    b.collection.prepareCallbacks (44100.0, 512, 2);
    // prepare turns 0 into 1, then reset turns 1 into 12. The reverse order would give 21.
    EXPECT_EQ (b.get<int> ("getOrder"), 12);
    EXPECT_EQ (b.get<double> ("getRate"), 44100.0);
    EXPECT_EQ (b.get<int> ("getSize"), 512);
    EXPECT_EQ (b.get<int> ("getChannels"), 2);
    ASSERT_EQ (listener.prepared.size(), 1u);
    EXPECT_EQ (listener.prepared[0], juce::StringArray ({ "44100.0", "512", "2" }));

    // A listener that is gone is not told.
    auto gone = std::make_unique<RecordingListener>();
    b.collection.setListener (gone.get());
    // The collection was last given this listener, so both calls below would reach a destroyed
    // object if it still held a plain pointer.
    gone.reset();
    b.collection.bindCallbacks();
    b.collection.prepareCallbacks (48000.0, 64, 1);
    // Rebinding leaves the object's variables alone: 12 becomes 121 in prepare, then 1212 in
    // reset.
    EXPECT_EQ (b.get<int> ("getOrder"), 1212);
}

TEST (JitCallbackCollection, PrepareAndResetWithAnotherSignatureAreNotCalled)
{
    // The first snippet has a missing parameter and a wrong return type, the second a float rate
    // and an extra argument. Had either function run, `order` would no longer be 0.
    for (auto* code : { "int order = 0;\n"
                        "void prepare(double sampleRate, int blockSize) { order = order * 10 + 1; }\n"
                        "int reset() { order = order * 10 + 2; return 0; }\n"
                        "int getOrder() { return order; }\n",
                        "int order = 0;\n"
                        "void prepare(float sampleRate, int blockSize, int numChannels) { order = order * 10 + 1; }\n"
                        "void reset(int hard) { order = order * 10 + 2; }\n"
                        "int getOrder() { return order; }\n" })
    {
        BoundClass b (code);
        EXPECT_EQ (b.collection.callbacks[CallbackCollection::PrepareFunction].function, nullptr) << code;
        EXPECT_EQ (b.collection.callbacks[CallbackCollection::ResetFunction].function, nullptr) << code;
        b.collection.prepareCallbacks (44100.0, 512, 2);
        EXPECT_EQ (b.get<int> ("getOrder"), 0) << code;
    }

    // handleEvent is taken whatever it takes.
    BoundClass withEvent ("void handleEvent(int anything) { }\n");
    EXPECT_NE (withEvent.collection.callbacks[CallbackCollection::EventFunction].function, nullptr);
}

TEST (JitCallbackCollection, SetFunctionsBecomeParametersAndOnlyDoubleSettersAreKept)
{
    BoundClass b ("double gain = 0.0;\n"
                  "int counter = 0;\n"
                  "void setGain(double value) { gain = value; }\n"
                  "int process(int x) { return x; }\n"
                  "void setup(int value) { counter = value; }\n"
                  "double getGain() { return gain; }\n");

    // A name counts when it starts with "set", and the rest becomes the parameter name, hence "up"
    // from setup. process and getGain are left out.
    EXPECT_EQ (CallbackCollection::getParameterNames (b.collection.compiled), juce::StringArray ({ "Gain", "up" }));
    EXPECT_TRUE (CallbackCollection::getParameterNames ({}).isEmpty());

    auto& parameters = b.collection.parameters;
    ASSERT_EQ (parameters.size(), 2);
    EXPECT_EQ (parameters[0].name, "Gain");
    EXPECT_EQ (parameters[1].name, "up");
    // setup takes an int, so its parameter stays in the list but has no setter to call.
    EXPECT_EQ (parameters[1].setter.function, nullptr);
    ASSERT_NE (parameters[0].setter.function, nullptr);

    // juce::Array's operator[] returns a copy; getReference reaches the stored element itself.
    parameters.getReference (0).setter.call<void> (0.75);
    EXPECT_EQ (b.get<double> ("getGain"), 0.75);

    // Binding again rebuilds the list instead of adding to it.
    b.collection.bindCallbacks();
    EXPECT_EQ (parameters.size(), 2);
}

// An overload of another signature must not hide the callback, whichever comes first.
TEST (JitCallbackCollection, AnOverloadOfAnotherSignatureDoesNotHideTheCallback)
{
    // These overloads leave traces if picked by mistake: processSample returns 1.0 instead of 0.5,
    // and setGain stores -1.0 instead of 0.75.
    const char* other = "float processSample(double input) { return 1.0f; }\n"
                        "void prepare(double sampleRate, int blockSize) { }\n"
                        "void setGain(int value) { gain = -1.0; }\n";
    const char* right = "float processSample(float input) { return input * 2.0f; }\n"
                        "void prepare(double sampleRate, int blockSize, int numChannels) { gain = sampleRate; }\n"
                        "void setGain(double value) { gain = value; }\n";

    for (auto otherFirst : { true, false })
    {
        const auto code = juce::String ("double gain = 0.0;\n") + (otherFirst ? other : right) + (otherFirst ? right : other) + "double getGain() { return gain; }\n";
        BoundClass b (code);
        EXPECT_EQ (b.collection.chosen, (std::array<int, 2> { { 2, 2 } })) << code;
        EXPECT_EQ (b.collection.callbacks[CallbackCollection::SampleProcessing].call<float> (0.25f), 0.5f) << code;

        b.collection.prepareCallbacks (48000.0, 64, 2);
        // Only the three-argument prepare writes the rate to `gain`; the other one would leave it
        // at 0.
        EXPECT_EQ (b.get<double> ("getGain"), 48000.0) << code;

        // Both setGain overloads add an entry named "Gain", and each has to hold the double
        // setter.
        ASSERT_EQ (b.collection.parameters.size(), 2) << code;

        for (auto& p : b.collection.parameters)
        {
            EXPECT_EQ (p.name, "Gain");
            p.setter.call<void> (0.75);
            EXPECT_EQ (b.get<double> ("getGain"), 0.75) << code;
        }
    }
}
