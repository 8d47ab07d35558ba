#include "core/processors/Processor.h"

#include "core/controller/ProcessorChangeHandler.h"
#include "core/controller/SampleManager.h"
#include "core/factories/FactoryType.h"
#include "core/modulation/ModulatorChain.h"
#include "core/processors/Chain.h"
#include "core/processors/ParentLinkLock.h"
#include "core/processors/ProcessorIterator.h"
#include "core/synths/ModulatorSynth.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockFreeDispatcher.h"
#include "tools/DeviceTypeInfo.h"
#include "tools/FloatSanitizers.h"

#include <limits>

namespace tovel
{

// A slot swap relinks live effects to their new slots on the scripting thread while the message
// thread climbs the same links (rebuild jobs, editors): each read and write of a link is short,
// and one lock for all links keeps the processor's size as it was.
juce::SpinLock& getParentLinkLock() noexcept
{
    static juce::SpinLock lock;
    return lock;
}

namespace
{
/** The parent link of owner. A thread that holds the audio lock (the audio thread in its block)
    reads it as it is: every relink of a module on air holds the audio lock as well, and the audio
    thread must not wait behind a reader of another thread. */
Processor* readProcessorParentLink (const Processor& owner, const juce::WeakReference<Processor>& link)
{
    auto* mc = owner.getMainController();
    auto* audioLock = mc != nullptr ? mc->getLockForType (LockHelpers::Type::AudioLock) : nullptr;

    if (audioLock != nullptr && audioLock->isHeldByCurrentThread())
        return link.get();

    const juce::SpinLock::ScopedLockType sl (getParentLinkLock());
    return link.get();
}

const juce::Identifier processorType ("Processor");
const juce::Identifier typeProperty ("Type");
const juce::Identifier idProperty ("ID");
const juce::Identifier bypassedProperty ("Bypassed");
const juce::Identifier editorStatesType ("EditorStates");
const juce::Identifier childProcessorsType ("ChildProcessors");

template <typename T>
void addUnique (juce::Array<juce::WeakReference<T>>& list, T* object)
{
    if (object == nullptr)
        return;

    for (const auto& r : list)
        if (r.get() == object)
            return;

    list.add (object);
}

template <typename T>
void removeAll (juce::Array<juce::WeakReference<T>>& list, T* object)
{
    for (int i = list.size(); --i >= 0;)
        if (list.getReference (i).get() == object)
            list.remove (i);

    list.minimiseStorageOverheads();
}
} // namespace

Processor::Processor (MainController* mc, const juce::String& id_, int numVoices_)
    : ControlledObject (mc),
      id (id_),
      idAsIdentifier (id_.isNotEmpty() ? juce::Identifier (id_) : juce::Identifier()),
      numVoices (numVoices_)
{
    // The weak-reference master exists from the start: the toolkit makes it at the first weak
    // reference, and threads deferring work for a new module at once each made one (the
    // references of the one that lost were never cleared); the audio thread would allocate it.
    masterReference.getSharedPointer (this);

    editorStateIdentifiers.add ("Folded");
    editorStateIdentifiers.add ("BodyShown");
    editorStateIdentifiers.add ("Visible");
    editorStateIdentifiers.add ("Solo");

    setEditorState (BodyShown, true);
    setEditorState (Visible, true);
    setEditorState (Solo, false);

    setPooledUpdater (mc->getGlobalUIUpdater());
}

Processor::~Processor()
{
    auto* mc = getMainController();
    removeMacroConnections();

    mc->getProcessorChangeHandler().clearPendingIf (this);
    removeAllChangeListeners();

    // Cleared once only: deferred work may be reading its (null) reference on another thread.
    if (! weakReferencesInvalidated)
        masterReference.clear();
}

void Processor::removeMacroConnections()
{
    if (macroConnectionsRemoved)
        return;

    macroConnectionsRemoved = true;
    auto* mc = getMainController();

    // The macro listeners told below may get a module whose derived parts are gone already: the
    // flag tells them not to ask it for anything.
    pendingDelete = true;

    // A module that goes takes its macro connections with it. (At shut-down the whole tree
    // goes, the macros included.)
    if (auto* root = mc->isShuttingDown() ? nullptr : mc->getMainSynthChain(); root != nullptr && static_cast<Processor*> (root) != this)
    {
        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            if (auto* macro = root->getMacroControlData (i))
                macro->removeAllParametersWithProcessor (this);

        root->sendChangeMessage();
    }
}

void Processor::invalidateWeakReferencesOnceNoJobRuns (const std::function<void()>& thenWhileNoJobRuns)
{
    if (weakReferencesInvalidated && thenWhileNoJobRuns == nullptr)
        return;

    // The macros find their connections through weak references: they go while those still
    // name this module.
    removeMacroConnections();

    const juce::ScopedLock noJobRuns (getMainController()->getSampleManager().getGlobalSampleThreadPool()->getJobLock());

    if (! weakReferencesInvalidated)
        invalidateWeakReferences();

    if (thenWhileNoJobRuns != nullptr)
        thenWhileNoJobRuns();
}

//==============================================================================
float Processor::getDefaultValue (int) const { return 1.0f; }

juce::Range<float> Processor::getAttributeRange (int) const
{
    return { std::numeric_limits<float>::lowest(), std::numeric_limits<float>::max() };
}

float Processor::sanitiseAttribute (int index, double storedValue) const
{
    const auto range = getAttributeRange (index);
    const float fallback = range.clipValue (getDefaultValue (index));
    return FloatSanitizers::limitStoredValue (storedValue, range.getStart(), range.getEnd(), fallback);
}

void Processor::restoreAttribute (const juce::ValueTree& v, const juce::Identifier& property, int index, double fallback)
{
    setAttribute (index, sanitiseAttribute (index, (double) v.getProperty (property, fallback)), juce::dontSendNotification);
}

juce::Identifier Processor::getParameterId (int index) const
{
    if (juce::isPositiveAndBelow (index, parameterNames.size()))
        return parameterNames[index];

    return {};
}

void Processor::setAttribute (int index, float newValue, juce::NotificationType notify)
{
    setInternalAttribute (index, newValue);

    if (notify == juce::sendNotification)
        sendChangeMessage();
}

void Processor::assignId (const juce::String& newId)
{
    id = newId;
    idAsIdentifier = newId.isNotEmpty() ? juce::Identifier (newId) : juce::Identifier();
    sendChangeMessage();
}

void Processor::setBypassed (bool shouldBeBypassed, juce::NotificationType notifyChangeHandler)
{
    bypassed = shouldBeBypassed;
    displayValues = DisplayValues();

    for (int i = 0; i < bypassListeners.size(); ++i)
        if (auto* l = bypassListeners.getReference (i).get())
            l->onBypassChanged (this, shouldBeBypassed);

    if (notifyChangeHandler != juce::dontSendNotification)
        getMainController()->getProcessorChangeHandler().sendProcessorChangeMessage (this, MainController::ProcessorChangeHandler::EventType::ProcessorBypassed, false);
}

void Processor::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    blockSize = samplesPerBlock;
}

