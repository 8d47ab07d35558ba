/*
 * Follows the built-in modules from lookup to audio: a loader returns the core factory, the
 * factory creates instances by name, and an instance processes buffers in place. Failures on that
 * path are thrown as strings, which thrownBy() turns into text the tests can compare. An instance
 * needs prepareToPlay with a block size above zero before it accepts a buffer. The tests cover
 * that order, the shape of the data, the crossfade into bypass, allocation, calls by method name
 * as a script makes them, and parameter changes from a second thread.
 */
#include "scripting/api/DspFactory.h"
#include "scripting/api/DspInstance.h"
#include "support/AllocationGuard.h"
#include "tools/VariantBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

using namespace tovel;
using namespace velmora::test;

namespace
{
// Returns an empty string when nothing was thrown, so comparing with an expected message also
// fails if the call succeeded. Exceptions of other types pass through to the test framework.
juce::String thrownBy (const std::function<void()>& f)
{
    try
    {
        f();
    }
    catch (const juce::String& error)
    {
        return error;
    }

    return {};
}

struct CoreDspLibrary
{
    juce::ReferenceCountedObjectPtr<DspFactory::LibraryLoader> loader { new DspFactory::LibraryLoader() };
    // Must stay declared after the loader: members are initialised in declaration order, and this
    // one calls load on it. The cast gives null if load returned anything but a factory.
    DspFactory::Ptr core { dynamic_cast<DspFactory*> (loader->load ("core", {}).getObject()) };

    juce::ReferenceCountedObjectPtr<DspInstance> create (const juce::String& name)
    {
        // The returned pointer takes its reference before the temporary var releases its own, so
        // the new instance is not deleted on the way out.
        return dynamic_cast<DspInstance*> (core->createModule (name).getObject());
    }
};

// The var owns the new buffer, so it is released with the last var that refers to it. Only channel
// 0 is filled; several channels are passed as an array of such buffers.
juce::var makeDspBuffer (int numSamples, float value)
{
    auto* b = new juce::VariantBuffer (numSamples);
    juce::FloatVectorOperations::fill (b->buffer.getWritePointer (0), value, numSamples);
    return juce::var (b);
}

float dspSampleAt (const juce::var& buffer, int index)
{
    return juce::VariantBuffer::getBuffer (buffer)->buffer.getSample (0, index);
}
} // namespace

TEST (DspLibrary, TheCoreFactoryListsItsModulesAndMatchesNamesExactly)
{
    CoreDspLibrary lib;
    ASSERT_NE (lib.core, nullptr);
    EXPECT_EQ (lib.core->getId().toString(), "core");
    EXPECT_EQ ((int) lib.core->getErrorCode(), 0);

    // Kept in a local because the array pointer below points into it.
    const auto moduleList = lib.core->getModuleList();
    const auto* list = moduleList.getArray();
    ASSERT_NE (list, nullptr);
    // The order counts, not just the names: entries are compared by index, and a later test
    // expects "biquad" at index 13.
    const juce::StringArray expected { "delay", "smoother", "fft", "smoothed_gainer", "stereo", "moog", "sine", "noise",
                                       "allpass", "ms_encoder", "peak_meter", "additive_synth", "glitch_creator", "biquad" };
    ASSERT_EQ (list->size(), expected.size());

    for (int i = 0; i < expected.size(); ++i)
        EXPECT_EQ ((*list)[i].toString(), expected[i]);

    // A wrong case is an unknown name. This call answers with null, while createModule throws for
    // the same name.
    EXPECT_EQ (lib.core->createDspBaseObject ("Biquad"), nullptr);
    lib.core->destroyDspBaseObject (nullptr);

    // A second loader shares the same factory.
    juce::ReferenceCountedObjectPtr<DspFactory::LibraryLoader> second (new DspFactory::LibraryLoader());
    // Compares addresses: both loaders have to return the same object, not two equal factories.
    EXPECT_EQ (second->load ("core", {}).getObject(), lib.core.get());
    EXPECT_TRUE (second->load ("no_such_library", {}).isVoid());
    EXPECT_EQ (second->list(), "Available static libraries: \ncore\nAvailable dynamic libraries: \n");
}

