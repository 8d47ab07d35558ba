/*
 * Keeps one hosted effect behind an atomic pointer and forwards rendering, events, voice calls and
 * bypass to it. A load builds the new effect through a temporary factory, adopt prepares it, and
 * exchange publishes it under both engine locks and queues the old one for deferred deletion; a
 * reset takes the same path with an EmptyFX. The pointer, the empty flag and the type index
 * describe one state, so exchange and swap write all three under the locks. The forwarding methods
 * load the pointer once per call and work on that copy, so a null test and the call after it
 * concern the same effect.
 */
#include "SlotFX.h"

#include "core/controller/CompilableScript.h"
#include "core/controller/GlobalAsyncModuleHandler.h"
#include "core/factories/EffectProcessorChainFactoryType.h"
#include "core/threading/LockHelpers.h"
#include "tv_modules/effects/EmptyFX.h"

#include <memory>

namespace tovel
{

namespace
{
/** The voice count of the factory the slot builds its effects with. */
constexpr int slotFactoryVoices = 128;

// Both the constructor's type list and the builds in loadEffect come from here, so they obey the
// same constrainer.
std::unique_ptr<EffectProcessorChainFactoryType> createSlotFactory (Processor* owner)
{
    auto factory = std::make_unique<EffectProcessorChainFactoryType> (slotFactoryVoices, owner);
    factory->setConstrainer (new SlotFX::Constrainer());
    return factory;
}
} // namespace

bool SlotFX::Constrainer::isTypeAllowed (const juce::Identifier& typeName)
{
    // Whatever is not listed is allowed, so a new polyphonic or routing effect has to be added
    // here to be kept out of slots.
    static const juce::Identifier refused[] = { "PolyphonicFilter", "PolyshapeFX", "HarmonicFilter", "HarmonicFilterMono", "StereoFX", "RouteFX", "AudioProcessorWrapper", "SlotFX", "PolyScriptFX" };

    for (const auto& r : refused)
        if (r == typeName)
            return false;

    return true;
}

//==============================================================================
SlotFX::SlotFX (MainController* mc, const juce::String& id)
    : MasterEffectProcessor (mc, id)
{
    completeModulationChainSetup();

    // A type's position in this list is the index that loadEffect looks up and currentTypeIndex
    // stores, so the order must not change while the slot lives.
    for (const auto& entry : createSlotFactory (this)->getAllowedTypes())
        allowedTypes.add (entry.type.toString());

    // The first exchange finds a null pointer and has nothing to delete; from here until the
    // destructor the slot hosts an effect, which swap relies on.
    resetToEmptyEffect();
}

SlotFX::~SlotFX()
{
    // The pointer is cleared before the deletion starts, so a call that comes back from the
    // effect's destructor finds no hosted effect instead of a half destroyed one.
    delete hosted.exchange (nullptr);
}

Processor* SlotFX::getChildProcessor (int)
{
    return getCurrentEffect();
}

const Processor* SlotFX::getChildProcessor (int) const
{
    return getCurrentEffect();
}

//==============================================================================
bool SlotFX::loadEffect (const juce::String& typeId)
{
    // The match is case-sensitive: "simplereverb" does not find "SimpleReverb".
    const int index = allowedTypes.indexOf (typeId, false);

    // This early test only spares a needless build. It runs without the locks, so exchange repeats
    // it where the answer is binding. After a reset the stored index is -1, which no found type
    // equals.
    if (index >= 0 && index == currentTypeIndex.load())
        return true;

    // A refused or unknown type keeps what is loaded: a script's typo must not wipe the
    // user's effect and its settings.
    if (index < 0)
        return false;

    // The unique_ptr owns the new processor until the cast has succeeded, so a result that is no
    // master effect is deleted on the early return.
    std::unique_ptr<Processor> created (createSlotFactory (this)->createProcessorByType (juce::Identifier (typeId), typeId));
    auto* fx = dynamic_cast<MasterEffectProcessor*> (created.get());

    if (fx == nullptr)
        return false;

    // From here the raw pointer carries the ownership: exchange takes it over when it returns
    // true, and the branch below deletes it otherwise.
    created.release();
    adopt (*fx, typeId);

    // Another thread loaded the same type meanwhile: that instance stays, this one goes.
    if (! exchange (fx, true, dynamic_cast<EmptyFX*> (fx) != nullptr, index))
    {
        // This instance was never published, so no other thread can be rendering it and it needs
        // no deferred deletion. The result is still true because the requested type is hosted.
        delete fx;
        return true;
    }

    // Runs after the exchange and outside the locks, and only for an instance that was really
    // hosted.
    if (auto* script = dynamic_cast<CompilableScript*> (fx))
        script->compileScript();

    return true;
}

void SlotFX::resetToEmptyEffect()
{
    auto* fx = new EmptyFX (getMainController(), "Empty");
    adopt (*fx, "Empty");

    // Any allowed type, the one hosted before included, is built anew by the next load.
    exchange (fx, true, true, -1);
}

void SlotFX::adopt (MasterEffectProcessor& fx, const juce::String& typeName)
{
    // Before the slot itself has been prepared there is no rate to pass on; its own prepareToPlay
    // then prepares the hosted effect later.
    if (sampleRate > 0.0 && blockSize > 0)
        fx.prepareToPlay (sampleRate, blockSize);

    fx.setParentProcessor (this);
    fx.assignId (getId() + "_" + typeName);
}

// The new effect must not be null. On true the slot owns it; on false it still belongs to the
// caller. A type index of -1 skips the duplicate check, so a reset always exchanges.
bool SlotFX::exchange (MasterEffectProcessor* newEffect, bool markOldOffAir, bool isEmptyEffect, int typeIndex)
{
    MasterEffectProcessor* old = nullptr;

    {
        // swap takes the two locks in this order as well; taking them the other way round in one
        // place could deadlock.
        const LockHelpers::ScopedEngineLock iteratorLock (getMainController(), LockHelpers::Type::IteratorLock);
        const LockHelpers::ScopedEngineLock audioLock (getMainController(), LockHelpers::Type::AudioLock);

        // The type check and the exchange are one step, so two loads of one type exchange once.
        if (typeIndex >= 0 && currentTypeIndex.load() == typeIndex)
            return false;

        old = hosted.load (std::memory_order_relaxed);

        if (old != nullptr && markOldOffAir)
            old->setLive (false);

        // Live state and buffers are set before the release store below, so a thread that acquires
        // the new pointer also sees them.
        newEffect->setLive (isLive());
        newEffect->setChainBuffer (getChainBuffer());
        newEffect->setEventBuffer (getEventBuffer());

        hosted.store (newEffect, std::memory_order_release);
        empty.store (isEmptyEffect, std::memory_order_release);
        currentTypeIndex.store (typeIndex);
    }

    // Deleting an effect may take long (buffers, chains, listeners): never under the locks.
    if (old != nullptr)
        getMainController()->getGlobalAsyncModuleHandler().removeAsync (old, {});

    return true;
}

void SlotFX::swap (SlotFX& a, SlotFX& b)
{
    if (&a == &b)
        return;

    {
        // Only the locks of a's controller are taken, so both slots must belong to the same
        // MainController.
        const LockHelpers::ScopedEngineLock iteratorLock (a.getMainController(), LockHelpers::Type::IteratorLock);
        const LockHelpers::ScopedEngineLock audioLock (a.getMainController(), LockHelpers::Type::AudioLock);

        // All six values are read before the first store, as each store overwrites what the other
        // slot still has to receive.
        auto* fxA = a.hosted.load (std::memory_order_relaxed);
        auto* fxB = b.hosted.load (std::memory_order_relaxed);
        const bool emptyA = a.empty.load (std::memory_order_relaxed);
        const bool emptyB = b.empty.load (std::memory_order_relaxed);
        const int typeA = a.currentTypeIndex.load();
        const int typeB = b.currentTypeIndex.load();

        // Each store replaces one effect by another: no moment hosts nothing.
        a.hosted.store (fxB, std::memory_order_release);
        b.hosted.store (fxA, std::memory_order_release);
        a.empty.store (emptyB, std::memory_order_release);
        b.empty.store (emptyA, std::memory_order_release);
        a.currentTypeIndex.store (typeB);
        b.currentTypeIndex.store (typeA);

        for (auto* slot : { &a, &b })
        {
            // The pointer is already the exchanged one, so each effect gets the state of its new
            // slot. Its id is not reassigned and keeps the prefix of the slot that adopted it.
            auto* fx = slot->hosted.load (std::memory_order_relaxed);
            fx->setParentProcessor (slot);
            fx->setLive (slot->isLive());
            fx->setChainBuffer (slot->getChainBuffer());
            fx->setEventBuffer (slot->getEventBuffer());
        }
    }

    for (auto* slot : { &a, &b })
    {
        // Sent after the locks are released, so listeners do not run while the audio thread waits.
        slot->getCurrentEffect()->sendRebuildMessage (true);
        slot->sendChangeMessage();
    }
}

//==============================================================================
bool SlotFX::isActive (const MasterEffectProcessor* fx) const noexcept
{
    return fx != nullptr && ! empty.load (std::memory_order_acquire) && ! fx->isBypassed();
}

void SlotFX::renderWholeBuffer (juce::AudioSampleBuffer& buffer)
{
    auto* fx = getCurrentEffect();

    // Tests the soft bypass state where isActive asks isBypassed: in any state other than
    // SoftBypassBypassed the effect still renders.
    if (fx == nullptr || empty.load (std::memory_order_acquire) || fx->getSoftBypassState() == SoftBypassBypassed)
        return;

    fx->renderNextBlock (buffer, 0, buffer.getNumSamples());
    fx->renderWholeBuffer (buffer);
}

void SlotFX::handleEvent (TovelEvent& e)
{
    auto* fx = getCurrentEffect();

    if (isActive (fx))
        fx->handleEvent (e);
}

void SlotFX::startMonophonicVoice()
{
    auto* fx = getCurrentEffect();

    if (isActive (fx))
        fx->startMonophonicVoice();
}

void SlotFX::stopMonophonicVoice()
{
    auto* fx = getCurrentEffect();

    if (isActive (fx))
        fx->stopMonophonicVoice();
}

void SlotFX::resetMonophonicVoice()
{
    auto* fx = getCurrentEffect();

    if (isActive (fx))
        fx->resetMonophonicVoice();
}

// Not gated by isActive, so a bypassed effect is reset too.
void SlotFX::resetEffect()
{
    if (auto* fx = getCurrentEffect())
        fx->resetEffect();
}

void SlotFX::updateSoftBypass()
{
    if (auto* fx = getCurrentEffect())
        fx->updateSoftBypass();
}

void SlotFX::setSoftBypass (bool shouldBeBypassed, bool useRamp)
{
    auto* fx = getCurrentEffect();

    // The cast examines the effect loaded above, whereas the empty flag could already belong to a
    // later exchange.
    if (fx != nullptr && dynamic_cast<EmptyFX*> (fx) == nullptr)
        fx->setSoftBypass (shouldBeBypassed, useRamp);
}

bool SlotFX::hasTail() const
{
    auto* fx = getCurrentEffect();
    return fx != nullptr && fx->hasTail();
}

bool SlotFX::isFadingOut() const noexcept
{
    auto* fx = getCurrentEffect();
    return fx != nullptr && fx->isFadingOut();
}

void SlotFX::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    // Keeps the audio thread from rendering while the slot and its effect are being prepared.
    const LockHelpers::ScopedEngineLock audioLock (getMainController(), LockHelpers::Type::AudioLock);

