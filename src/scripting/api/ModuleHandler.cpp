/*
 * Adds modules to a chain and takes them out, leaving the change of the chain's list to the
 * controller's async module handler. addModule looks for the id, builds and prepares a new module
 * on the calling thread, then hands it over with a function that inserts it; removeModule hands
 * over a function that takes the module out of its parent chain. addAndConnectToGlobalModulator
 * picks a type, runs addModule and links the result to its source. Lists are read under the
 * iterator lock, and adding or removing on the audio thread throws a juce::String.
 */
#include "scripting/api/ModuleHandler.h"

#include "core/controller/GlobalAsyncModuleHandler.h"
#include "core/controller/MainController.h"
#include "core/modulation/Modulator.h"
#include "core/modulation/TimeVariantModulator.h"
#include "core/modulation/VoiceStartModulator.h"
#include "core/processors/Chain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "core/threading/SuspendHelpers.h"
#include "scripting/api/SuspensionWait.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "tools/RealtimeContext.h"
#include "tv_modules/modulators/GlobalModulator.h"
#include "tv_modules/synths/GlobalModulatorContainer.h"

namespace tovel
{
namespace ApiHelpers
{

ModuleHandler::ModuleHandler (Processor* p, Processor* sp) : parent (p), scriptProcessor (sp) {}

bool ModuleHandler::isOnAudioThread (MainController* mc) noexcept
{
    // mc may be null; then the realtime mark of this thread decides alone.
    return RealtimeContext::isActiveOnThisThread() || (mc != nullptr && mc->getKillStateHandler().identifyCallingThread() == MainController::KillStateHandler::TargetThread::AudioThread);
}

Processor* ModuleHandler::addModule (Chain* chain, const juce::String& type, const juce::String& id, int index)
{
    // A null chain fails the cast as well, so the return below also covers chain->getHandler()
    // further down.
    auto* chainModule = dynamic_cast<Processor*> (chain);

    if (chainModule == nullptr)
        return nullptr;

    auto* mc = chainModule->getMainController();

    if (isOnAudioThread (mc))
        throw juce::String (audioThreadRefusal);

    auto* handler = chain->getHandler();

    {
        // An insertion asked for before may be going in on the loading thread, under this lock.
        LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::IteratorLock);

        for (int i = 0; i < handler->getNumProcessors(); ++i)
            if (auto* existing = handler->getProcessor (i); existing != nullptr && existing->getId() == id)
                return existing;
    }

    // Held until the module is made and handed on: a scripting-thread insertion then meets
    // silent voices.
    SuspendHelpers::ScopedTicket ticket (mc);
    waitUntilVoicesKilled (*mc, dynamic_cast<JavascriptProcessor*> (scriptProcessor.get()));

    auto* factory = chain->getFactoryType();
    Processor* created = nullptr;

    if (factory != nullptr && type.isNotEmpty())
        created = factory->createProcessorByType (juce::Identifier (type), id);

    // Reached with an empty type, a chain without a factory, or a type the factory returns nothing
    // for.
    if (created == nullptr)
        throw juce::String ("Module with type " + type + " could not be generated.");

    // Weak, because the module at index may be deleted before the insertion runs; get() then gives
    // null and the new module goes in without a sibling, as it does for index -1.
    juce::WeakReference<Processor> sibling;

    {
        LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::IteratorLock);
        // With three modules an index of 0 to 2 picks one; -1 and 3 give null.
        sibling = juce::isPositiveAndBelow (index, handler->getNumProcessors()) ? handler->getProcessor (index) : nullptr;
    }

    juce::WeakReference<Processor> target (chainModule);
    const bool wantsSibling = sibling != nullptr;

    // Prepared before it goes live, so the insertion on a quiet engine allocates nothing more.
    if (chainModule->getSampleRate() > 0.0)
        created->prepareToPlay (chainModule->getSampleRate(), chainModule->getLargestBlockSize());

    mc->getGlobalAsyncModuleHandler().addAsync (created, [target, sibling, wantsSibling] (Processor* p) {
        auto* c = dynamic_cast<Chain*> (target.get());

        // The chain went while the insertion waited: nothing else owns the module.
        if (c == nullptr)
        {
            delete p;
            return SafeFunctionCall::OK;
        }

        c->getHandler()->add (p, wantsSibling ? sibling.get() : nullptr);
        return SafeFunctionCall::OK;
    });

    return created;
}

namespace
{
// The parent link alone proves nothing, since an internal chain has a parent too; the module must
// stand in the parent chain's own list.
bool isHeldByItsChain (Processor* module)
{
    auto* chain = dynamic_cast<Chain*> (module->getParentProcessor (false));

    if (chain == nullptr)
        return false;

    // The list changes on the loading thread under this lock.
    LockHelpers::ScopedEngineLock sl (module->getMainController(), LockHelpers::Type::IteratorLock);
    auto* handler = chain->getHandler();

    for (int i = 0; i < handler->getNumProcessors(); ++i)
        if (handler->getProcessor (i) == module)
            return true;

    return false;
}
} // namespace

bool ModuleHandler::removeModule (Processor* module)
{
    if (module == nullptr)
        return true;

    auto* mc = module->getMainController();

    if (isOnAudioThread (mc))
        throw juce::String ("Effects can't be removed from the audio thread!");

    // Only a module of a chain's list: an internal chain (a handle reaches one through
    // getModulatorChain) belongs to its module, which would free it again.
    if (! isHeldByItsChain (module))
        return false;

    // The parent is looked up when the function runs, not here: a module whose parent is no chain
    // by then is left alone.
    mc->getGlobalAsyncModuleHandler().removeAsync (module, [] (Processor* p) {
        if (auto* c = dynamic_cast<Chain*> (p->getParentProcessor (false)))
            c->getHandler()->remove (p, false);

        return SafeFunctionCall::OK;
    });

    return true;
}

Modulator* ModuleHandler::addAndConnectToGlobalModulator (Chain* chain, Modulator* globalModulator, const juce::String& id, bool connectAsStatic)
{
    if (globalModulator == nullptr)
        throw juce::String ("Global Modulator does not exist");

    // Checked before addModule runs, so a source outside a container throws before a module has
    // been made.
    auto* container = dynamic_cast<GlobalModulatorContainer*> (globalModulator->findParentProcessor (true));

    if (container == nullptr)
        throw juce::String ("The modulator you passed in is not a global modulator. You must specify a modulator in a Global Modulator Container");

    juce::String type;

    // connectAsStatic counts for a time-variant source alone; a voice-start source gives the same
    // type either way.
    if (dynamic_cast<VoiceStartModulator*> (globalModulator) != nullptr)
        type = "GlobalVoiceStartModulator";
    else if (dynamic_cast<TimeVariantModulator*> (globalModulator) != nullptr)
        type = connectAsStatic ? "GlobalStaticTimeVariantModulator" : "GlobalTimeVariantModulator";
    else
        throw juce::String ("Not a global modulator");

    auto* created = addModule (chain, type, id, -1);
    // addModule may return a module that already had this id and is of another type; the cast
    // turns that into the error below.
    auto* global = dynamic_cast<GlobalModulator*> (created);

    if (global == nullptr)
        throw juce::String ("Global modulator can't be created");

    // The source is named by two ids: container "Globals" and modulator "LFO" give "Globals:LFO".
    global->connectToGlobalModulator (container->getId() + ":" + globalModulator->getId());

    if (! global->isConnected())
        throw juce::String ("Can't connect to global modulator");

    return dynamic_cast<Modulator*> (created);
}

} // namespace ApiHelpers
} // namespace tovel
