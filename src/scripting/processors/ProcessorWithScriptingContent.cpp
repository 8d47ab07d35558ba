/*
 * Carries a control's new value to what the control drives and runs the script callbacks that
 * follow. applyControlValue stores the value, clears radio siblings, tells the host and ends in
 * controlCallback, which prefers a macro to a connected parameter and that to the script. The
 * calling thread decides how the script is reached: the audio thread leaves its values in the
 * components and triggers audioThreadChanges, the message thread posts a job, and other threads
 * run the callback at once. Script runs hold the script lock from reading the engine to the end of
 * the call. The module and the script processor are found by casting this object, and a found
 * pointer is kept.
 */
#include "ProcessorWithScriptingContent.h"

#include "core/controller/MainController.h"
#include "core/diagnostics/DebugLogger.h"
#include "core/modulation/Modulation.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "core/threading/ThreadAssert.h"
#include "scripting/components/ScriptedControlAudioParameter.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/JavascriptThreadPool.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cmath>

namespace tovel
{

namespace
{
using ThreadKind = MainController::KillStateHandler::TargetThread;

// Both run functions set this before they call the script, so onControl and a control's own
// function get the same limit.
constexpr double controlCallbackTimeoutSeconds = 3.0;

// Asks without creating the message manager: creating it here would make the asking thread the
// message thread.
bool isOnMessageThread()
{
    auto* mm = juce::MessageManager::getInstanceWithoutCreating();
    return mm != nullptr && mm->isThisTheMessageThread();
}

// Without a controller the answer is false, and the caller goes on as on any other thread.
bool isOnAudioThread (MainController* mc) noexcept
{
    return mc != nullptr && mc->getKillStateHandler().identifyCallingThread() == ThreadKind::AudioThread;
}

// Made once: an identifier made from text looks it up in the toolkit's pool under a lock, which
// the audio thread's control road must not take.
const juce::Identifier radioGroupId ("radioGroup");
const juce::Identifier isPluginParameterId ("isPluginParameter");

/** Restores the flag on every way out. */
struct ScopedRunning
{
    // The old value is read before the flag is raised. In a nested run the outer guard keeps false
    // and the inner one true, so the end of the inner run leaves the flag true until the outer one
    // ends too.
    explicit ScopedRunning (bool& f) : flag (f), old (f) { flag = true; }
    ~ScopedRunning() { flag = old; }

