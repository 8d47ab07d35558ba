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
        delete p;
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

    const int numHeld = collectHeldEvents();

    if (numHeld == 0 && buffer.isEmpty() && futureEventBuffer.isEmpty())
    {
        alignEventsToRaster (buffer, numSamples);
        return;
    }

    {
        // Events the processors add now land in the future-event buffer, so this walk only
        // sees the events that were there when it began.
        TovelEventBuffer::Iterator iter (buffer);

        while (auto* e = iter.next (true, false))
            processEvent (*e);
    }

    if (numHeld > 0)
    {
        // The held events play first, in the order they were held, ahead of this block's own.
        std::array<TovelEvent, TovelEventBuffer::capacity> current;
        const int numCurrent = buffer.getNumUsed();
        std::copy (buffer.begin(), buffer.end(), current.begin());
        buffer.clear();

        for (int k = 0; k < numHeld; ++k)
        {
            heldEvents[(size_t) k].setTimeStamp (0);
            buffer.insertSorted (heldEvents[(size_t) k]);
        }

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

    alignEventsToRaster (buffer, numSamples);
}

int MidiProcessorChain::collectHeldEvents() noexcept
{
    int numReleased = 0;

    // Bypassed processors are asked too: what they held must not wait for the bypass to end.
    for (int i = 0; i < processors.size(); ++i)
    {
        const int first = numReleased;
        numReleased += processors[i]->releaseHeldEvents (heldEvents.data() + numReleased, (int) heldEvents.size() - numReleased);

        // A held event continues from the processor that held it, so none sees it twice.
        for (int k = first; k < numReleased; ++k)
            for (int j = i + 1; j < processors.size(); ++j)
                if (! processors[j]->isBypassed() && ! heldEvents[(size_t) k].isIgnored())
                    processors[j]->processEvent (heldEvents[(size_t) k]);
    }

    return numReleased;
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
