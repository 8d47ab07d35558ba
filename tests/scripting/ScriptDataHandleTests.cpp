// The slot, sample, table and routing handles, the script's own audio files, slider packs and
// tables, and the Engine and Synth calls that hand them out.

#include "ScriptInRootFixture.h"

#include "support/AllocationGuard.h"
#include "support/MessageThread.h"
#include "support/SimulatedAudioThread.h"
#include "support/TemporaryHome.h"
#include "support/TestSynths.h"
#include "support/TimeBounds.h"

#include "core/effects/EffectProcessorChain.h"
#include "core/midi/MidiProcessorChain.h"
#include "core/modulation/ModulatorChain.h"
#include "core/processors/RoutableProcessor.h"
#include "resources/AudioSampleProcessor.h"
#include "resources/PoolCollection.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingApiSynth.h"
#include "scripting/api/ScriptingComplexData.h"
#include "scripting/api/ScriptingSlotHandles.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "tools/RealtimeContext.h"
#include "tv_modules/effects/SlotFX.h"

#include <gtest/gtest.h>

#include <atomic>
#include <limits>
#include <memory>
#include <thread>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace velmora::test;
using namespace tovel;
using namespace tovel::ScriptingObjects;

namespace
{
// Gives null both for a var that holds no object and for one that holds an object of another
// class. The result does not own the handle, so a handle returned as a temporary var is gone after
// the statement unless something else references it.
template <class T>
T* dataHandleAs (const juce::var& v)
{
    return dynamic_cast<T*> (v.getObject());
}

/** Writes a mono WAV file of numSamples samples holding a ramp from 0 up. */
bool dataHandleWriteRamp (const juce::File& f, int numSamples, double sampleRate)
{
    // One channel, its content fully written by the loop below, so no clear is needed.
    juce::AudioBuffer<float> b (1, numSamples);

    // Sample i holds i / numSamples, which lets a test tell from a value where it was read: in the
    // 44100-sample file, sample 100 is about 0.00227 and the last one stays just below 1.
    for (int i = 0; i < numSamples; ++i)
        b.setSample (0, i, (float) i / (float) numSamples);

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::OutputStream> stream (new juce::FileOutputStream (f));
    // At 24 bits one step is about 1.2e-7, so the values read back stay well within the tolerance
    // of 1.0e-6 used in the tests.
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), sampleRate, 1, 24, {}, 0));

    // When no writer could be made, the stream still belongs to its unique_ptr and is deleted
    // here.
    if (writer == nullptr)
        return false;

    // The writer deletes the stream it was given, so the unique_ptr has to let go of it, or it
    // would be deleted twice.
    stream.release();
    // The samples are written first; the writer is then destroyed on return, which completes the
    // WAV header and closes the file.
    return writer->writeFromAudioSampleBuffer (b, 0, numSamples);
}

/** Counts the content and position notifications of an audio file and where they arrive. */
struct DataHandleFileListener : public ScriptAudioFile::Listener
{
    void audioContentChanged() override
    {
        ++numContentChanges;
        // The flag is and-ed with its old value, so a single call on another thread leaves it
        // false for the rest of the test.
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    }

    void playbackMoved (double p) override
    {
        ++numMoves;
        lastPosition = p;
        onMessageThread = onMessageThread && juce::MessageManager::existsAndIsCurrentThread();
    }

    int numContentChanges = 0, numMoves = 0;
    // Starts outside the positions the tests set, so a stored position can be told from no call at
    // all.
    double lastPosition = -1.0;
    bool onMessageThread = true;
};

struct DataHandleChangeCounter : public PooledUIUpdater::Listener
{
    // Counts deliveries, not changes: several changes folded into one broadcast raise it by one.
    void onPooledChange (PooledUIUpdater::Broadcaster*) override { ++count; }
    int count = 0;
};

/** The script in the root's MIDI chain; the root's gain chain holds "Vel"
    (velocity, one table) and "Const" (no tables), its effect chain the slots "SlotA" and "SlotB"
    and the convolution "Conv". A 44100-sample ramp file lies in a temporary folder. */
struct ScriptDataHandles : public ScriptInRootFixture
{
    // The member initialisers have run by the time this body starts, so the folder and both file
    // names exist when the ramps are written. The two files differ in length and rate, which shows
    // which of them a handle has loaded.
    ScriptDataHandles()
    {
        velocity = make (root.getGainChain(), "Velocity", "Vel");
        constant = make (root.getGainChain(), "Constant", "Const");
        slotA = dynamic_cast<SlotFX*> (make (root.getEffectChain(), "SlotFX", "SlotA"));
        slotB = dynamic_cast<SlotFX*> (make (root.getEffectChain(), "SlotFX", "SlotB"));
        convolution = make (root.getEffectChain(), "Convolution", "Conv");

        dataHandleWriteRamp (ramp, 44100, 48000.0);
        dataHandleWriteRamp (shortRamp, 2000, 44100.0);
    }

    // Evaluates an expression in the compiled script and hands back its value. An error thrown by
    // the script becomes a test failure that names the expression, and the caller goes on with an
    // undefined var.
    juce::var eval (const juce::String& expression)
    {
        // Held for the whole evaluation, so that it cannot overlap a script job that takes the
        // same lock on another thread.
        LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);

        try
        {
            return script->getScriptEngine()->evaluate (expression);
        }
        catch (const TovelJavascriptEngine::RootObject::Error& e)
        {
            ADD_FAILURE() << expression << ": " << e.errorMessage;
        }
        catch (const juce::String& s)
        {
            ADD_FAILURE() << expression << ": " << s;
        }

        return {};
    }

    // Calls the updater's timer callback directly, so pending changes and positions are delivered
    // before this returns and a test can count them tick by tick without waiting.
    void tick() { mc.getGlobalUIUpdater()->timerCallback(); }

    Processor *velocity = nullptr, *constant = nullptr, *convolution = nullptr;
    SlotFX *slotA = nullptr, *slotB = nullptr;
    // Has to stay declared before the two files: members are initialised in this order, and both
    // initialisers ask the folder for a child.
    ScopedTemporaryFolder folder { "velmora-script-data" };
    // A random name gives each fixture its own path, so a pool reference made by one test does not
    // match the file of another.
    juce::File ramp = folder.getChildFile (juce::Uuid().toString() + ".wav");
    juce::File shortRamp = folder.getChildFile (juce::Uuid().toString() + ".wav");
};
} // namespace

