/*
 * Drives a debug wrapper, a noise draw action, a node network's parameter list, name fallbacks,
 * deferred MIDI events and a node property straight from C++, with no script source involved. The
 * graph and property tests build a small ValueTree by hand, pass it to the class and compare what
 * the class reports. The deferred event tests share a recording processor that stands in for the
 * script callbacks and picks its outcome from the note number: 61 reports a failure, 62 throws,
 * anything else succeeds. Queued events run on another thread, so what it records is written under
 * a lock and polled through a locked copy.
 */
#include "plexa/DspNetwork.h"
#include "plexa/NodePropertyT.h"
#include "scripting/api/ConstScriptingObject.h"
#include "scripting/api/DrawActions.h"
#include "scripting/api/DynamicDebugableObjectWrapper.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "scripting/processors/JavascriptThreadPool.h"
#include "support/MessageThread.h"
#include "support/TestProcessors.h"

#include <thread>

using namespace velmora::test;
using namespace tovel;

TEST (ScriptDebugger, WrappedObjectListsMethodsAndConstantsInPropertyOrder)
{
    // Methods and plain values are added alternately, so each listing has to filter out the other
    // kind and still keep the order in which the properties were set.
    juce::DynamicObject::Ptr o (new juce::DynamicObject());
    o->setProperty ("first", 1);
    o->setMethod ("doIt", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });
    o->setProperty ("second", "text");
    o->setMethod ("other", [] (const juce::var::NativeFunctionArgs&) { return juce::var(); });

    DynamicDebugableObjectWrapper w (o, "MyClass", "instance");

    juce::Array<juce::Identifier> functions, constants;
    w.listMethodNames (functions);
    w.listConstantNames (constants);

    EXPECT_EQ (functions, juce::Array<juce::Identifier> ({ "doIt", "other" }));
    EXPECT_EQ (constants, juce::Array<juce::Identifier> ({ "first", "second" }));
}

namespace
{
// Performs the action in place: the renderer works on the caller's image, so callers look for the
// result in the object they passed in.
void addNoise (juce::Image& image, float amount)
{
    DrawActions::DataStack stack;
    DrawActions::PostGraphicsRenderer r (stack, image);
    ScriptedPostDrawActions::addNoise (amount).perform (r);
}
} // namespace

TEST (ScriptGraphics, AddNoiseOffsetsRedGreenAndBlueAlikeAndKeepsAlpha)
{
    juce::Image image (juce::Image::ARGB, 16, 16, true);
    image.clear (image.getBounds(), juce::Colour (0x80808080));

    // The zero amount runs on a copy, which leaves the untouched image as the reference for the
    // pixel comparison and as the input for the full-strength run.
    auto copy = image.createCopy();
    addNoise (copy, 0.0f);

    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ (copy.getPixelAt (x, y).getARGB(), image.getPixelAt (x, y).getARGB());

    addNoise (image, 1.0f);

    juce::Image::BitmapData data (image, juce::Image::BitmapData::readOnly);
    std::set<int> offsets;

    for (int y = 0; y < 16; ++y)
    {
        for (int x = 0; x < 16; ++x)
        {
            // Reads the stored pixel directly. getPixelAt would convert back from premultiplied
            // alpha, and its rounding could blur an exact comparison between channels.
            auto* p = reinterpret_cast<const juce::PixelARGB*> (data.getPixelPointer (x, y));
            EXPECT_EQ (p->getAlpha(), 0x80);
            EXPECT_EQ (p->getRed(), p->getGreen());
            EXPECT_EQ (p->getGreen(), p->getBlue());
            offsets.insert ((int) p->getRed() - 0x80);
        }
    }

    // One shift shared by the whole image would leave a single entry in the set; per-pixel noise
    // over 256 pixels has to leave many.
    EXPECT_GT (offsets.size(), 10u) << "the noise varies from pixel to pixel";
    EXPECT_GE (*offsets.begin(), -128);
    EXPECT_LE (*offsets.rbegin(), 128);

    // Bright pixels clamp at 255 instead of wrapping around.
    juce::Image white (juce::Image::ARGB, 8, 8, true);
    white.clear (white.getBounds(), juce::Colours::white);
    addNoise (white, 1.0f);

    // White starts at 255 and the lowest offset is -128, which gives 127. A wrapped value would
    // land far below that: 255 + 10 would become 9.
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            EXPECT_GE (white.getPixelAt (x, y).getRed(), 127);
}