    MasterEffectProcessor::prepareToPlay (newSampleRate, samplesPerBlock);

    if (auto* fx = getCurrentEffect())
    {
        fx->prepareToPlay (newSampleRate, samplesPerBlock);
        // Passed on after the base class call, so the effect gets the slot's buffers as they stand
        // after preparation.
        fx->setChainBuffer (getChainBuffer());
        fx->setEventBuffer (getEventBuffer());
    }
}

//==============================================================================
juce::ValueTree SlotFX::exportAsValueTree() const
{
    return MasterEffectProcessor::exportAsValueTree();
}

void SlotFX::restoreFromValueTree (const juce::ValueTree& v)
{
    MasterEffectProcessor::restoreFromValueTree (v);

    // A missing "ChildProcessors" node yields an invalid tree here too, so only the slot's own
    // state is restored.
    const auto child = v.getChildWithName ("ChildProcessors").getChild (0);

    if (! child.isValid())
        return;

    // If this type is already hosted, loadEffect succeeds without building, and the state goes
    // into the running instance.
    const auto type = child.getProperty ("Type").toString();

    // The state of another type would restore into the wrong effect.
    if (! loadEffect (type) || getCurrentEffect()->getTypeId().toString() != type)
        return;

    getCurrentEffect()->restoreFromValueTree (child);
}

} // namespace tovel