//==============================================================================
TEST_F (ScriptDataHandles, RoutingMatrixOnAModuleWithAndWithoutAMatrix)
{
    // compile() returns the error text, so an empty string means success.
    ASSERT_EQ (compile ({}), "");
    auto& s = synthInOnInit (false);

    // Without a matrix (or a module): -1 channels, no connection is accepted.
    for (const char* id : { "Vel", "nope" })
    {
        // The getter returns a temporary var; the counted pointer keeps the handle alive beyond
        // this statement.
        juce::ReferenceCountedObjectPtr<ScriptRoutingMatrix> none = dataHandleAs<ScriptRoutingMatrix> (s.getRoutingMatrix (id));
        ASSERT_NE (none, nullptr) << id;
        EXPECT_EQ ((int) none->getConstantValue (none->getConstantIndex ("NumInputs")), -1) << id;
        EXPECT_EQ ((int) none->getConstantValue (none->getConstantIndex ("NumOutputs")), -1) << id;
        EXPECT_FALSE (none->addConnection (0, 0)) << id;
        EXPECT_EQ (none->getSourceGainValue (0), 0.0f) << id;
        EXPECT_EQ (none->getDisplayName(), "Invalid") << id;
        // There is nothing to read back here: the call just has to return without touching a
        // matrix.
        none->clear();
    }

    // Built directly from a module that exists but has no matrix, a different case from the
    // handles above, which came from the getter.
    juce::ReferenceCountedObjectPtr<ScriptRoutingMatrix> onModulator (new ScriptRoutingMatrix (script, velocity));
    EXPECT_FALSE (onModulator->addConnection (0, 0)) << "a module without a matrix";

    auto& matrix = root.getMatrix();
    // Set before the handle is made, because the handle takes its channel counts at creation.
    matrix.setNumSourceChannels (4);
    juce::ReferenceCountedObjectPtr<ScriptRoutingMatrix> h = dataHandleAs<ScriptRoutingMatrix> (s.getRoutingMatrix ("Master Chain"));
    const int numOutputs = (int) h->getConstantValue (h->getConstantIndex ("NumOutputs"));
    EXPECT_EQ ((int) h->getConstantValue (h->getConstantIndex ("NumInputs")), 4);
    EXPECT_EQ (numOutputs, matrix.getNumDestinationChannels());
    EXPECT_EQ (h->getDisplayName(), "Master Chain");

    // The counts were read once.
    matrix.setNumSourceChannels (6);
    // The matrix now has 6 sources while the handle still reports 4.
    EXPECT_EQ ((int) h->getConstantValue (h->getConstantIndex ("NumInputs")), 4);

    // Destinations run from 0 to numOutputs - 1, so this is the first index that is refused.
    EXPECT_FALSE (h->addConnection (0, numOutputs));
    EXPECT_EQ (matrix.getConnectionForSourceChannel (0), 0) << "a refused connection changes nothing";
    EXPECT_TRUE (h->addConnection (2, 1));
    EXPECT_EQ (matrix.getConnectionForSourceChannel (2), 1);
    // Source 2 went to destination 1, yet the removal naming destination 0 returns true and leaves
    // the source unconnected: the source channel decides here.
    EXPECT_TRUE (h->removeConnection (2, 0));
    EXPECT_EQ (matrix.getConnectionForSourceChannel (2), -1);

    // Gives clear() a connection made through the handle to take away.
    h->addConnection (3, 0);
    h->clear();

    // Runs over the matrix's present 6 sources, two more than the handle's own count, so clear()
    // is seen to reach beyond NumInputs.
    for (int i = 0; i < matrix.getNumSourceChannels(); ++i)
        EXPECT_EQ (matrix.getConnectionForSourceChannel (i), -1) << "source " << i;

    // Meter values of the source channels; anything outside reads 0.
    const float levels[] = { 0.25f, 0.5f, 0.75f, 1.0f, 0.1f, 0.2f };
    // One level for each of the 6 sources; source 1 therefore reads 0.5.
    matrix.setGainValues (levels, true);
    EXPECT_EQ (h->getSourceGainValue (1), 0.5f);

    // 6 is the first index after the last source, so the limit follows the matrix and not the
    // count of 4 in the handle.
    for (int outside : { -1, 6, 16, 1000 })
        EXPECT_EQ (h->getSourceGainValue (outside), 0.0f) << outside;

    // A "ChildSynth" handle gives its matrix without a check.
    juce::ReferenceCountedObjectPtr<ScriptingSynth> child = dataHandleAs<ScriptingSynth> (synthInOnInit (true).getChildSynth ("Master Chain"));
    // Kept in a var because the pointer taken from it below is raw and would dangle once the last
    // reference is gone.
    const auto fromChildVar = child->getRoutingMatrix();
    auto* fromChild = dataHandleAs<ScriptRoutingMatrix> (fromChildVar);
    ASSERT_NE (fromChild, nullptr);
    EXPECT_TRUE (fromChild->addConnection (0, 0));
}

// Edits go through the script handle and are checked on the module's own table, so the test shows
// both the clamping and that the handle works on the module's data instead of a copy.
TEST_F (ScriptDataHandles, TableProcessorEditsClampsAndRoundTripsTheModulesTable)
{
    ASSERT_EQ (compile ({}), "");
    auto& s = synthInOnInit (true);
    juce::ReferenceCountedObjectPtr<ScriptingTableProcessor> h = dataHandleAs<ScriptingTableProcessor> (s.getTableProcessor ("Vel"));
    ASSERT_NE (h, nullptr);
    // The module's single table, fetched without the handle.
    auto* table = dynamic_cast<LookupTableProcessor*> (velocity)->getTable (0);

    // The arguments are table, point, x, y and curve. The x of 0.3 is ignored for the first point
    // and the y of 1.7 is cut to 1.
    h->setTablePoint (0, 0, 0.3f, 1.7f, 0.5f);
    // A copy of the points, which is why it is fetched again after each edit.
    auto points = table->getGraphPoints();
    EXPECT_EQ (points[0].x, 0.0f) << "the first point keeps its x";
    EXPECT_EQ (points[0].y, 1.0f);
    EXPECT_EQ (points[0].curve, 0.5f);

    // The graph has two points at this stage, so index 1 is the last: x stays 1, y goes from -2 to
    // 0 and the curve from 3 to 1.
    h->setTablePoint (0, 1, 0.4f, -2.0f, 3.0f);
    points = table->getGraphPoints();
    EXPECT_EQ (points[1].x, 1.0f) << "so does the last";
    EXPECT_EQ (points[1].y, 0.0f);
    EXPECT_EQ (points[1].curve, 1.0f);

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // The curve was 1 before this call, so reading 0 afterwards proves that the call was carried
    // out with a replaced value and not just refused.
    h->setTablePoint (0, 1, nan, nan, nan);
    EXPECT_EQ (table->getGraphPoints()[1].curve, 0.0f) << "a value that is no number counts as 0";

    // No curve is passed, and the new point gets 0.5. It lands between the points at 0 and 1 and
    // so takes index 1, moving the old last point to index 2.
    h->addTablePoint (0, 0.5f, 0.25f);
    points = table->getGraphPoints();
    ASSERT_EQ (points.size(), 3);
    EXPECT_EQ (points[1].x, 0.5f) << "sorted into place";
    EXPECT_EQ (points[1].y, 0.25f);
    EXPECT_EQ (points[1].curve, 0.5f);

    // Index 1 is now a middle point, and the same call that kept x at the edges moves it from 0.5
    // to 0.6.
    h->setTablePoint (0, 1, 0.6f, 0.75f, 0.2f);
    EXPECT_EQ (table->getGraphPoints()[1].x, 0.6f) << "a middle point moves";

    const auto text = h->exportAsBase64 (0);
    EXPECT_NE (text, "");
    // Puts the table back to its default first, so that the matching export below can only come
    // from the restore.
    h->reset (0);
    EXPECT_TRUE (table->isDefaultGraph());
    h->restoreFromBase64 (0, text);
    EXPECT_EQ (h->exportAsBase64 (0), text);
    const auto restored = table->getGraphPoints();

    // Garbage and an index the module lacks change nothing.
    for (const char* garbage : { "garbage", "12.abc", "999999999.AAAA", "3.!!!" })
    {
        h->restoreFromBase64 (0, garbage);
        EXPECT_EQ (h->exportAsBase64 (0), text) << garbage;
    }

    // The module has one table, so 1 is the first index past the end.
    for (int missing : { 1, -1, 100 })
    {
        h->addTablePoint (missing, 0.1f, 0.1f);
        h->setTablePoint (missing, 0, 0.0f, 0.0f, 0.0f);
        h->reset (missing);
        h->restoreFromBase64 (missing, "");
        EXPECT_EQ (h->exportAsBase64 (missing), "") << missing;
    }

    EXPECT_EQ (table->getGraphPoints().size(), restored.size());
    EXPECT_EQ (h->exportAsBase64 (0), text);

    // A modulator handle gives its tables; one without tables gives undefined, none a handle
    // without module that does nothing.
    juce::ReferenceCountedObjectPtr<ScriptingModulator> vel = dataHandleAs<ScriptingModulator> (s.getModulator ("Vel"));
    // The temporary var lives until the end of the full statement, so the call chained onto the
    // raw pointer still finds its handle.
    EXPECT_EQ (dataHandleAs<ScriptingTableProcessor> (vel->asTableProcessor())->getModule(), velocity);
    EXPECT_TRUE (dataHandleAs<ScriptingModulator> (s.getModulator ("Const"))->asTableProcessor().isUndefined());
    juce::ReferenceCountedObjectPtr<ScriptingTableProcessor> none = dataHandleAs<ScriptingTableProcessor> (dataHandleAs<ScriptingModulator> (s.getModulator ("nope"))->asTableProcessor());
    ASSERT_NE (none, nullptr);
    EXPECT_EQ (none->getModule(), nullptr);
    EXPECT_EQ (none->exportAsBase64 (0), "");
    EXPECT_EQ (none->getInstanceName().toString(), "Invalid Processor");

    // Outside onInit the getter finds nothing.
    EXPECT_EQ (dataHandleAs<ScriptingTableProcessor> (synthInOnInit (false).getTableProcessor ("Vel"))->getModule(), nullptr);
}