    bool& flag;
    const bool old;
};
} // namespace

ProcessorWithScriptingContent::ProcessorWithScriptingContent() : content (new ScriptingApi::Content (this)) {}

ProcessorWithScriptingContent::~ProcessorWithScriptingContent()
{
    releaseHostParameters();
    auto* mc = getMainControllerOfModule();

    // The whole object is gone: what is asked from here on gets this part's own answer.
    moduleOfContent.store (nullptr);
    scriptProcessorOfContent.store (nullptr);

    // A script variable may still hold the content: it must not reach back into this module.
    // Queued panel paints read the panels' weak references on the scripting thread under the
    // pool's paint lock, and a panel clears its own as it goes.
    juce::CriticalSection noPool;
    // Without a controller there is no pool, and the local section only gives the lock something
    // to hold. The lock lasts to the end of the body, so it covers clearComponents.
    const juce::ScopedLock paintLock (mc != nullptr ? mc->getJavascriptThreadPool().getDeferredPaintLock() : noPool);
    content->clearComponents();
}

void ProcessorWithScriptingContent::releaseHostParameters()
{
    auto* module = getModule();
    auto* processor = dynamic_cast<juce::AudioProcessor*> (getMainControllerOfModule());

    // A main controller that is no AudioProcessor has no host parameters, so there is nothing to
    // detach.
    if (module == nullptr || processor == nullptr)
        return;

    for (auto* p : processor->getParameters())
        if (auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (p))
            scripted->releaseProcessor (module);
}

JavascriptProcessor* ProcessorWithScriptingContent::getScriptProcessor()
{
    // The acquire pairs with the release store below. Two threads may both miss and both cast, but
    // they store the same pointer, so the order of their stores does not matter.
    if (auto* known = scriptProcessorOfContent.load (std::memory_order_acquire))
        return known;

    // Only a found answer is kept: asked while the whole object is still being built, the cast
    // finds nothing yet.
    auto* found = dynamic_cast<JavascriptProcessor*> (this);

    if (found != nullptr)
        scriptProcessorOfContent.store (found, std::memory_order_release);

    return found;
}

// Finds the module once, as getScriptProcessor does for the script side; a null result is not kept
// and is looked up again at the next call.
Processor* ProcessorWithScriptingContent::getModule()
{
    if (auto* known = moduleOfContent.load (std::memory_order_acquire))
        return known;

    auto* found = dynamic_cast<Processor*> (this);

    if (found != nullptr)
        moduleOfContent.store (found, std::memory_order_release);

    return found;
}

MainController* ProcessorWithScriptingContent::getMainControllerOfModule()
{
    if (auto* p = getModule())
        return p->getMainController();

    return nullptr;
}

float ProcessorWithScriptingContent::getControlValue (int index) const
{
    if (auto* c = content->getComponentByIndex (index))
        return (float) c->getValue();

    return 1.0f;
}

// The value is stored first because later steps read it back: the macro branch of controlCallback
// and the deferred callbacks ask the component, not an argument.
void ProcessorWithScriptingContent::applyControlValue (int index, float newValue)
{
    using ScriptButton = ScriptingApi::Content::ScriptButton;

    auto* target = content->getComponentByIndex (index);

    // A broken host's automation or a hostile preset: no value at all, the control keeps its own.
    if (target == nullptr || ! std::isfinite (newValue))
        return;

    target->setValue ((double) newValue);

    // Only switching on clears the group: a value of 0.5 or less leaves the siblings alone, so a
    // whole group can be off.
    if (newValue > 0.5f && target->isButton())
    {
        const int group = (int) target->getPropertyValue (radioGroupId);

        // Group 0 means no group; without this test one ungrouped button would switch off the
        // other ungrouped ones.
        if (group != 0)
        {
            // Siblings are set directly and not through this method, so no controlCallback runs
            // for them from here. Example: buttons 2, 5 and 7 share group 3 and 5 gets 1.0; 2 and
            // 7 go to 0, and 5 is passed over by its index.
            for (int i = 0; i < content->getNumComponents(); ++i)
            {
                auto* other = dynamic_cast<ScriptButton*> (content->getComponentByIndex (i));

                if (other != nullptr && i != index && (int) other->getPropertyValue (radioGroupId) == group)
                    other->setValue (0);
            }
        }
    }

    auto* mc = getMainControllerOfModule();

    // The cheap tests first: a host's own change (reports suppressed) looks up no property.
    if (mc != nullptr && mc->shouldSendHostNotifications() && target->supportsAutomation() && (bool) target->getPropertyValue (isPluginParameterId))
        sendParameterToHost (target->getName(), newValue);

    controlCallback (target, (double) newValue);
}

void ProcessorWithScriptingContent::sendParameterToHost (const juce::Identifier& name, float value)
{
    auto* processor = dynamic_cast<juce::AudioProcessor*> (getMainControllerOfModule());

    if (processor == nullptr)
        return;

    const bool onAudioThread = isOnAudioThread (getMainControllerOfModule());
    // True once a parameter asks for a later notice. The store below stands left of the ||, so it
    // still runs for a second parameter of the same name when the first has already set this.
    bool waiting = false;

    const auto& parameters = processor->getParameters();

    for (int i = 0; i < parameters.size(); ++i)
    {
        if (auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (parameters[i]); scripted != nullptr && scripted->getControlName() == name)
        {
            // The toolkit's asynchronous updater posts a message: not from the audio thread.
            if (onAudioThread)
                waiting = scripted->storeValueForHost (i, value) || waiting;
            else
                scripted->sendValueToHost (i, value);
        }
    }

    // One trigger is enough for all the values stored above, since the poll goes through the whole
    // parameter list.
    if (waiting)
        audioThreadChanges.triggerAsyncUpdate();
}

// At most one branch handles the change, and a macro or a connected parameter keeps the script
// callback from running. The change message at the end follows in each case, even when the control
// drives nothing.
void ProcessorWithScriptingContent::controlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& value)
{
    if (component == nullptr)
        return;

    auto* mc = getMainControllerOfModule();
    auto* module = getModule();
    auto* jp = getScriptProcessor();
    // The audio thread asks first: the toolkit's message-thread test takes a lock.
    const bool onAudioThread = isOnAudioThread (mc);
    const bool onMessageThread = ! onAudioThread && isOnMessageThread();
    const int macroIndex = component->getMacroIndex();

    if (macroIndex >= 0 && ! component->macroGuard)
    {
        // If setting the macro leads back here for the same component, the raised guard sends that
        // inner call on to the connection or the script instead of setting the macro again.
        const juce::ScopedValueSetter<bool> guard (component->macroGuard, true);

        if (auto* chain = mc != nullptr ? mc->getMainSynthChain() : nullptr)
        {
            // Read from the component, not from the argument, and held to the macro range: 200
            // becomes 127 and -3 becomes 0.
            const auto macroValue = juce::jlimit (0.0f, 127.0f, (float) component->getValue());

            // From the audio thread the chain's listeners hear of it on the pooled road: a posted
            // message (or a call into the host) has no place there.
            if (onAudioThread)
            {
                chain->setMacroControl (macroIndex, macroValue, juce::dontSendNotification);
                chain->postChange();
            }
            else
            {
                chain->setMacroControl (macroIndex, macroValue, juce::sendNotification);
            }
        }
    }
    else if (auto* connected = component->getConnectedProcessor(); connected != nullptr && component->getConnectedParameterIndex() != -1)
    {
        const auto v = (float) value;

        // Negative indexes are not attributes: -1 means no connection and was ruled out above, -2
        // is the intensity and does nothing unless the module is a Modulation, -3 bypasses above
        // 0.5 and -4 bypasses below 0.5. A value of 1 therefore bypasses through -3 and switches
        // on through -4, while exactly 0.5 bypasses through neither.
        switch (component->getConnectedParameterIndex())
        {
            case -2:
                if (auto* m = dynamic_cast<Modulation*> (connected))
                    m->setIntensity (v);
                break;

            case -3: connected->setBypassed (v > 0.5f, juce::sendNotification); break;
            case -4: connected->setBypassed (v < 0.5f, juce::sendNotification); break;
            default:
                connected->setAttribute (component->getConnectedParameterIndex(), v, onAudioThread ? juce::dontSendNotification : juce::sendNotification);

                if (onAudioThread)
                    connected->postChange();

                break;
        }

        // A connected panel does not reach the script branch below, so its repaint is started
        // here, directly only when this already is the scripting thread.
        if (auto* panel = dynamic_cast<ScriptingApi::Content::ScriptPanel*> (component); panel != nullptr && mc != nullptr)
        {
            if (mc->getKillStateHandler().identifyCallingThread() == ThreadKind::ScriptingThread)
            {
                panel->runPaintRoutine (false);
            }
            else
            {
                // The panel may be gone when the job runs, so the job holds a weak reference and
                // paints nothing then.
                auto weakPanel = panel->getWeakReference();

                mc->getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::LowPriorityCallbackExecution, jp, [weakPanel] (JavascriptProcessor*) {
                    if (auto* p = weakPanel.get())
                        p->runPaintRoutine (false);

                    return juce::Result::ok();
                });
            }
        }
    }
    else if (jp != nullptr && mc != nullptr && onAudioThread)
    {
        // The interpreter is the scripting thread's: the value waits there for the callback.
        if (component->deferControlCallback ((double) value))
        {
            // The flag goes up before the trigger. The other way round the poll could run in
            // between, find it false and leave the callback waiting until another change triggers
            // it.
            audioThreadChanges.callbacksWaiting.store (true);
            audioThreadChanges.triggerAsyncUpdate();
        }
    }
    else if (jp != nullptr && mc != nullptr)
    {
        // A counted reference for the posted job: the component stays alive until the callback has
        // run, even if the interface drops it meanwhile.
        juce::ReferenceCountedObjectPtr<ScriptingApi::Content::ScriptComponent> c (component);
        const bool custom = component->hasCustomControlCallback();

        // A control with its own callback is logged in runCustomControlCallback; an entry here too
        // would make two.
        if (! custom)
            mc->getDebugLogger().logParameterChange (module, component->getName().toString(), value);

        const int callbackIndex = getControlCallbackIndex();
        auto* snippet = jp->getSnippet (callbackIndex);
        const bool hasOnControl = snippet != nullptr && snippet->isSnippetActive();

        // Settled before posting, so a control without a callback costs the scripting thread no
        // job. The control's own function wins when onControl is active as well.
        if (custom || hasOnControl)
        {
            if (onMessageThread)
            {
                mc->getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, jp, [c, value, custom] (JavascriptProcessor* p) {
                    // The job fills a result of its own and returns it to the pool, while the
                    // direct calls below write into the processor's last result.
                    auto r = juce::Result::ok();

                    if (auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (p))
                    {
                        if (custom)
                            withContent->runCustomControlCallback (c.get(), value, r);
                        else
                            withContent->runOnControlCallback (c.get(), value, r);
                    }

                    return r;
                });
            }
            else if (custom)
            {
                runCustomControlCallback (component, value, jp->getLastResultForCallbacks());
            }
            else
            {
                runOnControlCallback (component, value, jp->getLastResultForCallbacks());
            }
        }
    }

    // On the message thread this can come before the posted script job has run, so listeners may
    // see the new value before the script has reacted to it.
    if (module != nullptr)
    {
        if (onMessageThread)
            module->sendSynchronousChangeMessage();
        else if (onAudioThread)
            module->postChange();
        else
            module->sendChangeMessage();
    }
}

