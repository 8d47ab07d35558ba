/*
 * Sorts a sound generator's effects into kind lists and runs the voice and master passes over
 * them. The handler files each effect twice, by kind and in allEffects; index lookups walk the
 * kind lists while the count comes from allEffects, so both must hold the same effects. The tail
 * is a cycle: killMasterEffects ramps the master effects down and loads tailCounter,
 * renderMasterEffects counts it down, and resetMasterEffects brings the effects back when it runs
 * out. prepareToPlay has to run first, because it sets the tail length and sizes the crossfade
 * buffer.
 */
#include "core/effects/EffectProcessorChain.h"

#include "core/controller/CompilableScript.h"
#include "core/factories/EffectProcessorChainFactoryType.h"
#include "core/synths/ModulatorSynth.h"
#include "core/threading/ThreadAssert.h"

#include <optional>

namespace tovel
{

namespace
{
const juce::Identifier effectChainTypeId ("EffectChain");

// The loop takes the internal chains to be the first children, at indices 0 to
// getNumInternalChains() - 1; a child of another type fails the cast and is skipped.
void colourInternalChains (EffectProcessor& fx)
{
    const auto colour = fx.getColour();

    for (int i = 0; i < fx.getNumInternalChains(); ++i)
        if (auto* chain = dynamic_cast<ModulatorChain*> (fx.getChildProcessor (i)))
            chain->setColour (colour);
}

// A null sibling, one of another kind or one not in the list gives index -1, and
// juce::Array::insert appends for a negative index. With a list of A, B and sibling B the index is
// 1 and the result is A, p, B.
template <typename T>
void insertBefore (juce::Array<T*>& list, T* p, Processor* sibling)
{
    const int index = sibling != nullptr ? list.indexOf (dynamic_cast<T*> (sibling)) : -1;
    list.insert (index, p);
}
} // namespace

//==============================================================================
EffectProcessorChain::EffectChainHandler::EffectChainHandler (EffectProcessorChain* c) : chain (c) {}

EffectProcessorChain::EffectChainHandler::~EffectChainHandler() = default;

// Preparing the effect comes before the lock and compiling a script after it, so the locked part
// stays short. A rejected processor is deleted here, so its pointer is dead once the call returns.
void EffectProcessorChain::EffectChainHandler::add (Processor* newProcessor, Processor* sibling)
{
    // Structural changes never run on an audio thread: they are deferred to a quiet engine.
    VELMORA_ASSERT_THREAD (newProcessor != nullptr ? newProcessor->getMainController() : nullptr, NonAudio);
    auto* fx = dynamic_cast<EffectProcessor*> (newProcessor);

    if (fx == nullptr)
    {
        // Only effects live here; the chain owns what it is given, so it must not leak.
        jassertfalse;
        delete newProcessor;
        return;
    }

    auto* voiceFx = dynamic_cast<VoiceEffectProcessor*> (fx);
    auto* monoFx = dynamic_cast<MonophonicEffectProcessor*> (fx);
    auto* masterFx = dynamic_cast<MasterEffectProcessor*> (fx);

    if (voiceFx == nullptr && monoFx == nullptr && masterFx == nullptr)
    {
        jassertfalse; // an effect of no known kind cannot be rendered
        delete newProcessor;
        return;
    }

    colourInternalChains (*fx);

    if (auto* factory = chain->getFactoryType())
        fx->passConstrainerToInternalChains (factory->getConstrainer());

    // An unprepared chain has no rate to pass on; its own prepareToPlay later reaches this effect
    // through allEffects.
    if (chain->getSampleRate() > 0.0)
        fx->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());

    fx->setParentProcessor (chain);

    // Null when the parent is another type of processor; a master effect then gets no event
    // buffer.
    auto* ownerSynth = dynamic_cast<ModulatorSynth*> (chain->parentProcessor);

    {
        LockHelpers::ScopedStructureLock lock (chain->getMainController(), chain->isLive());

        fx->setLive (chain->isLive());

        if (voiceFx != nullptr)
        {
            insertBefore (chain->voiceEffects, voiceFx, sibling);
            voiceFx->setMonophonicRendering (chain->monophonicRendering);
        }
        else if (monoFx != nullptr)
        {
            insertBefore (chain->monoEffects, monoFx, sibling);
        }
        else
        {
            insertBefore (chain->masterEffects, masterFx, sibling);
            // The pointer stays valid when prepareToPlay grows the buffer, because chainBuffer is
            // a member and only its storage changes.
            masterFx->setChainBuffer (&chain->chainBuffer);
            masterFx->setEventBuffer (ownerSynth != nullptr ? &ownerSynth->getEventBuffer() : nullptr);
        }

        chain->allEffects.add (fx);
    }