// Follows two effects through the slots by address: a swap has to move the instances and their
// parents, not build new effects. The steps build on each other, since each starts with what the
// one before left in the slots.
TEST_F (ScriptDataHandles, SlotSwapExchangesTheHostedEffectsAndSetEffectFallsBackToTheEmptyOne)
{
    ASSERT_EQ (compile ({}), "");
    auto& s = synthInOnInit (true);
    juce::ReferenceCountedObjectPtr<ScriptingSlotFX> a = dataHandleAs<ScriptingSlotFX> (s.getSlotFX ("SlotA"));
    juce::ReferenceCountedObjectPtr<ScriptingSlotFX> b = dataHandleAs<ScriptingSlotFX> (s.getSlotFX ("SlotB"));
    ASSERT_NE (a->getModule(), nullptr);

    // setEffect() returns a handle on the effect it loaded; its module must be the one the slot
    // reports as hosted.
    auto* delay = dataHandleAs<ScriptingEffect> (a->setEffect ("Delay"))->getModule();
    auto* chorus = dataHandleAs<ScriptingEffect> (b->setEffect ("Chorus"))->getModule();
    EXPECT_EQ (delay, slotA->getCurrentEffect());
    EXPECT_EQ (chorus, slotB->getCurrentEffect());
    // Weak references turn null when a processor is deleted, so they can tell later whether a swap
    // destroyed an effect.
    juce::WeakReference<Processor> delayAlive (delay), chorusAlive (chorus);

    a->swap (juce::var (a.get()));
    EXPECT_EQ (slotA->getCurrentEffect(), delay) << "a swap with itself changes nothing";

    // A number, the name of a real slot, an undefined value and a plain effect handle on the right
    // module: swap() accepts a slot handle and ignores these.
    for (const juce::var& notASlot : { juce::var (5), juce::var ("SlotB"), juce::var(), s.getEffect ("SlotB") })
    {
        a->swap (notASlot);
        EXPECT_EQ (slotA->getCurrentEffect(), delay);
        EXPECT_EQ (slotB->getCurrentEffect(), chorus);
    }

    a->swap (juce::var (b.get()));
    EXPECT_EQ (slotA->getCurrentEffect(), chorus);
    EXPECT_EQ (slotB->getCurrentEffect(), delay);
    // The parent has to move along with the effect, because code that starts from the effect finds
    // its slot this way.
    EXPECT_EQ (chorus->getParentProcessor (false), slotA);
    EXPECT_EQ (delay->getParentProcessor (false), slotB);
    EXPECT_FALSE (slotA->isEmpty());

    // The slots took each other's type: loading the type a slot now hosts keeps the instance.
    EXPECT_EQ (dataHandleAs<ScriptingEffect> (a->setEffect ("Chorus"))->getModule(), chorus);
    // The condition is never true, so this simply runs the message loop for 50 ms and gives a
    // deletion posted there the time to happen before the check.
    pumpUntil ([] { return false; }, 50);
    EXPECT_NE (delayAlive.get(), nullptr) << "no effect was deleted";
    EXPECT_NE (chorusAlive.get(), nullptr);

    // An unknown type leaves the slot hosting its empty effect, and the handle is on it.
    juce::ReferenceCountedObjectPtr<ScriptingEffect> afterUnknown = dataHandleAs<ScriptingEffect> (a->setEffect ("Nonsense"));
    // The slot hosted the chorus until now, so the failed load has replaced it instead of keeping
    // it.
    EXPECT_TRUE (slotA->isEmpty());
    EXPECT_EQ (afterUnknown->getModule(), slotA->getCurrentEffect());
    EXPECT_EQ (dataHandleAs<ScriptingEffect> (a->getCurrentEffect())->getModule(), slotA->getCurrentEffect());

    // Slot B still hosts the delay from the swap, so there is something to clear.
    b->clear();
    EXPECT_TRUE (slotB->isEmpty());

    // A handle without slot.
    juce::ReferenceCountedObjectPtr<ScriptingSlotFX> missing = dataHandleAs<ScriptingSlotFX> (s.getSlotFX ("Vel"));
    // "Vel" is a module but not a slot, which gives a handle without a module, the same as a
    // missing name would need.
    EXPECT_EQ (missing->getModule(), nullptr);
    EXPECT_EQ (missing->getInstanceName().toString(), "Invalid Effect");
    EXPECT_TRUE (missing->getCurrentEffect().isUndefined());
    EXPECT_EQ (dataHandleAs<ScriptingEffect> (missing->setEffect ("Delay"))->getModule(), nullptr);
    missing->clear();
    // Both directions are tried: the empty handle as the caller and as the argument.
    missing->swap (juce::var (a.get()));
    a->swap (juce::var (missing.get()));
    EXPECT_TRUE (slotA->isEmpty());
}