void ProcessorWithScriptingContent::runDeferredControlCallbacks()
{
    VELMORA_ASSERT_THREAD (getMainControllerOfModule(), NonAudio);

    auto* mc = getMainControllerOfModule();
    auto* jp = getScriptProcessor();

    if (mc == nullptr || jp == nullptr)
        return;

    // Held over the whole loop, so the engine cannot be replaced between two callbacks. The run
    // functions take the same lock again inside it, so it has to stay re-entrant.
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::ScriptLock);

    // Example: the audio thread sets a control to 0.2 and then 0.7 before this runs, and the user
    // then moves it to 0.9; the script gets one call, with 0.9.
    for (int i = 0; i < content->getNumComponents(); ++i)
    {
        auto* c = content->getComponentByIndex (i);
        double value = 0.0;

        if (c == nullptr || ! c->takeDeferredControlCallback (value))
            continue;

        // The control's value now: a change made since (the user's, a preset's) ran its own
        // callback already, and the script must not end with the older value.
        value = (double) c->getValue();

        // A recompile since the change may have taken the callback away.
        if (c->hasCustomControlCallback())
        {
            runCustomControlCallback (c, value, jp->getLastResultForCallbacks());
        }
        else if (auto* snippet = jp->getSnippet (getControlCallbackIndex()); snippet != nullptr && snippet->isSnippetActive())
        {
            // The audio thread's branch in controlCallback writes no log entry, so it is made
            // here.
            mc->getDebugLogger().logParameterChange (dynamic_cast<Processor*> (this), c->getName().toString(), value);
            runOnControlCallback (c, value, jp->getLastResultForCallbacks());
        }
    }

    if (auto* module = dynamic_cast<Processor*> (this))
        module->sendChangeMessage();
}