TEST (DspLibrary, UnknownModuleNamesThrowThroughTheModuleInstance)
{
    CoreDspLibrary lib;

    for (const juce::String name : { "Biquad", "unknown", "" })
        EXPECT_EQ (thrownBy ([&] { lib.core->createModule (name); }), "The module " + name + " wasn't found in the Library.");
}

TEST (DspModuleInstance, PublishesTheModuleConstantsAndParameters)
{
    CoreDspLibrary lib;
    auto biquad = lib.create ("biquad");
    ASSERT_NE (biquad, nullptr);

    EXPECT_EQ (biquad->getNumParameters(), 4);
    EXPECT_EQ (biquad->getNumModuleConstants(), 4);
    EXPECT_EQ (biquad->getConstantId (2), "Gain");
    EXPECT_EQ (biquad->getConstant (2), juce::var (2));
    // Valid indices are 0 to 3, so 4 is the first one past the end. It gives a void value and an
    // empty name, and -1 gives an empty name too.
    EXPECT_TRUE (biquad->getConstant (4).isVoid());
    EXPECT_EQ (biquad->getConstantId (-1), "");
    EXPECT_EQ (biquad->getConstantId (4), "");
    EXPECT_EQ (biquad->getCachedIndex (3), 3);

    biquad->setParameter (0, 1000.0f);
    EXPECT_EQ ((double) biquad->getParameter (0), 1000.0);
    biquad->setParameter (4, 7.0f); // one past the table: nothing
    biquad->assign (1, 2.0f);
    EXPECT_EQ ((double) biquad->getAssignedValue (1), 2.0);

    // Only the beginning and the end of the text are compared, so the lines for parameters 1 to 3
    // can change without failing here.
    EXPECT_TRUE (biquad->getInfo().startsWith ("Name: biquad\nParameters: 4\nParameter #0: current value: 1000\n"));
    EXPECT_TRUE (biquad->getInfo().endsWith ("Constants: 4\nConstant #0: Frequency = 0\nConstant #1: Q = 1\nConstant #2: Gain = 2\nConstant #3: Mode = 3\n"));

    DspInstance empty;
    EXPECT_EQ (empty.getInfo(), "No module loaded");
    EXPECT_EQ (empty.getNumParameters(), 0);
    EXPECT_TRUE (empty.getParameter (0).isVoid());
}

TEST (DspModuleInstance, ProcessingChecksItsDataAndSanitisesTheResult)
{
    CoreDspLibrary lib;
    auto gainer = lib.create ("smoothed_gainer");

    auto buffer = makeDspBuffer (512, 1.0f);
    EXPECT_EQ (thrownBy ([&] { gainer->processBlock (buffer); }), "smoothed_gainer: prepareToPlay must be called before processing buffers.");

    gainer->prepareToPlay (44100.0, 0);
    // A block size of 0 counts as not prepared and gives the same message as no call at all.
    EXPECT_EQ (thrownBy ([&] { gainer->processBlock (buffer); }), "smoothed_gainer: prepareToPlay must be called before processing buffers.");

    gainer->prepareToPlay (44100.0, 512);
    gainer->setParameter (2, 0.0f);
    gainer->processBlock (buffer);
    EXPECT_FLOAT_EQ (dspSampleAt (buffer, 100), 1.0f);

    const juce::var mismatch (juce::Array<juce::var> { makeDspBuffer (512, 0.0f), makeDspBuffer (256, 0.0f) });
    EXPECT_EQ (thrownBy ([&] { gainer->processBlock (mismatch); }), "Buffer size mismatch");

    // The first entry is valid, so the check has to look at each element and not just at the
    // first.
    const juce::var notBuffers (juce::Array<juce::var> { makeDspBuffer (512, 0.0f), 4 });
    EXPECT_EQ (thrownBy ([&] { gainer->processBlock (notBuffers); }), "processBlock must be called on array of buffers");
    EXPECT_EQ (thrownBy ([&] { gainer->processBlock (juce::var (3)); }), "Data Buffer is not valid");

    // Non-finite input comes out as 0.
    auto hostile = makeDspBuffer (512, 0.5f);
    juce::VariantBuffer::getBuffer (hostile)->buffer.setSample (0, 3, std::numeric_limits<float>::quiet_NaN());
    juce::VariantBuffer::getBuffer (hostile)->buffer.setSample (0, 4, std::numeric_limits<float>::infinity());
    gainer->processBlock (hostile);
    EXPECT_EQ (dspSampleAt (hostile, 3), 0.0f);
    EXPECT_EQ (dspSampleAt (hostile, 4), 0.0f);
    // The neighbour of the two bad samples keeps its value, so cleaning up does not mute the rest
    // of the block or let the infinity spread.
    EXPECT_FLOAT_EQ (dspSampleAt (hostile, 5), 0.5f);
}