// Swaps run without pause on a second thread while this one handles the rebuild messages. The rule
// under test is that an effect seen from a rebuild sits in a slot, also in the middle of a swap.
TEST_F (ScriptDataHandles, SlotSwapOnAnotherThreadMeetsTheRebuildsOnTheMessageThread)
{
    ASSERT_EQ (compile ({}), "");
    auto& s = synthInOnInit (true);
    juce::ReferenceCountedObjectPtr<ScriptingSlotFX> a = dataHandleAs<ScriptingSlotFX> (s.getSlotFX ("SlotA"));
    juce::ReferenceCountedObjectPtr<ScriptingSlotFX> b = dataHandleAs<ScriptingSlotFX> (s.getSlotFX ("SlotB"));
    auto* delay = dataHandleAs<ScriptingEffect> (a->setEffect ("Delay"))->getModule();
    auto* chorus = dataHandleAs<ScriptingEffect> (b->setEffect ("Chorus"))->getModule();

    // An editor of each effect rebuilds from the slot its effect now sits in.
    struct Editor : public Processor::DeleteListener
    {
        // The effect keeps a pointer to this listener, so the destructor must take it off again.
        // The editors are locals and go before the fixture's slots and their effects.
        explicit Editor (Processor& p) : fx (p) { fx.addDeleteListener (this); }
        ~Editor() override { fx.removeDeleteListener (this); }
        void onProcessorDeleted (Processor*) override {}
        void onRebuildRequested (bool) override
        {
            // An effect caught between two slots would have no slot as its parent; that is counted
            // here and checked once the threads are joined.
            if (dynamic_cast<SlotFX*> (fx.getParentProcessor (false)) == nullptr)
                ++strayParents;

            ++rebuilds;
        }
        Processor& fx;
        std::atomic<int> rebuilds { 0 };
        int strayParents = 0;
    } delayEditor (*delay), chorusEditor (*chorus);

    // The scripting thread swaps while the message loop runs the rebuilds the swaps post.
    std::atomic<bool> stop { false };
    std::atomic<int> swaps { 0 };
    std::thread scripting ([&] {
        // Ends on an even count. If stop arrives after 37 swaps, one more is made, and after 38
        // the effects are back where they began.
        while (! stop.load() || swaps.load() % 2 != 0)
        {
            a->swap (juce::var (b.get()));
            ++swaps;
        }
    });

    // The result is kept and asserted later: leaving the test here with the thread still joinable
    // would terminate the process.
    const bool rebuilt = pumpUntil ([&] { return delayEditor.rebuilds.load() >= 20 && chorusEditor.rebuilds.load() >= 20; }, 20000);
    stop = true;
    scripting.join();
    ASSERT_TRUE (rebuilt);
    // No new swaps come after the join, so the messages still waiting can be worked off before the
    // counters are read and the editors go away.
    EXPECT_TRUE (pumpUntil ([&] { return ! delay->isRebuildPending() && ! chorus->isRebuildPending(); }));
    EXPECT_EQ (delayEditor.strayParents + chorusEditor.strayParents, 0);

    // An even count of swaps puts each effect back into its own slot.
    EXPECT_EQ (slotA->getCurrentEffect(), delay);
    EXPECT_EQ (slotB->getCurrentEffect(), chorus);
    EXPECT_EQ (delay->getParentProcessor (false), slotA);
    EXPECT_EQ (chorus->getParentProcessor (false), slotB);
}

// Three threads meet here: script jobs swap, a simulated audio thread renders the effect chain,
// and the message loop runs the rebuilds.
TEST_F (ScriptDataHandles, SwapsFromScriptJobsMeetTheAudioBlocksAndTheEditorsRebuilds)
{
    // The script fills the slots itself and keeps both handles as constants, which the jobs below
    // use by name.
    ASSERT_EQ (compile ({ { onInit, "const var a = Synth.getSlotFX(\"SlotA\");\n"
                                    "const var b = Synth.getSlotFX(\"SlotB\");\n"
                                    "a.setEffect(\"Delay\");\n"
                                    "b.setEffect(\"Chorus\");" } }),
               "");
    auto* delay = slotA->getCurrentEffect();
    auto* chorus = slotB->getCurrentEffect();
    ASSERT_NE (delay, chorus);

    // An open editor of each effect rebuilds from the slot it now sits in and reads the effect.
    struct Editor : public Processor::DeleteListener
    {
        explicit Editor (Processor& p) : fx (p) { fx.addDeleteListener (this); }
        ~Editor() override { fx.removeDeleteListener (this); }
        void onProcessorDeleted (Processor*) override {}
        void onRebuildRequested (bool) override
        {
            // Looks from the effect to its parent and back. Both directions must agree during a
            // rebuild, or the swap has been seen half done.
            auto* slot = dynamic_cast<SlotFX*> (fx.getParentProcessor (false));

            if (slot == nullptr || fx.getParentProcessor (true) == nullptr)
                ++strayParents;
            else if (slot->getCurrentEffect() != &fx)
                ++notInItsSlot;

            // Reading the parameters makes the rebuild use the effect itself and not just its
            // place in the chain.
            for (int i = 0; i < fx.getNumAttributes(); ++i)
                fx.getAttribute (i);

            ++rebuilds;
        }
        Processor& fx;
        int rebuilds = 0, strayParents = 0, notInItsSlot = 0;
    } delayEditor (*delay), chorusEditor (*chorus);

    // The engine's blocks render the slots under the audio lock meanwhile.
    juce::AudioSampleBuffer out (2, blockSize);
    SimulatedAudioThread engine (
        mc, [&] {
            // Renders only when the kill state lets the block through; otherwise the block does
            // nothing.
            if (mc.getKillStateHandler().handleKillState())
            {
                // The effects work in place, so without the clear a block would be fed the output
                // of the one before.
                out.clear();
                root.getEffectChain()->renderMasterEffects (out);
            }
        },
        SimulatedAudioThread::locked());

    // Swaps as control callbacks and timers run them: high- and low-priority jobs of the
    // scripting thread, posted while the message loop runs the rebuilds they post.
    constexpr int numSwaps = 200;
    // Atomic because the jobs count on another thread while this one polls.
    std::atomic<int> swapped { 0 }, onTheScriptingThread { 0 };

    for (int i = 0; i < numSwaps; ++i)
    {
        // Alternates the priorities, 100 jobs of each. The order in which they run does not
        // matter, since they all do the same swap.
        const auto type = i % 2 == 0 ? JavascriptThreadPool::Task::HiPriorityCallbackExecution : JavascriptThreadPool::Task::LowPriorityCallbackExecution;
        // The job captures locals by reference, so the test has to wait until all 200 have run
        // before it returns.
        mc.getJavascriptThreadPool().postTask (type, script, [&] (JavascriptProcessor*) {
            // Taken by the job itself around the evaluation, as eval() does on the test's thread.
            const LockHelpers::ScopedEngineLock sl (&mc, LockHelpers::Type::ScriptLock);
            script->getScriptEngine()->evaluate ("a.swap(b)");
            // Adds one when the job is not on the message thread, so the final count must equal
            // the number of swaps.
            onTheScriptingThread += juce::MessageManager::existsAndIsCurrentThread() ? 0 : 1;
            ++swapped;
            return juce::Result::ok();
        });

        // Ten times during the posting the message loop gets a turn of 1 ms, so that rebuilds mix
        // with swaps still to come.
        if (i % 20 == 0)
            pumpUntil ([] { return false; }, 1);
    }

    // Waits for the jobs and for the rebuilds they posted. The bound is 20 seconds, scaled by
    // timeBoundScale.
    ASSERT_TRUE (pumpUntil ([&] { return swapped.load() == numSwaps && ! delay->isRebuildPending() && ! chorus->isRebuildPending(); }, (int) (20000 * timeBoundScale)));
    // Stops the rendering before the slots are inspected from this thread.
    engine.stop();

    EXPECT_EQ (onTheScriptingThread.load(), numSwaps);
    // How many rebuilds run depends on timing, so the test asks just for some.
    EXPECT_GT (delayEditor.rebuilds + chorusEditor.rebuilds, 0);
    EXPECT_EQ (delayEditor.strayParents + chorusEditor.strayParents, 0);

    // An even count of swaps puts each effect back into its own slot.
    EXPECT_EQ (slotA->getCurrentEffect(), delay);
    EXPECT_EQ (slotB->getCurrentEffect(), chorus);
    EXPECT_EQ (delay->getParentProcessor (false), slotA);
    EXPECT_EQ (chorus->getParentProcessor (false), slotB);
}