    if (auto* routable = dynamic_cast<RoutableProcessor*> (fx))
    {
        if (auto* ownerRoutable = dynamic_cast<RoutableProcessor*> (chain->parentProcessor))
        {
            // The owner's source count sets both sides of the matrix: an owner with 4 channels
            // gives the effect 4 in and 4 out.
            const int numChannels = ownerRoutable->getMatrix().getNumSourceChannels();
            routable->getMatrix().setNumSourceChannels (numChannels);
            routable->getMatrix().setNumDestinationChannels (numChannels);
            routable->getMatrix().setTargetProcessor (chain->parentProcessor);
        }
    }

    if (auto* script = dynamic_cast<CompilableScript*> (fx))
        script->compileScript();

    notifyListeners (EventType::ProcessorAdded, fx);
}

void EffectProcessorChain::EffectChainHandler::remove (Processor* p, bool deleteProcessor)
{
    // Listeners hear of the removal while the effect is still listed and alive, so they can still
    // look it up.
    notifyListeners (EventType::ProcessorRemoved, p);

    {
        LockHelpers::ScopedStructureLock lock (chain->getMainController(), chain->isLive() || (p != nullptr && p->isLive()));

        if (p != nullptr)
            p->setLive (false);

        if (auto* fx = dynamic_cast<EffectProcessor*> (p))
        {
            chain->allEffects.removeAllInstancesOf (fx);

            // The casts run in the same order as in add, so an effect leaves the list it was put
            // into.
            if (auto* voiceFx = dynamic_cast<VoiceEffectProcessor*> (fx))
                chain->voiceEffects.removeFirstMatchingValue (voiceFx);
            else if (auto* monoFx = dynamic_cast<MonophonicEffectProcessor*> (fx))
                chain->monoEffects.removeFirstMatchingValue (monoFx);
            else if (auto* masterFx = dynamic_cast<MasterEffectProcessor*> (fx))
                chain->masterEffects.removeFirstMatchingValue (masterFx);
        }
    }

    // Deletion waits until the lock is released and the lists no longer hold the effect. Without
    // deleteProcessor the object lives on and belongs to the caller.
    if (deleteProcessor)
        delete p;
}

Processor* EffectProcessorChain::EffectChainHandler::getProcessor (int index)
{
    return const_cast<Processor*> (static_cast<const EffectChainHandler*> (this)->getProcessor (index));
}

// Each kind list that is passed over takes its size off the index. With 2 voice, 1 monophonic and
// 3 master effects, index 4 becomes 2, then 1, which is the second master effect; index 6 ends as
// 3 and gives null.
const Processor* EffectProcessorChain::EffectChainHandler::getProcessor (int index) const
{
    if (index < 0)
        return nullptr;

    if (index < chain->voiceEffects.size())
        return chain->voiceEffects.getUnchecked (index);

    index -= chain->voiceEffects.size();

    if (index < chain->monoEffects.size())
        return chain->monoEffects.getUnchecked (index);

    index -= chain->monoEffects.size();

    if (index < chain->masterEffects.size())
        return chain->masterEffects.getUnchecked (index);

    return nullptr;
}

void EffectProcessorChain::EffectChainHandler::moveProcessor (Processor* p, int delta)
{
    auto* masterFx = dynamic_cast<MasterEffectProcessor*> (p);

    if (masterFx == nullptr)
        return; // voice and monophonic effects keep their place

    auto& masters = chain->masterEffects;
    const int index = masters.indexOf (masterFx);

    if (index < 0)
        return;

    const int target = juce::jlimit (0, masters.size(), index + delta);

    if (target == index)
        return;

    // Taken only after the early returns, so a call that changes nothing does not hold up the
    // audio thread.
    LockHelpers::ScopedEngineLock audioLock (chain->getMainController(), LockHelpers::Type::AudioLock);

    if (target < masters.size())
        masters.swap (index, target);

    auto& all = chain->allEffects;
    const int allIndex = all.indexOf (masterFx);
    const int allTarget = juce::jlimit (0, all.size(), allIndex + delta);

    if (allIndex >= 0 && allTarget < all.size())
        all.swap (allIndex, allTarget);
}