// Serves two kinds of waiting work. Nothing records which parameters hold a stored value, so each
// scripted one is asked; the callbacks have their own flag.
void ProcessorWithScriptingContent::AudioThreadControlChanges::handleAsyncUpdate()
{
    if (auto* processor = dynamic_cast<juce::AudioProcessor*> (owner.getMainControllerOfModule()))
        for (auto* p : processor->getParameters())
            if (auto* scripted = dynamic_cast<ScriptedControlAudioParameter*> (p))
                scripted->sendStoredValueToHost();

    auto* mc = owner.getMainControllerOfModule();

    // Taken down before the job is posted: a change that arrives later raises it again and gets a
    // job of its own. Clearing it after posting could wipe out such a change.
    if (mc == nullptr || ! callbacksWaiting.exchange (false))
        return;

    mc->getJavascriptThreadPool().postTask (JavascriptThreadPool::Task::HiPriorityCallbackExecution, owner.getScriptProcessor(), [] (JavascriptProcessor* p) {
        if (auto* withContent = dynamic_cast<ProcessorWithScriptingContent*> (p))
            withContent->runDeferredControlCallbacks();

        return juce::Result::ok();
    });
}

void ProcessorWithScriptingContent::runOnControlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& value, juce::Result& result)
{
    VELMORA_ASSERT_THREAD (getMainControllerOfModule(), NonAudio);
    LockHelpers::ScopedEngineLock sl (getMainControllerOfModule(), LockHelpers::Type::ScriptLock);
    // Declared after the lock, so the flag is restored before the lock is released.
    const ScopedRunning running (scriptRunning);
    auto* jp = getScriptProcessor();
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    // Without an engine nothing runs, and the result keeps what the caller passed in.
    if (engine == nullptr)
        return;

    const int index = getControlCallbackIndex();
    engine->setTimeout (controlCallbackTimeoutSeconds);
    // Both argument slots are filled under the same lock as the run; otherwise another thread's
    // control could replace one of them before the callback reads it.
    engine->setCallbackParameter (index, 0, juce::var (component));
    engine->setCallbackParameter (index, 1, value);
    engine->runCallback (index, &result);
}