//==============================================================================
void Processor::setInputValue (float newValue, juce::NotificationType notify)
{
    inputValue.store (newValue, std::memory_order_relaxed);

    if (notify != juce::dontSendNotification)
        postChange();
}

juce::ValueTree Processor::exportAsValueTree() const
{
    juce::ValueTree v (processorType);

    v.setProperty (typeProperty, getTypeId().toString(), nullptr);
    v.setProperty (idProperty, id, nullptr);
    v.setProperty (bypassedProperty, isBypassed(), nullptr);

    juce::XmlElement editorStateXml (editorStatesType);
    editorStates.copyToXmlAttributes (editorStateXml);
    v.addChild (juce::ValueTree::fromXml (editorStateXml), -1, nullptr);

    juce::ValueTree children (childProcessorsType);

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* child = getChildProcessor (i))
            children.addChild (child->exportAsValueTree(), i, nullptr);

    v.addChild (children, -1, nullptr);
    return v;
}

void Processor::restoreFromValueTree (const juce::ValueTree& v)
{
    setBypassed (v.getProperty (bypassedProperty, false), juce::dontSendNotification);

    auto children = v.getChildWithName (childProcessorsType);

    if (auto* chain = dynamic_cast<Chain*> (this))
        restoreChildren (children, *chain);

    for (int i = 0; i < getNumChildProcessors(); ++i)
    {
        auto* child = getChildProcessor (i);

        if (child == nullptr)
            continue;

        auto childTree = children.getChildWithProperty (idProperty, child->getId());

        if (childTree.isValid())
            child->restoreFromValueTree (childTree);
    }
}