// Compiles a script per call whose onNoteOn tries to change the slot, and expects the callback to
// end with an error and the slot to stay as it was.
TEST_F (ScriptDataHandles, SetEffectAndClearOnTheAudioThreadEndTheCallback)
{
    // A swap would take the engine's locks and post rebuild messages there.
    for (const char* call : { "slot.setEffect(\"Delay\");", "slot.clear();", "slot.swap(other);" })
    {
        // The handles come from onInit, so the change itself is the one thing left for onNoteOn to
        // do.
        ASSERT_EQ (compile ({ { onInit, "const var slot = Synth.getSlotFX(\"SlotA\"); const var other = Synth.getSlotFX(\"SlotB\");" }, { onNoteOn, call } }), "");
        auto* before = slotA->getCurrentEffect();
        const auto error = noteOn();
        EXPECT_TRUE (error.contains (": Modules can't be changed from the audio thread!")) << call << ": " << error;
        // The address matters as well as the emptiness: a clear that put in a fresh empty effect
        // would still pass the check below.
        EXPECT_EQ (slotA->getCurrentEffect(), before) << call;
        EXPECT_TRUE (slotA->isEmpty()) << call;
    }
}

// Shows that the handle's file and range calls reach the module, how unusual ranges are corrected
// and that a failed load leaves the old file in place.
TEST_F (ScriptDataHandles, AudioSampleProcessorLoadsThroughThePoolAndKeepsEmptyRanges)
{
    ASSERT_EQ (compile ({}), "");
    auto& s = synthInOnInit (false);
    juce::ReferenceCountedObjectPtr<ScriptingAudioSampleProcessor> h = dataHandleAs<ScriptingAudioSampleProcessor> (s.getAudioSampleProcessor ("Conv"));
    ASSERT_NE (h->getModule(), nullptr) << "not onInit only";
    auto* asp = dynamic_cast<AudioSampleProcessor*> (convolution);

    EXPECT_EQ (h->getSampleLength(), 0);
    h->setFile (ramp.getFullPathName());
    EXPECT_EQ (h->getSampleLength(), 44100);
    EXPECT_EQ (asp->getFileReferenceString(), ramp.getFullPathName());
    ASSERT_NE (asp->getPool(), nullptr);
    // Looks the file up by a reference built from the same path; a negative index would mean that
    // the pool does not know it.
    EXPECT_GE (asp->getPool()->indexOf (PoolHelpers::Reference (&mc, ramp.getFullPathName(), FileHandlerBase::AudioFiles)), 0) << "through the pool";

    // The end lies before the start and is raised to it, giving an empty range at 1000. The next
    // call is cut at both sides, from -10 to 0 and from 100000 to 44100.
    h->setSampleRange (1000, 500);
    EXPECT_EQ (asp->getRange(), juce::Range<int> (1000, 1000));
    h->setSampleRange (-10, 100000);
    EXPECT_EQ (asp->getRange(), juce::Range<int> (0, 44100));

    // A reference that names no file keeps the loaded one.
    h->setFile (folder.getChildFile ("missing.wav").getFullPathName());
    h->setFile ("{PROJECT_FOLDER}missing.wav");
    EXPECT_EQ (h->getSampleLength(), 44100);
    EXPECT_EQ (asp->getFileReferenceString(), ramp.getFullPathName());

    h->setFile (shortRamp.getFullPathName());
    // The length follows the new file; the range of 44100 samples set above does not survive the
    // load.
    EXPECT_EQ (h->getSampleLength(), 2000);

    // The shared attribute methods; constants without "ScriptParameters".
    EXPECT_EQ (h->getNumAttributes(), convolution->getNumAttributes());
    juce::Array<juce::Identifier> names;
    h->listConstantNames (names);
    // One constant per attribute and nothing more, so an extra constant would already show in the
    // count.
    EXPECT_EQ (names.size(), convolution->getNumAttributes());
    EXPECT_FALSE (names.contains ("ScriptParameters"));

    juce::ReferenceCountedObjectPtr<ScriptingAudioSampleProcessor> none = dataHandleAs<ScriptingAudioSampleProcessor> (s.getAudioSampleProcessor ("Vel"));
    EXPECT_EQ (none->getModule(), nullptr);
    EXPECT_EQ (none->getSampleLength(), 0);
    // On a handle without a module these two calls must return without doing anything.
    none->setSampleRange (0, 10);
    none->setFile (ramp.getFullPathName());
}