TEST (DspModuleInstance, BypassCrossfadesForOneBlockThenSkipsTheModule)
{
    CoreDspLibrary lib;
    auto gainer = lib.create ("smoothed_gainer");
    gainer->prepareToPlay (44100.0, 64);
    gainer->setParameter (2, 0.0f); // FastMode off
    gainer->setParameter (0, 0.0f); // gain 0 ...
    // Without smoothing time the gain is 0 from the first sample, which leaves the bypass
    // crossfade as the only ramp in the block.
    gainer->setParameter (3, 0.0f); // ... reached at once

    const juce::var stereo (juce::Array<juce::var> { makeDspBuffer (64, 1.0f), makeDspBuffer (64, 1.0f) });
    gainer->setBypassed (true);
    EXPECT_TRUE (gainer->isBypassed());
    gainer->processBlock (stereo);

    // Processed (silence) to dry (1) across the block.
    const auto& left = (*stereo.getArray())[0];
    EXPECT_NEAR (dspSampleAt (left, 0), 0.0f, 1.0e-6f);
    // The tolerance admits a ramp that stops one step short: 63 / 64 = 0.984 is within 0.02 of 1.
    EXPECT_NEAR (dspSampleAt (left, 63), 1.0f, 0.02f);
    EXPECT_LT (dspSampleAt (left, 20), dspSampleAt (left, 40));

    auto next = makeDspBuffer (64, 1.0f);
    gainer->processBlock (next);
    // The gain is still 0, so a processed block would be silent. An exact 1 shows that the samples
    // were not touched.
    EXPECT_EQ (dspSampleAt (next, 10), 1.0f) << "a bypassed module is not processed";

    gainer->setBypassed (false);
    auto mono = makeDspBuffer (64, 1.0f);
    // The same kind of single buffer passed while the module was fully bypassed; the first block
    // after leaving bypass refuses it because it is not an array of channels.
    EXPECT_EQ (thrownBy ([&] { gainer->processBlock (mono); }), "Array wasn't initialized correctly");
}

TEST (DspModuleInstance, ThreeBuffersReachTheModuleAsThreeChannelsAndStayUntouched)
{
    CoreDspLibrary lib;

    for (const char* name : { "biquad", "noise", "stereo", "delay" })
    {
        auto m = lib.create (name);
        m->prepareToPlay (44100.0, 128);
        m->setParameter (0, 500.0f);
        // Each channel has its own value, so a swapped or overwritten channel would show in the
        // checks below.
        const juce::var three (juce::Array<juce::var> { makeDspBuffer (128, 0.25f), makeDspBuffer (128, 0.5f), makeDspBuffer (128, -0.5f) });
        m->processBlock (three);

        EXPECT_EQ (dspSampleAt ((*three.getArray())[0], 77), 0.25f) << name;
        EXPECT_EQ (dspSampleAt ((*three.getArray())[2], 77), -0.5f) << name;
    }
}