void Processor::restoreChildren (const juce::ValueTree& childProcessors, Chain& chain)
{
    auto* handler = chain.getHandler();

    if (handler == nullptr)
        return;

    const bool wasLive = isLive();
    handler->clearAsync (nullptr);

    if (isLive() != wasLive)
    {
        LockHelpers::ScopedEngineLock iteratorLock (getMainController(), LockHelpers::Type::IteratorLock);
        LockHelpers::ScopedEngineLock audioLock (getMainController(), LockHelpers::Type::AudioLock);
        setLive (wasLive);
    }

    auto* factory = chain.getFactoryType();

    // The leading trees describe the internal chains a container keeps (they are not cleared):
    // the child count includes them, so only the trees beyond it create children. A tree whose
    // module cannot be created is reported and skipped; the rest of the preset still restores.
    int numSkipped = 0;

    for (int i = 0; i < childProcessors.getNumChildren(); ++i)
    {
        auto childTree = childProcessors.getChild (i);

        if (i - numSkipped < getNumChildProcessors() || ! childTree.hasType (processorType))
            continue;

        const auto typeName = childTree[typeProperty].toString();
        const auto childId = childTree[idProperty].toString();
        Processor* p = nullptr;

        // The restore of the children finds each by its id; one it cannot find (a tree without
        // an id) is built as from the menu, with nothing left for a restore.
        if (factory != nullptr && typeName.isNotEmpty())
            p = childProcessors.getChildWithProperty (idProperty, childId).isValid() ? factory->createProcessorToRestore (juce::Identifier (typeName), childId)
                                                                                     : factory->createProcessorByType (juce::Identifier (typeName), childId);

        if (p != nullptr)
        {
            handler->add (p, nullptr);
        }
        else
        {
            ++numSkipped;
            juce::Logger::writeToLog ("The Processor (" + typeName + ") " + childId + "could not be generated. Skipping!");
        }
    }
}

//==============================================================================
void Processor::setParentProcessor (Processor* newParent)
{
    const juce::WeakReference<Processor> link (newParent);

    {
        const juce::SpinLock::ScopedLockType sl (getParentLinkLock());
        parentProcessor = link;
    }

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* child = getChildProcessor (i))
            child->setParentProcessor (this);
}

Processor* Processor::getParentProcessor (bool ownerSynthOnly)
{
    auto* p = readProcessorParentLink (*this, parentProcessor);

    if (! ownerSynthOnly)
        return p;

    while (p != nullptr && dynamic_cast<ModulatorSynth*> (p) == nullptr)
    {
        auto* next = readProcessorParentLink (*p, p->parentProcessor);

        if (next == nullptr)
            return p; // the top of the tree

        p = next;
    }

    return p;
}

const Processor* Processor::getParentProcessor (bool ownerSynthOnly) const
{
    return const_cast<Processor*> (this)->getParentProcessor (ownerSynthOnly);
}

Processor* Processor::findParentProcessor (bool ownerSynthOnly)
{
    auto* root = getMainController()->getMainSynthChainProcessor();

    if (root == this)
        return nullptr;

    if (auto* p = getParentProcessor (ownerSynthOnly))
        return p;

    if (root == nullptr)
        return nullptr;

    ProcessorIterator<Processor> iter (root);

    if (! ownerSynthOnly)
    {
        while (auto* p = iter.getNext())
            for (int i = 0; i < p->getNumChildProcessors(); ++i)
                if (p->getChildProcessor (i) == this)
                    return p;

        return nullptr;
    }

    if (dynamic_cast<ModulatorSynth*> (this) == nullptr)
    {
        Processor* lastSynth = nullptr;

        while (auto* p = iter.getNext())
        {
            if (p == this)
                return lastSynth;

            if (dynamic_cast<ModulatorSynth*> (p) != nullptr)
                lastSynth = p;
        }

        return nullptr;
    }

    while (auto* p = iter.getNext())
    {
        if (auto* chain = dynamic_cast<Chain*> (p))
        {
            if (auto* handler = chain->getHandler())
                for (int i = 0; i < handler->getNumProcessors(); ++i)
                    if (handler->getProcessor (i) == this)
                        return p;
        }
    }

    return nullptr;
}

void Processor::setLive (bool shouldBeLive)
{
    live.store (shouldBeLive);

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* child = getChildProcessor (i))
            child->setLive (shouldBeLive);
}

void Processor::setIsWaitingForDeletion()
{
    pendingDelete = true;

    for (int i = 0; i < getNumChildProcessors(); ++i)
        if (auto* child = getChildProcessor (i))
            child->setIsWaitingForDeletion();
}