// Removes a modulator and an effect while the audio thread runs a script that uses both in a loop.
// The script must go on without an error, and handles kept on the C++ side must report that their
// module is gone.
TEST_F (ScriptDataHandles, ModulesRemovedWhileOnNoteOnUsesTheirHandlesLeaveNeutralHandles)
{
    ASSERT_EQ (compile ({ { onInit, "const var tp = Synth.getTableProcessor(\"Vel\");\n"
                                    "const var slot = Synth.getSlotFX(\"SlotA\");\n"
                                    "const var asp = Synth.getAudioSampleProcessor(\"Conv\");\n"
                                    "const var rm = Synth.getRoutingMatrix(\"Master Chain\");\n"
                                    "var t = \"\";" },
                          { onNoteOn, "for (i = 0; i < 50; i++) { tp.setTablePoint(0, 0, 0, 0.5, 0.5); t = tp.exportAsBase64(0); slot.getCurrentEffect(); slot.swap(slot); asp.getSampleLength(); rm.getSourceGainValue(0); }" } }),
               "");

    auto& s = synthInOnInit (true);
    const auto vel = s.getModulator ("Vel");
    const auto slotEffect = s.getEffect ("SlotA");
    // The same handle objects the script uses, held here so that they can be asked after the
    // modules have been deleted.
    juce::ReferenceCountedObjectPtr<ScriptingTableProcessor> tp = dataHandleAs<ScriptingTableProcessor> (eval ("tp"));
    juce::ReferenceCountedObjectPtr<ScriptingSlotFX> slot = dataHandleAs<ScriptingSlotFX> (eval ("slot"));
    // Tell when the modules are really deleted, which happens some time after the remove call has
    // returned.
    juce::WeakReference<Processor> velAlive (velocity), slotAlive (slotA);
    root.setLive (true);
    std::atomic<int> callbacks { 0 };

    {
        // A host's engine: the script's onNoteOn runs in every block the kill state lets through.
        SimulatedAudioThread engine (
            mc, [&] {
                // Blocks held back by the kill state do not count, so the number stands for
                // callbacks that really ran.
                if (noteOnBlockIfLetThrough())
                    ++callbacks;
            },
            SimulatedAudioThread::everyMillisecond());

        // The script has to be running before a module is taken away, or the removal would meet no
        // callback.
        ASSERT_TRUE (pumpUntil ([&] { return callbacks.load() > 5; }, 5000));

        // One at a time, as a user removes them: each is gone before the next is asked for.
        EXPECT_TRUE (synthInOnInit (true).removeModulator (vel));
        // The message loop is pumped during the wait, with up to 10 seconds for the deletion.
        ASSERT_TRUE (pumpUntil ([&] { return velAlive.get() == nullptr; }, 10000));
        EXPECT_TRUE (synthInOnInit (true).removeEffect (slotEffect));
        ASSERT_TRUE (pumpUntil ([&] { return slotAlive.get() == nullptr; }, 10000));

        const int seen = callbacks.load();
        EXPECT_TRUE (pumpUntil ([&] { return callbacks.load() > seen + 5; }, 5000)) << "the engine plays on";
    }

    // The last result comes from callbacks that ran after both removals, so it also covers the
    // handles without a module.
    EXPECT_TRUE (script->getLastResult().wasOk()) << script->getLastResult().getErrorMessage();
    EXPECT_EQ (tp->getModule(), nullptr);
    EXPECT_EQ (tp->exportAsBase64 (0), "");
    EXPECT_TRUE (slot->getCurrentEffect().isUndefined());
    root.setLive (false);
}

//==============================================================================
TEST_F (ScriptDataHandles, AudioFileLoadsClearsAndClampsItsRange)
{
    ASSERT_EQ (compile ({}), "");
    ScriptAudioFile::Ptr file (new ScriptAudioFile (script));
    DataHandleFileListener listener;
    // The file keeps a pointer to the listener, which is a local declared later and so destroyed
    // first. It is therefore removed at the end of the test.
    file->addListener (&listener);

    EXPECT_EQ (file->getNumSamples(), 0);
    // Without a file the rate reads 44100. The ramp was written at 48000, so the check after the
    // load can tell the two apart.
    EXPECT_EQ (file->getSampleRate(), 44100.0);
    EXPECT_EQ (file->getContent().size(), 0);

    file->loadFile (ramp.getFullPathName());
    EXPECT_EQ (file->getNumSamples(), 44100);
    EXPECT_EQ (file->getSampleRate(), 48000.0);
    // The notification is not sent from within loadFile(); it needs the message loop to run.
    EXPECT_TRUE (pumpUntil ([&] { return listener.numContentChanges == 1; }));

    // The loaded reference again: no notification.
    file->loadFile (ramp.getFullPathName());
    // Gives an unwanted second notification 50 ms to arrive before the count is checked.
    pumpUntil ([] { return false; }, 50);
    EXPECT_EQ (listener.numContentChanges, 1);

    // A file the pool cannot load keeps the current one.
    file->loadFile (folder.getChildFile ("missing.wav").getFullPathName());
    EXPECT_EQ (file->getNumSamples(), 44100);

    struct RangeCase
    {
        int min, max, expectedStart, expectedLength;
    };

    // Positions count from the start of the file and not from the last range: 300 lies outside the
    // 100 to 200 set before it and is still accepted.
    const RangeCase ranges[] = {
        { -50, 10000000, 0, 44100 }, // clamped to the file
        { 100, 200, 100, 100 },
        { 300, 250, 300, 0 }, // the end is at least the start
    };

    for (const auto& r : ranges)
    {
        file->setRange (r.min, r.max);
        // One buffer is taken and used for the checks on the start and on the referenced samples,
        // so they describe the same state.
        auto b = file->getBuffer();
        EXPECT_EQ (b->rangeStart, r.expectedStart) << r.min << " " << r.max;
        EXPECT_EQ (file->getNumSamples(), r.expectedLength) << r.min << " " << r.max;
        EXPECT_EQ (b->range.getNumSamples(), r.expectedLength);
    }

    // This works right after the reversed range 300 to 250, so that one emptied the range but kept
    // the samples. Equal ends, used further down, leave no content at all.
    file->setRange (100, 200);
    auto content = file->getContent();
    ASSERT_EQ (content.size(), 1);
    // The content is an array with one buffer per channel, and the ramp is mono.
    auto* channel = juce::VariantBuffer::getBuffer (content[0]);
    ASSERT_NE (channel, nullptr);
    EXPECT_EQ (channel->getNumSamples(), 100);
    // Index 0 of the content is the start of the range, so it holds the file's sample 100, about
    // 0.00227.
    EXPECT_NEAR (channel->buffer.getSample (0, 0), 100.0f / 44100.0f, 1.0e-6f);

    // An empty range clears the file, without telling anyone.
    dispatchPendingMessages();
    // Taken after the message queue was emptied, so that a notification from an earlier call is
    // not blamed on the empty range.
    const int before = listener.numContentChanges;
    file->setRange (100, 100);
    EXPECT_EQ (file->getNumSamples(), 0);
    EXPECT_EQ (file->getContent().size(), 0);
    dispatchPendingMessages();
    EXPECT_EQ (listener.numContentChanges, before);

    file->loadFile (ramp.getFullPathName());
    file->loadFile ("");
    EXPECT_EQ (file->getNumSamples(), 0);
    EXPECT_EQ (file->getContent().size(), 0);
    EXPECT_TRUE (file->getBuffer()->isEmpty);
    file->removeListener (&listener);
}

// Content handed to a script refers to the file's samples instead of copying them. The test writes
// through it, makes the file drop those samples and then reads and writes them again.
TEST_F (ScriptDataHandles, AudioFileContentKeepsTheSamplesAliveAndTakesScriptWrites)
{
#if defined(__GLIBC__)
    // The 44100 floats take 176400 bytes, above this limit of 65536, so glibc maps them separately
    // and unmaps them when freed. Setting the value also stops glibc from raising the limit by
    // itself.
    mallopt (M_MMAP_THRESHOLD, 64 * 1024);
#endif

    ASSERT_EQ (compile ({ { onInit, "const var f = Engine.createAndRegisterAudioFile(0); var c = [];" } }), "");
    auto* file = script->getAudioFile (0);
    ASSERT_NE (file, nullptr);
    EXPECT_EQ (eval ("f.getNumSamples()").toString(), "0");

    eval ("f.loadFile(\"" + ramp.getFullPathName() + "\")");
    ASSERT_EQ (file->getNumSamples(), 44100);

    eval ("c = f.getContent()");
    eval ("c[0][10] = 0.5");
    // The ramp had 10 / 44100 at this place, so 0.5 can only come from the script's write.
    EXPECT_EQ (file->getBuffer()->all.getSample (0, 10), 0.5f) << "a write reaches the file's buffer";

    // The samples outlive a reload and a clear while the script holds the buffer. Released,
    // the 44100 samples would go back to the system at once (the fixed allocation threshold
    // above gives blocks this large their own mapping) and the reads below would fault.
    eval ("f.loadFile(\"" + shortRamp.getFullPathName() + "\")");
    eval ("f.setRange(100, 100)");
    EXPECT_EQ (file->getNumSamples(), 0);

    EXPECT_EQ ((double) eval ("c[0][10]"), 0.5);
    // The last sample of the long file, far beyond the 2000 samples loaded since.
    EXPECT_NEAR ((double) eval ("c[0][44099]"), 44099.0 / 44100.0, 1.0e-6);
    // Writing has to work too, although the file no longer uses this memory.
    eval ("c[0][44000] = 0.25");
    EXPECT_EQ ((double) eval ("c[0][44000]"), 0.25);
    // Drops the script's hold on the samples.
    eval ("c = 0");
}

