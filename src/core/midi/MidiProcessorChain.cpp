#include "core/midi/MidiProcessorChain.h"

#include "core/controller/CompilableScript.h"
#include "core/factories/MidiProcessorFactoryType.h"
#include "core/synths/ModulatorSynth.h"
#include "core/threading/ThreadAssert.h"

#include <optional>

namespace tovel
{

namespace
{
const juce::Identifier midiChainTypeId ("MidiProcessorChain");

} // namespace

//==============================================================================
MidiProcessorChain::MidiProcessorChainHandler::MidiProcessorChainHandler (MidiProcessorChain* c) : chain (c) {}

MidiProcessorChain::MidiProcessorChainHandler::~MidiProcessorChainHandler() = default;

void MidiProcessorChain::MidiProcessorChainHandler::add (Processor* newProcessor, Processor* sibling)
{
    // Structural changes never run on an audio thread: they are deferred to a quiet engine.
    VELMORA_ASSERT_THREAD (newProcessor != nullptr ? newProcessor->getMainController() : nullptr, NonAudio);
    auto* mp = dynamic_cast<MidiProcessor*> (newProcessor);

    if (mp == nullptr)
    {
        // Only MIDI processors live here; the chain owns what it is given, so it must not leak.
        jassertfalse;
        delete newProcessor;
        return;
    }

    auto& list = chain->processors;
    const int siblingIndex = sibling != nullptr ? list.indexOf (dynamic_cast<MidiProcessor*> (sibling)) : -1;

    mp->prepareToPlay (chain->getSampleRate(), chain->getLargestBlockSize());
    mp->setParentProcessor (chain);

    {
        LockHelpers::ScopedStructureLock lock (chain->getMainController(), chain->isLive());

        mp->setLive (chain->isLive());
        list.insert (siblingIndex, mp);

        if (mp->isBufferPreprocessor())
        {
            // Preprocessors fill the buffer the others work on, so they go in front of every
            // processor that is not one (which may reorder those among themselves).
            int n = list.indexOf (mp);

            for (int i = n - 1; i >= 0; --i)
            {
                if (! list.getUnchecked (i)->isBufferPreprocessor())
                {
                    list.swap (i, n);
                    n = i;
                }
            }

            bool known = false;

            for (const auto& p : chain->preprocessors)
                known = known || p.get() == mp;

            if (! known)
                chain->preprocessors.add (mp);
        }
    }

    if (auto* script = dynamic_cast<CompilableScript*> (mp))
        script->compileScript();

    notifyListeners (EventType::ProcessorAdded, mp);
}

void MidiProcessorChain::MidiProcessorChainHandler::remove (Processor* p, bool deleteProcessor)
{
    notifyListeners (EventType::ProcessorRemoved, p);

    {
        LockHelpers::ScopedStructureLock lock (chain->getMainController(), chain->isLive() || (p != nullptr && p->isLive()));

        if (p != nullptr)
            p->setLive (false);

        if (auto* mp = dynamic_cast<MidiProcessor*> (p))
        {
            for (int i = chain->preprocessors.size(); --i >= 0;)
                if (chain->preprocessors.getReference (i).get() == mp)
                    chain->preprocessors.remove (i);

            chain->processors.removeFirstMatchingValue (mp);
        }
    }

    if (deleteProcessor)
    {
        // A scripting job may be running on the module's engine: it ends first, and a job that
        // waits for the lock finds the module gone.
        std::optional<LockHelpers::ScopedEngineLock> scriptLock;

        if (dynamic_cast<CompilableScript*> (p) != nullptr)
            scriptLock.emplace (chain->getMainController(), LockHelpers::Type::ScriptLock);

        delete p;
    }
}

Processor* MidiProcessorChain::MidiProcessorChainHandler::getProcessor (int index)
{
    return juce::isPositiveAndBelow (index, chain->processors.size()) ? chain->processors.getUnchecked (index) : nullptr;
}

const Processor* MidiProcessorChain::MidiProcessorChainHandler::getProcessor (int index) const
{
    return juce::isPositiveAndBelow (index, chain->processors.size()) ? chain->processors.getUnchecked (index) : nullptr;
}

int MidiProcessorChain::MidiProcessorChainHandler::getNumProcessors() const
{
    return chain->processors.size();
}

void MidiProcessorChain::MidiProcessorChainHandler::clear()
{
    notifyListeners (EventType::Cleared, nullptr);
    chain->processors.clearQuick();
}

//==============================================================================
MidiProcessorChain::MidiProcessorChain (MainController* mc, const juce::String& id, ModulatorSynth* ownerSynth)
    : MidiProcessor (mc, id),
      parentProcessor (ownerSynth)
{
    setOwnerSynth (ownerSynth);
    setFactoryType (new MidiProcessorFactoryType (ownerSynth));
}

MidiProcessorChain::~MidiProcessorChain()
{
    handler.clearAsync (this);

    preprocessors.clear();
    processors.clear();
}

const juce::Identifier MidiProcessorChain::getTypeId() const
{
    return midiChainTypeId;
}

void MidiProcessorChain::prepareToPlay (double newSampleRate, int samplesPerBlock)
{
    Processor::prepareToPlay (newSampleRate, samplesPerBlock);

    for (auto* p : processors)
        p->prepareToPlay (newSampleRate, samplesPerBlock);
}

//==============================================================================
void MidiProcessorChain::processEvent (TovelEvent& e)
{
    if (isBypassed())
    {
        if (e.isTimerEvent())
            e.setIgnored (true);

        return;
    }

    for (auto* p : processors)
    {
        if (! p->isBypassed())
        {
            if (! e.isIgnored())
                p->processEvent (e);
        }
        else if (e.isTimerEvent() && e.getChannel() == p->getTimerSlot())
        {
            // The timer of a bypassed script must not reach anybody else.
            e.setIgnored (true);
        }
    }
}

void MidiProcessorChain::processEventBuffer (TovelEventBuffer& buffer, int numSamples)
{
    for (auto& ref : preprocessors)
    {
        if (auto* p = ref.get())
        {
            p->preprocessBuffer (buffer, numSamples);
            alignEventsToRaster (buffer, numSamples);
        }
    }

    // Script calls made on other threads land in the future-event buffer before anything
    // looks at it.
    for (auto* p : processors)
        p->addQueuedEvents();

    // Events of earlier blocks first, in the order they came: what processors held back, then
    // what stopped at a full store.
    numContinued = 0;
    collectHeldEvents();
    continueCarriedEvents();

    if (numContinued == 0 && numCarried == 0 && buffer.isEmpty() && futureEventBuffer.isEmpty())
    {
        alignEventsToRaster (buffer, numSamples);
        return;
    }

    processOwnEvents (buffer);

    if (numContinued > 0)
    {
        // The continued events play first, ahead of this block's own at the same time; a delay a
        // callback gave them stays.
        std::array<TovelEvent, TovelEventBuffer::capacity> current;
        const int numCurrent = buffer.getNumUsed();
        std::copy (buffer.begin(), buffer.end(), current.begin());
        buffer.clear();

        for (int k = 0; k < numContinued; ++k)
            buffer.insertSorted (continuedEvents[(size_t) k]);

        for (int k = 0; k < numCurrent; ++k)
            buffer.insertSorted (current[(size_t) k]);
    }

    buffer.sort();
    futureEventBuffer.sort();

    int numReleased = 0;

    while (numReleased < futureEventBuffer.getNumUsed() && futureEventBuffer.getEvent (numReleased).getTimeStamp() < numSamples)
        buffer.insertSorted (futureEventBuffer.getEvent (numReleased++));

    futureEventBuffer.removeFromFront (numReleased);

    if (const int numUsed = buffer.getNumUsed(); numUsed > 0 && buffer.getEvent (numUsed - 1).getTimeStamp() >= numSamples)
    {
        int firstLate = 0;

        while (buffer.getEvent (firstLate).getTimeStamp() < numSamples)
            ++firstLate;

        for (int i = firstLate; i < numUsed; ++i)
            futureEventBuffer.insertSorted (buffer.getEvent (i));

        buffer.truncate (firstLate);
    }

    futureEventBuffer.subtractFromTimeStamps (numSamples);

    for (int k = 0; k < numCarried; ++k)
        carriedEvents[(size_t) k].addToTimeStamp (-numSamples);

    alignEventsToRaster (buffer, numSamples);
}

int MidiProcessorChain::forwardFrom (TovelEvent& e, int first) noexcept
{
    if (isBypassed())
    {
        if (e.isTimerEvent())
            e.setIgnored (true);

        return -1;
    }

    for (int i = juce::jmax (0, first); i < processors.size(); ++i)
    {
        auto* p = processors.getUnchecked (i);

        if (! p->isBypassed())
        {
            if (e.isIgnored())
                return -1;

            if (p->isHeldEventStoreFull())
                return i;

            p->processEvent (e);
        }
        else if (e.isTimerEvent() && e.getChannel() == p->getTimerSlot())
        {
            // The timer of a bypassed script must not reach anybody else.
            e.setIgnored (true);
        }
    }

    return -1;
}

void MidiProcessorChain::collectHeldEvents() noexcept
{
    // Bypassed processors are asked too: what they held must not wait for the bypass to end.
    for (int i = 0; i < processors.size() && numContinued < (int) continuedEvents.size(); ++i)
    {
        const int numReleased = processors.getUnchecked (i)->releaseHeldEvents (releasedEvents.data(), (int) continuedEvents.size() - numContinued);

        // Carried events that stopped behind this processor came before what it held; those
        // that stopped at it or before it came after.
        int position = 0;

        while (position < numCarried && carriedFrom[(size_t) position] > i)
            ++position;

        for (int k = 0; k < numReleased; ++k)
        {
            // A held event continues from the processor that held it, so none sees it twice.
            auto& e = releasedEvents[(size_t) k];
            const int stoppedAt = forwardFrom (e, i + 1);

            if (stoppedAt >= 0)
                position = carry (e, stoppedAt, position);
            else if (! e.isIgnored())
                continuedEvents[(size_t) numContinued++] = e;
        }
    }
}

void MidiProcessorChain::continueCarriedEvents() noexcept
{
    int numKept = 0;

    for (int k = 0; k < numCarried; ++k)
    {
        auto e = carriedEvents[(size_t) k];
        int stoppedAt = carriedFrom[(size_t) k];

        // With the block full, this one and every later one wait, so none overtakes another.
        if (numContinued < (int) continuedEvents.size())
            stoppedAt = forwardFrom (e, juce::jmin (stoppedAt, processors.size()));

        if (stoppedAt >= 0)
        {
            carriedEvents[(size_t) numKept] = e;
            carriedFrom[(size_t) numKept++] = stoppedAt;
        }
        else if (! e.isIgnored())
        {
            continuedEvents[(size_t) numContinued++] = e;
        }
    }

    for (int k = numKept; k < numCarried; ++k)
        carriedEvents[(size_t) k] = TovelEvent();

    numCarried = numKept;
}

void MidiProcessorChain::processOwnEvents (TovelEventBuffer& buffer) noexcept
{
    const int room = (int) continuedEvents.size() - numContinued;
    int numLive = 0;

    // Events the processors add now land in the future-event buffer, so this walk only sees
    // the events that were there when it began.
    TovelEventBuffer::Iterator iter (buffer);

    while (auto* e = iter.next (true, false))
    {
        int stoppedAt = 0;

        if (numLive++ < room)
            stoppedAt = forwardFrom (*e, 0);

        if (stoppedAt >= 0)
        {
            carry (*e, stoppedAt, numCarried);
            e->setIgnored (true);
        }
    }
}

int MidiProcessorChain::carry (const TovelEvent& e, int from, int position) noexcept
{
    if (numCarried >= (int) carriedEvents.size())
    {
        ++numCarryDrops;

        int victim = -1;

        if (TovelEventBuffer::endsNotes (e))
            for (int k = numCarried; --k >= 0 && victim < 0;)
                if (! TovelEventBuffer::endsNotes (carriedEvents[(size_t) k]))
                    victim = k;

        if (victim < 0)
            return position;

        std::copy (carriedEvents.begin() + victim + 1, carriedEvents.begin() + numCarried, carriedEvents.begin() + victim);
        std::copy (carriedFrom.begin() + victim + 1, carriedFrom.begin() + numCarried, carriedFrom.begin() + victim);
        --numCarried;

        if (victim < position)
            --position;
    }

    position = juce::jlimit (0, numCarried, position);

    for (int k = numCarried; k > position; --k)
    {
        carriedEvents[(size_t) k] = carriedEvents[(size_t) (k - 1)];
        carriedFrom[(size_t) k] = carriedFrom[(size_t) (k - 1)];
    }

    carriedEvents[(size_t) position] = e;
    carriedFrom[(size_t) position] = from;
    ++numCarried;
    return position + 1;
}

void MidiProcessorChain::alignEventsToRaster (TovelEventBuffer& buffer, int numSamples) noexcept
{
    for (auto& e : buffer)
    {
        const int t = e.getTimeStamp();
        const int r = t % rasterSize;
        int aligned = t - r + (r > rasterSize / 2 ? rasterSize : 0);

        if (aligned >= numSamples)
            aligned -= rasterSize;

        e.setTimeStamp (aligned);
    }
}

} // namespace tovel