int EffectProcessorChain::EffectChainHandler::getNumProcessors() const
{
    return chain->allEffects.size();
}

void EffectProcessorChain::EffectChainHandler::clear()
{
    notifyListeners (EventType::Cleared, nullptr);

    chain->voiceEffects.clearQuick();
    chain->monoEffects.clearQuick();
    chain->masterEffects.clearQuick();
    chain->allEffects.clearQuick();
}

//==============================================================================
EffectProcessorChain::EffectProcessorChain (Processor* parent, const juce::String& id, int numVoices)
    : Processor (parent->getMainController(), id, numVoices),
      parentProcessor (parent)
{
    setFactoryType (new EffectProcessorChainFactoryType (numVoices, parent));
}

EffectProcessorChain::~EffectProcessorChain()
{
    handler.clearAsync (this);

    voiceEffects.clear();
    monoEffects.clear();
    masterEffects.clear();
    allEffects.clear();
}

const juce::Identifier EffectProcessorChain::getTypeId() const
{
    return effectChainTypeId;
}

void EffectProcessorChain::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (newSampleRate, samplesPerBlock);

    for (auto* fx : allEffects)
        fx->prepareToPlay (newSampleRate, samplesPerBlock);

    ProcessorHelpers::increaseBufferIfNeeded (chainBuffer, samplesPerBlock);
    // 48000 Hz gives 5760 samples. The 0.12 seconds outlast the 0.1 second bypass ramp, so the
    // fade is over before the reset.
    tailLength = (int) (newSampleRate * tailSeconds);

    for (auto* m : masterEffects)
        m->setChainBuffer (&chainBuffer);
}

//==============================================================================
void EffectProcessorChain::renderMasterEffects (juce::AudioSampleBuffer& buffer)
{
    // Leaving here also halts the tail count, which moves on only in rendered blocks.
    if (isBypassed())
        return;

    // Tests the soft-bypass state and not the bypass flag: an effect that was just bypassed must
    // keep rendering until its fade has ended, or it would click.
    for (auto* m : masterEffects)
        if (m->getSoftBypassState() != MasterEffectProcessor::SoftBypassBypassed)
            m->renderWholeBuffer (buffer);

    // The counter goes on falling below -1 while idle, so the test below looks for the step from
    // positive to zero or less and fires once per tail. From 5760 with blocks of 512, eleven
    // blocks leave 128; the twelfth gives -384 and resets.
    const auto old = tailCounter.load();
    const auto now = old - buffer.getNumSamples();
    tailCounter.store (now);

    if (old > 0 && now <= 0)
        resetMasterEffects();
}

void EffectProcessorChain::renderVoiceEffects (int voiceIndex, juce::AudioSampleBuffer& voiceBuffer, int startSample, int numSamples)
{
    if (isBypassed())
        return;

    for (auto* v : voiceEffects)
        if (! v->isBypassed())
            v->renderVoice (voiceIndex, voiceBuffer, startSample, numSamples);
}

void EffectProcessorChain::killMasterEffects()
{
    // Another kill during a running tail must not reload the counter, or the reset would be put
    // off each time.
    if (tailCounter.load() >= 1)
        return;

    if (isBypassed())
    {
        tailCounter.store (-1);
        return;
    }

    bool anyTail = false;

    for (auto* m : masterEffects)
        anyTail = anyTail || (! m->isBypassed() && m->hasTail());

    if (! anyTail)
        return;

    LockHelpers::ScopedEngineLock audioLock (getMainController(), LockHelpers::Type::AudioLock);

    for (auto* m : masterEffects)
        if (! m->isBypassed())
            m->setSoftBypass (true, true);

    // Stored while the lock is still held, so the count starts together with the ramps.
    tailCounter.store (tailLength);
}

void EffectProcessorChain::restoreMasterEffectStates()
{
    for (auto* m : masterEffects)
        m->updateSoftBypass();

    tailCounter.store (-1);
}

void EffectProcessorChain::resetMasterEffects()
{
    // Restoring comes first: enabled effects start to ramp back up and bypassed ones jump to
    // bypassed. The loop after it resets effects with a tail whatever their bypass flag says.
    restoreMasterEffectStates();

    for (auto* m : masterEffects)
        if (m->hasTail())
            m->resetEffect();

    tailCounter.store (-1);
}

} // namespace tovel