// One thread reloads the pooled file without pause while this one copies it into an audio file
// again and again.
TEST_F (ScriptDataHandles, AudioFileCopiesAPooledFileWhileAnotherThreadReadsItAgain)
{
    // The copy of the pooled buffer and a reload swapping new data in on another thread must
    // not overlap (the sanitizers show a read of a buffer freed or resized under it).
    ASSERT_EQ (compile ({}), "");
    ScriptAudioFile::Ptr file (new ScriptAudioFile (script));
    auto* pool = PoolCollection::getProjectPoolCollection (&mc)->getAudioSampleBufferPool();
    const PoolHelpers::Reference ref (&mc, ramp.getFullPathName(), FileHandlerBase::AudioFiles);
    // Holds the pool entry for the whole test, so the other thread has an existing entry to
    // reload.
    const auto kept = pool->loadFromReference (ref, LoadStrong);
    ASSERT_TRUE (kept.isValid());

    std::atomic<bool> running { true };
    std::thread loader ([&] {
        while (running.load())
            pool->loadFromReference (ref, ReloadWeak);
    });

    // Unloading at the end of each round matters: asking for the reference that is already loaded
    // would not load it again, and there would be no copy to test.
    for (int i = 0; i < 200; ++i)
    {
        file->loadFile (ramp.getFullPathName());
        // An expectation and not an assertion, because the loop must reach the join below even
        // when it fails.
        EXPECT_EQ (file->getNumSamples(), 44100);
        file->loadFile ("");
    }

    running = false;
    loader.join();
}

// Makes the calls on a worker thread and checks that the listener is told later, on the message
// thread.
TEST_F (ScriptDataHandles, AudioFileListenersHearOnlyOnTheMessageThread)
{
    ASSERT_EQ (compile ({}), "");
    ScriptAudioFile::Ptr file (new ScriptAudioFile (script));
    DataHandleFileListener listener;
    file->addListener (&listener);

    // Loaded and updated on another thread, the notifications come on the message thread.
    std::thread worker ([&] {
        file->loadFile (ramp.getFullPathName());
        file->update();
        file->setPlaybackPosition (0.5);
    });
    worker.join();

    // The join does not run the message loop, so a count above 0 here would mean the worker had
    // called the listener itself.
    EXPECT_EQ (listener.numContentChanges, 0);
    // Both the load and the update can notify, so the test asks for one or more.
    EXPECT_TRUE (pumpUntil ([&] { return listener.numContentChanges >= 1; }));

    tick();
    // The position set on the worker is delivered once, whether by this tick or while the loop was
    // pumped.
    EXPECT_EQ (listener.numMoves, 1);
    EXPECT_EQ (listener.lastPosition, 0.5);
    tick();
    EXPECT_EQ (listener.numMoves, 1) << "an unchanged position is not told again";

    // No file, no position timer.
    file->loadFile ("");
    file->setPlaybackPosition (0.75);
    tick();
    EXPECT_EQ (listener.numMoves, 1);
    // Covers the content and the position calls of the whole test, as the flag cannot return to
    // true.
    EXPECT_TRUE (listener.onMessageThread);
    file->removeListener (&listener);
}

// The construction and the destruction of a file are what race with the ticks here, so the maker
// does little else.
TEST_F (ScriptDataHandles, AudioFilesMadeAndDeletedOnAnotherThreadWhileTheUpdaterTicks)
{
    // A module's state makes its audio files on the loading or scripting thread while the
    // message thread ticks the pooled updater: no tick may meet a file half made or half gone.
    ASSERT_EQ (compile ({}), "");
    std::atomic<bool> quit { false };
    std::atomic<int> made { 0 };

    std::thread maker ([&] {
        while (! quit)
        {
            // The pointer is the sole owner shown here, so the file is made and released within
            // one round on this thread.
            ScriptAudioFile::Ptr file (new ScriptAudioFile (script));
            file->setPlaybackPosition ((double) made.load());
            ++made;
        }
    });

    // Ticks from this thread until 2000 files have come and gone, which gives the two threads many
    // chances to meet.
    while (made.load() < 2000)
        tick();

    quit = true;
    maker.join();
}

// Runs a callback that reads a table, a slider pack, a routing matrix and an audio file, and
// counts allocations and lock waits on the audio thread.
TEST_F (ScriptDataHandles, ReadsOnTheAudioThreadAllocateAndWaitForNothing)
{
    VELMORA_REQUIRE_ALLOCATION_GUARD();
    ASSERT_EQ (compile ({ { onInit, "const var td = Engine.createAndRegisterTableData(0);\n"
                                    "const var sp = Engine.createAndRegisterSliderPackData(0);\n"
                                    "const var f = Engine.createAndRegisterAudioFile(0);\n"
                                    "const var rm = Synth.getRoutingMatrix(\"Master Chain\");\n"
                                    "reg v = 0.0;" },
                          { onNoteOn, "v = td.getTableValueNormalised(0.3) + sp.getValue(3) + rm.getSourceGainValue(0) + f.getNumSamples() + f.getSampleRate();\n"
                                      "sp.setValue(2, 0.5);" } }),
               "");
    // Loaded before the measurement, since a load takes memory.
    script->getAudioFile (0)->loadFile (ramp.getFullPathName());

    // No warm-up: the first table read (which records the position for the editors) counts too.
    int64_t allocations = -1, lockWaits = -1;
    // Made outside the measured part, so that its construction is not counted.
    TovelEventBuffer b;

    audio.run ([&] {
        RealtimeContext::Scope rt;
        // Counting begins here, before the first block.
        AllocationGuard guard;

        for (int i = 0; i < 20; ++i)
        {
            // Each block starts with an empty buffer and gets one note, so onNoteOn runs once per
            // block.
            b.clear();
            b.insertSorted (TovelEvent (TovelEvent::Type::NoteOn, 1, 60, 100));
            root.getMidiProcessorChain()->processEventBuffer (b, blockSize);
        }

        // Read while the guard still exists, and copied out so the checks can run after the audio
        // part is over.
        allocations = guard.getNumAllocations();
        lockWaits = guard.getNumLockWaits();
    });

    // An error would end the callback early, and counts of zero would then say nothing about the
    // calls after it.
    EXPECT_TRUE (script->getLastResult().wasOk()) << script->getLastResult().getErrorMessage();
    // Both counts started at -1, so a zero also shows that the measured part was reached.
    EXPECT_EQ (allocations, 0);
    EXPECT_EQ (lockWaits, 0);
    // The write to slider 2 arrived: the value was 1 before.
    EXPECT_EQ (script->getSliderPackData (0)->getValue (2), 0.5f);
    EXPECT_EQ (script->getTableChangeBroadcaster().getLastTable(), script->getTable (0));
}