//==============================================================================
void Processor::setEditorState (int index, bool value)
{
    if (juce::isPositiveAndBelow (index, editorStateIdentifiers.size()))
        editorStates.set (editorStateIdentifiers[index], value);
}

bool Processor::getEditorState (int index) const
{
    if (juce::isPositiveAndBelow (index, editorStateIdentifiers.size()))
        return editorStates.getWithDefault (editorStateIdentifiers[index], false);

    return false;
}

juce::Identifier Processor::getEditorStateForIndex (int index) const
{
    return editorStateIdentifiers[index];
}

//==============================================================================
void Processor::addDeleteListener (DeleteListener* l) { addUnique (deleteListeners, l); }
void Processor::removeDeleteListener (DeleteListener* l) { removeAll (deleteListeners, l); }
void Processor::addBypassListener (BypassListener* l) { addUnique (bypassListeners, l); }
void Processor::removeBypassListener (BypassListener* l) { removeAll (bypassListeners, l); }

void Processor::notifyBypassListeners()
{
    for (int i = 0; i < bypassListeners.size(); ++i)
        if (auto* l = bypassListeners.getReference (i).get())
            l->onBypassChanged (this, isBypassed());
}

void Processor::passConstrainerToInternalChains (FactoryType::Constrainer* constrainer)
{
    for (int i = 0; i < getNumInternalChains(); ++i)
    {
        auto* chain = dynamic_cast<ModulatorChain*> (getChildProcessor (i));

        if (chain == nullptr)
            continue;

        if (auto* factory = chain->getFactoryType())
            factory->setConstrainer (constrainer, false);

        auto* handler = chain->getHandler();

        for (int j = 0; j < handler->getNumProcessors(); ++j)
            if (auto* m = handler->getProcessor (j))
                m->passConstrainerToInternalChains (constrainer);
    }
}

void Processor::sendDeleteMessage()
{
    for (int i = deleteListeners.size(); --i >= 0;)
        if (auto* l = deleteListeners[i].get())
            l->onProcessorDeleted (this);
}

bool Processor::isRebuildPending() const noexcept
{
    for (auto* p = this; p != nullptr; p = readProcessorParentLink (*p, p->parentProcessor))
        if (p->rebuildPending.load())
            return true;

    return false;
}

void Processor::clearRebuildPending() noexcept
{
    for (auto* p = this; p != nullptr && p->rebuildPending.load(); p = readProcessorParentLink (*p, p->parentProcessor))
        p->rebuildPending.store (false);
}

void Processor::sendRebuildMessage (bool forceUpdate)
{
    // Posted from any thread and cleared by the job on the message thread: the exchange lets only
    // one of two threads that post at once for the same module post the job.
    if (isRebuildPending() || rebuildPending.exchange (true))
        return;

    getMainController()->getLockFreeDispatcher().callOrQueue (this, [forceUpdate] (Dispatchable* d) {
        auto* p = static_cast<Processor*> (d);
        auto* top = p;

        for (auto* a = readProcessorParentLink (*p, p->parentProcessor); a != nullptr && a->rebuildPending.load(); a = readProcessorParentLink (*a, a->parentProcessor))
            top = a;

        // A listener may stop listening while it is told (a panel that rebuilds itself): walk a
        // copy, so that the ones after it are still told, and skip those that left meanwhile.
        const auto listeners = top->deleteListeners;

        for (const auto& ref : listeners)
            if (auto* l = ref.get(); l != nullptr && top->deleteListeners.contains (ref))
                l->onRebuildRequested (forceUpdate);

        p->clearRebuildPending();
        return SafeFunctionCall::OK;
    });
}

//==============================================================================
void ProcessorHelpers::increaseBufferIfNeeded (juce::AudioSampleBuffer& b, int numSamples)
{
    if (numSamples <= 0 || numSamples == b.getNumSamples())
        return;

    if (numSamples > b.getNumSamples() || DeviceTypeInfo::isAUv3())
        b.setSize (b.getNumChannels(), numSamples, true, true, false);
}

bool ProcessorHelpers::isChain (const Processor* p)
{
    return dynamic_cast<const Chain*> (p) != nullptr;
}

Processor* findProcessorWithId (Processor* root, const juce::String& id)
{
    ProcessorIterator<Processor> iter (root);

    while (auto* p = iter.getNext())
        if (p->getId() == id)
            return p;

    return nullptr;
}

} // namespace tovel