TEST (NodeNetwork, ParameterIdsOfTheRootNode)
{
    using namespace tovel::GraphPropertyIds;

    juce::ValueTree network (Network);
    juce::ValueTree root (Node);
    juce::ValueTree parameters (Parameters);

    // The third parameter has an empty id. It still counts as a parameter and takes index 2, but
    // its identifier is null, the same answer as for an index out of range.
    for (const auto* id : { "Gain", "Freq", "" })
    {
        juce::ValueTree p (Parameter);
        p.setProperty (ID, id, nullptr);
        parameters.addChild (p, -1, nullptr);
    }

    root.addChild (parameters, -1, nullptr);
    network.addChild (root, -1, nullptr);

    plexa::DspNetwork n (network);
    auto& handler = n.getParameterHandler();

    EXPECT_EQ (handler.getNumParameters(), 3);
    EXPECT_EQ (handler.getParameterId (0), juce::Identifier ("Gain"));
    EXPECT_EQ (handler.getParameterId (1), juce::Identifier ("Freq"));
    EXPECT_TRUE (handler.getParameterId (2).isNull()) << "an empty id";
    EXPECT_TRUE (handler.getParameterId (3).isNull());
    EXPECT_TRUE (handler.getParameterId (-1).isNull());

    // With three parameters, 7 and -1 are out of range: these writes must be ignored, and reading
    // such an index gives 0 rather than touching memory outside the list.
    handler.setParameter (1, 0.25f);
    handler.setParameter (7, 1.0f);
    handler.setParameter (-1, 1.0f);
    EXPECT_EQ (handler.getParameter (1), 0.25f);
    EXPECT_EQ (handler.getParameter (3), 0.0f);
    EXPECT_EQ (handler.getParameter (-1), 0.0f);

    // The node answers a bad index with a null pointer, while the handler above answers with a
    // null identifier or 0.
    EXPECT_EQ (n.getRootNode()->getParameter (-1), nullptr);
    EXPECT_EQ (n.getRootNode()->getParameter (0)->getId(), "Gain");
}

namespace
{
// Smallest concrete scripting object. Its object name is fixed and its instance name is optional,
// so both sides of the name fallback can be tried.
struct NamedObject : public ConstScriptingObject
{
    explicit NamedObject (const juce::Identifier& name = {}) : ConstScriptingObject (nullptr, 0) { instanceName = name; }
    juce::Identifier getObjectName() const override { return "Thing"; }
};
} // namespace

TEST (SharedDefaults, InstanceAndObjectNames)
{
    // Without an instance name the object name is returned in its place; a given instance name
    // wins.
    EXPECT_EQ (NamedObject().getInstanceName().toString(), "Thing");
    EXPECT_EQ (NamedObject ("myThing").getInstanceName().toString(), "myThing");

    // Built from literal text instead of the shared id constants, so the lookups below also tie
    // the node code to these exact spellings.
    juce::ValueTree node ("Node");
    juce::ValueTree parameters ("Parameters");
    juce::ValueTree parameter ("Parameter");
    parameter.setProperty ("ID", "Gain", nullptr);
    parameters.addChild (parameter, -1, nullptr);
    node.addChild (parameters, -1, nullptr);

    plexa::NodeBase n (nullptr, node);
    EXPECT_EQ (n.getObjectName().toString(), "Node");
    EXPECT_EQ (n.getInstanceName().toString(), "Node");
    EXPECT_EQ (n.getParameter (0)->getObjectName().toString(), "Parameter");
}

//==============================================================================
namespace
{
struct RecordingScriptProcessor : public JavascriptMidiProcessor
{
    using JavascriptMidiProcessor::JavascriptMidiProcessor;

    // The note is recorded before the throw, so a failing event still shows up in the list. The
    // scoped lock is released on that path too, and lastResult keeps its former value because the
    // assignment is skipped.
    void runScriptCallbacks() override
    {
        auto* e = getCurrentEvent();
        const juce::ScopedLock sl (lock);
        seen.add (e != nullptr ? e->getNoteNumber() : -1);
        eventAddresses.add (e);

        if (e != nullptr && e->getNoteNumber() == 62)
            throw std::runtime_error ("callback failed");

        lastResult = (e != nullptr && e->getNoteNumber() == 61) ? juce::Result::fail ("bad note") : juce::Result::ok();
    }