// Covers the defaults, resizing, indexes outside the pack and a reversed range, on a pack that was
// made directly and is not registered.
TEST_F (ScriptDataHandles, SliderPackDataStartsWithSixteenOnesAndIgnoresIndexesOutside)
{
    ASSERT_EQ (compile ({}), "");
    ScriptSliderPackData::Ptr pack (new ScriptSliderPackData (script));
    EXPECT_EQ (pack->getNumSliders(), 16);
    EXPECT_EQ (pack->getValueText(), "16");

    for (int i = 0; i < 16; ++i)
        EXPECT_EQ (pack->getValue (i), 1.0f) << i;

    pack->setValue (3, 0.25f);
    // Growing keeps the values already set and fills the new sliders with 1.
    pack->setNumSliders (20);
    EXPECT_EQ (pack->getNumSliders(), 20);
    EXPECT_EQ (pack->getValue (3), 0.25f);

    for (int i = 16; i < 20; ++i)
        EXPECT_EQ (pack->getValue (i), 1.0f) << i;

    // 20 is the first index after the last slider. A read outside gives 0, which differs from the
    // default of 1, and a write there does not grow the pack.
    for (int outside : { 99, 20, -1 })
    {
        pack->setValue (outside, 0.5f);
        EXPECT_EQ (pack->getValue (outside), 0.0f) << outside;
    }

    EXPECT_EQ (pack->getNumSliders(), 20);

    // The maximum of 0 lies below the minimum and is raised to it, so both become 1.
    pack->setRange (1.0, 0.0, 0.1);
    auto& data = pack->getSliderPackData();
    EXPECT_EQ (data.getMinimum(), 1.0);
    EXPECT_EQ (data.getMaximum(), 1.0);
    EXPECT_EQ (data.getStepSize(), 0.1);
    // 0.25 is now outside the range of 1 to 1 and is still not clamped.
    EXPECT_EQ (pack->getValue (3), 0.25f) << "the stored values stay";
}

TEST_F (ScriptDataHandles, TableDataReadsTheLookupAndFoldsChangesIntoOneNotification)
{
    ASSERT_EQ (compile ({}), "");
    ScriptTableData::Ptr data (new ScriptTableData (script));
    auto& table = data->getTable();
    EXPECT_EQ (data->getObjectName().toString(), "TableData");
    EXPECT_EQ (data->getDisplayName(), "Table");

    data->reset();
    // Position 1.0 must read exactly this last entry of the lookup, without running past its end.
    const float last = table.getReadPointer()[SampleLookupTable::tableSize - 1];
    EXPECT_EQ (data->getTableValueNormalised (1.0), last);
    // The default graph rises evenly from 0 to 1, so the middle reads about 0.5.
    EXPECT_NEAR (data->getTableValueNormalised (0.5), 0.5f, 0.01f);

    // Sends off the change left by reset() before the counter is attached, or it would be counted
    // with the later ones.
    tick();
    DataHandleChangeCounter counter;
    table.addPooledChangeListener (&counter);

    data->addTablePoint (0.5f, 0.9f);
    data->setTablePoint (1, 0.4f, 0.8f, 0.5f);
    data->getTableValueNormalised (0.3);
    tick();
    EXPECT_EQ (counter.count, 1) << "three changes in one tick";
    // The point added at 0.5 took index 1 and was then moved to 0.4.
    EXPECT_EQ (table.getGraphPoints()[1].x, 0.4f);
    tick();
    EXPECT_EQ (counter.count, 1);

    // The script processor records where its table was read.
    EXPECT_EQ (script->getTableChangeBroadcaster().getLastTable(), &table);
    // 0.3 is the position of the latest read, the one made between the edits and the tick.
    EXPECT_FLOAT_EQ (script->getTableChangeBroadcaster().getLastIndexValue(), 0.3f);
    // The table still holds a pointer to the counter, which is destroyed before the table's owner.
    table.removePooledChangeListener (&counter);
}

// Shows how an index maps to the registered objects: an existing one is reused, the next free one
// is appended, and one further out appends a single entry but returns nothing.
TEST_F (ScriptDataHandles, EngineRegistersDataObjectsByIndex)
{
    ASSERT_EQ (compile ({ { onInit, "const var t3 = Engine.createAndRegisterTableData(3);"
                                    "const var p0 = Engine.createAndRegisterSliderPackData(0);"
                                    "const var p0again = Engine.createAndRegisterSliderPackData(0);"
                                    "const var own = Engine.createSliderPackData();" } }),
               "");

    // Index 3 was asked for while the list was empty. One table was appended at position 0, so
    // there is still none at 3 to return.
    EXPECT_TRUE (eval ("t3 == undefined || t3 == null").operator bool()) << eval ("t3").toString();
    EXPECT_EQ (script->getNumTables(), 1) << "the new table stays, at position 0";
    EXPECT_NE (script->getTable (0), nullptr);
    EXPECT_EQ (script->getNumDataObjects (ComplexDataHolder::DataType::Table), 1);

    EXPECT_TRUE ((bool) eval ("p0 == p0again"));
    EXPECT_EQ (script->getNumSliderPacks(), 1);
    // Compares addresses: the script's handle and the processor use the same pack data.
    EXPECT_EQ (&dataHandleAs<ScriptSliderPackData> (eval ("p0"))->getSliderPackData(), script->getSliderPackData (0));
    EXPECT_EQ (eval ("own.getNumSliders()").toString(), "16");
    EXPECT_EQ (script->getNumSliderPacks(), 1) << "not registered";

    struct RegisterCase
    {
        int index;
        bool expectObject;
        int expectedSize;
    };

    // The table list holds one entry now.
    const RegisterCase cases[] = {
        { 0, true, 1 },   // the existing entry
        { 1, true, 2 },   // just past the end: appended and returned
        { -1, false, 2 }, // not kept
        { 5, false, 3 },  // appended, but not at that index
    };

    // The order of the cases matters, as each starts with the size the one before left: 1, 1, 2, 2
    // and then 3. For index 5 one table is added at position 2, so nothing is found at 5.
    for (const auto& c : cases)
    {
        const bool isObject = script->getOrCreateTableData (c.index) != nullptr;
        EXPECT_EQ (isObject, c.expectObject) << c.index;
        EXPECT_EQ (script->getNumTables(), c.expectedSize) << c.index;
    }

    // The counts go with the module's state.
    juce::ValueTree v ("Processor");
    // Writes the state into a tree of the test's own, where the number of registered objects can
    // be read as properties.
    script->saveScript (v);
    EXPECT_EQ ((int) v.getProperty ("NumTables"), 3);
    EXPECT_EQ ((int) v.getProperty ("NumSliderPacks"), 1);
    // Looking up an index outside the list gives null and adds nothing, unlike
    // getOrCreateTableData().
    EXPECT_EQ (script->getTable (-1), nullptr);
    EXPECT_EQ (script->getSliderPackData (7), nullptr);
}