TEST (DspModuleInstance, ProcessingAllocatesNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();

    CoreDspLibrary lib;
    auto m = lib.create ("stereo");
    m->prepareToPlay (44100.0, 256);
    // Instance, preparation and buffers all come before the guard, because creating them
    // allocates. Only the four processBlock calls are counted.
    const juce::var stereo (juce::Array<juce::var> { makeDspBuffer (256, 0.1f), makeDspBuffer (256, -0.1f) });
    m->setBypassed (false);

    AllocationGuard guard;

    for (int i = 0; i < 4; ++i)
        m->processBlock (stereo);

    EXPECT_EQ (guard.getNumAllocations(), 0);
}

TEST (DspModuleInstance, ScriptsReachTheLibraryThroughItsMethods)
{
    juce::var loader (new DspFactory::LibraryLoader());
    auto call = [] (const juce::var& object, const char* method, juce::Array<juce::var> args = {}) {
        // Goes through the method table by name, as a script call does. The arguments are passed
        // as a raw pointer, so the array has to live until the call returns.
        return object.getDynamicObject()->invokeMethod (method, juce::var::NativeFunctionArgs (object, args.getRawDataPointer(), args.size()));
    };

    const auto core = call (loader, "load", { "core" });
    EXPECT_EQ (call (core, "getModuleList")[13].toString(), "biquad");
    EXPECT_EQ (call (core, "getErrorCode"), juce::var (0));
    EXPECT_TRUE (call (loader, "list").toString().startsWith ("Available static libraries: \ncore\n"));
    // The error has to travel through invokeMethod unchanged, with the same text as a direct C++
    // call.
    EXPECT_EQ (thrownBy ([&] { call (core, "createModule", { "Biquad" }); }), "The module Biquad wasn't found in the Library.");

    auto module = call (core, "createModule", { "ms_encoder" });
    auto* instance = dynamic_cast<DspInstance*> (module.getObject());
    ASSERT_NE (instance, nullptr);
    EXPECT_EQ (instance->getObjectName().toString(), "DspModule");
    EXPECT_EQ (instance->getConstantIndex ("Width"), 0);
}

TEST (DspModuleInstance, ParameterChangesFromAnotherThreadMeetWholeBlocks)
{
    CoreDspLibrary lib;

    for (const char* name : { "fft", "biquad", "stereo" })
    {
        auto m = lib.create (name);
        m->prepareToPlay (44100.0, 256);
        std::atomic<bool> done { false };

        // The lambda uses the instance and the flag by reference, so the join below has to come
        // before either goes out of scope.
        std::thread control ([&] {
            for (int i = 0; ! done.load(); ++i)
            {
                // The modulo keeps the index inside the module's own parameter table, and the
                // values cycle through 0 to 6.
                m->setParameter (i % m->getNumParameters(), (float) (i % 7));
                m->setBypassed (i % 5 == 0);
            }
        });

        for (int block = 0; block < 300; ++block)
        {
            // Two buffers in every block, because the bypass switch can start a crossfade at any
            // time and a single buffer may be refused there.
            const juce::var stereo (juce::Array<juce::var> { makeDspBuffer (256, 0.1f), makeDspBuffer (256, -0.1f) });

            // The FFT refuses a block when its channel count was just changed: a text, not a crash.
            const auto error = thrownBy ([&] { m->processBlock (stereo); });
            // Not a fatal assertion: returning here would destroy the running thread's object
            // unjoined, which terminates the process.
            EXPECT_TRUE (error.isEmpty() || error == "config mismatch for FFT") << name << ": " << error;
        }

        done = true;
        control.join();
    }
}