    // The copy is made while the lock is held, so a test can compare it while the scripting thread
    // goes on adding notes.
    juce::Array<int> getSeen() const
    {
        const juce::ScopedLock sl (lock);
        return seen;
    }

    juce::CriticalSection lock;
    juce::Array<int> seen;
    // Kept for comparing addresses; the events behind them may be gone by the time a test looks,
    // so they must not be dereferenced.
    juce::Array<const TovelEvent*> eventAddresses;
};
} // namespace

TEST (DeferredScriptEvents, JobBodyRunsTheCallbackOnACopyAndRestoresTheCurrentEvent)
{
    TestMainController mc;
    RecordingScriptProcessor jmp (&mc, "Interface");

    TovelEvent e (TovelEvent::Type::NoteOn, 1, 60, 100);
    // Three outcomes in turn: note 60 succeeds, 61 hands its error text back through the returned
    // result, and 62 lets the exception through to the caller. After the first and the last, the
    // current event must be null again.
    EXPECT_TRUE (jmp.executeDeferredEvent (e).wasOk());
    EXPECT_EQ (jmp.getSeen(), juce::Array<int> ({ 60 }));
    EXPECT_NE (jmp.eventAddresses[0], &e) << "the callback sees a copy";
    EXPECT_EQ (jmp.getCurrentEvent(), nullptr);

    TovelEvent bad (TovelEvent::Type::NoteOn, 1, 61, 100);
    EXPECT_EQ (jmp.executeDeferredEvent (bad).getErrorMessage(), "bad note");

    TovelEvent throwing (TovelEvent::Type::NoteOn, 1, 62, 100);
    EXPECT_THROW (jmp.executeDeferredEvent (throwing), std::runtime_error);
    EXPECT_EQ (jmp.getCurrentEvent(), nullptr) << "restored also when the callback throws";
}

TEST (DeferredScriptEvents, QueuedEventsRunOnTheScriptingThreadInOrder)
{
    TestMainController mc;
    RecordingScriptProcessor jmp (&mc, "Interface");
    auto& executioner = jmp.getDeferredExecutioner();

    // Adds the events from a thread that is neither the test's nor the scripting one. Joining it
    // first means all three are queued, in order, before the wait begins. Note 62 throws and comes
    // first, so 64 and 65 show that the queue carries on.
    std::thread other ([&] {
        for (int note : { 62, 64, 65 })
            executioner.addPendingEvent (TovelEvent (TovelEvent::Type::NoteOn, 1, note, 100)); });
    other.join();

    EXPECT_TRUE (pumpUntil ([&] { return jmp.getSeen().size() == 3; }));
    EXPECT_EQ (jmp.getSeen(), juce::Array<int> ({ 62, 64, 65 })) << "a throwing callback does not stop the later ones";
    EXPECT_EQ (executioner.getNumPendingEvents(), 0);
}

//==============================================================================
TEST (NodeProperty, ValueChangesAreStoredAndReported)
{
    juce::ValueTree property ("Property");
    property.setProperty ("Value", 0.5, nullptr);

    // The default of 0 differs from the 0.5 in the tree, so reading 0.5 after initialise shows
    // that the stored value replaces the default.
    plexa::NodePropertyT<float> p ("Smoothing", 0.0f);
    p.initialise (property);
    EXPECT_EQ (p.getValue(), 0.5f);

    juce::Array<juce::var> reported;
    // Attached after initialise, so the initial load is not among the reports counted below.
    p.setAdditionalCallback ([&] (juce::Identifier id, juce::var v) {
        EXPECT_EQ (id, juce::Identifier ("Smoothing"));
        reported.add (v); });

    property.setProperty ("Value", 2.0, nullptr);
    EXPECT_EQ (p.getValue(), 2.0f);
    ASSERT_EQ (reported.size(), 1);
    EXPECT_EQ ((double) reported[0], 2.0);

    // Setting the value from code must add exactly one report, bringing the count from 1 to 2; a
    // second one echoed back from the tree would make it 3.
    p.setValue (3.0f);
    EXPECT_EQ (p.getValue(), 3.0f);
    EXPECT_EQ (reported.size(), 2);
}