void ProcessorWithScriptingContent::runCustomControlCallback (ScriptingApi::Content::ScriptComponent* component, const juce::var& value, juce::Result& result)
{
    VELMORA_ASSERT_THREAD (getMainControllerOfModule(), NonAudio);
    // Logged before the engine is looked up, so the entry is made even when there is none to run
    // the function.
    if (auto* mc = getMainControllerOfModule())
        mc->getDebugLogger().logParameterChange (dynamic_cast<Processor*> (this), component->getName().toString(), value);

    // The engine is replaced only under the script lock: it is read under it too.
    LockHelpers::ScopedEngineLock sl (getMainControllerOfModule(), LockHelpers::Type::ScriptLock);
    const ScopedRunning running (scriptRunning);
    auto* jp = getScriptProcessor();
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    if (engine == nullptr)
        return;

    // Callers may pass the processor's last result, which can still hold an earlier failure; it is
    // cleared so that only this call's outcome remains.
    result = juce::Result::ok();
    engine->setTimeout (controlCallbackTimeoutSeconds);

    const juce::var args[2] = { juce::var (component), value };
    engine->executeInlineFunction (component->getCustomControlCallback(), args, 2, &result);
}

int ProcessorWithScriptingContent::getNumScriptParameters() const
{
    if (content == nullptr)
        return 0;

    // Counts the entries below the given node, not the node itself: a panel holding two knobs,
    // next to one button, gives 1 + 2 + 1 = 4. A std::function is used because the lambda has to
    // call itself by name.
    std::function<int (const juce::ValueTree&)> count = [&count] (const juce::ValueTree& v) {
        int n = 0;

        for (const auto& child : v)
            n += 1 + count (child);

        return n;
    };

    return count (content->getContentProperties());
}

juce::Identifier ProcessorWithScriptingContent::getContentParameterIdentifier (int parameterIndex) const
{
    if (auto* c = content->getComponentByIndex (parameterIndex))
        return c->getName();

    // Before the script has run, the stored tree still knows the components by index.
    const auto id = content->getContentProperties().getChild (parameterIndex).getProperty ("id").toString();

    // An index outside the tree gives an invalid child, whose "id" reads as empty text; an
    // Identifier must not be made from that.
    if (id.isNotEmpty())
        return juce::Identifier (id);

    return {};
}

void ProcessorWithScriptingContent::saveContent (juce::ValueTree& v) const
{
    // restoreContent finds this child by its name, so its place among the other children does not
    // matter.
    v.addChild (content->exportAsValueTree(), -1, nullptr);
}

void ProcessorWithScriptingContent::restoreContent (const juce::ValueTree& v)
{
    // A deep copy, because ValueTree handles share their data: without it, later edits to the
    // caller's state would change the values kept for the next compilation.
    restoredContentValues = v.getChildWithName ("Content").createCopy();

    if (content != nullptr)
        content->restoreFromValueTree (restoredContentValues);
}

} // namespace tovel
