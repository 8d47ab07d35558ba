#pragma once

#include "Processor.h"
#include "RoutableProcessor.h"
#include "TovelEventBuffer.h"

namespace tovel
{

/** The base of every sound generator. */
class ModulatorSynth : public Processor,
                       public RoutableProcessor
{
public:
    ModulatorSynth (MainController* mc, const juce::String& id, int numVoices) : Processor (mc, id, numVoices)
    {
        getMatrix().setOwnerProcessor (this);
    }

    /** Matrix callbacks; the internal buffer will follow the source channel count here once
        sound generators render voices. */
    void numSourceChannelsChanged() override {}
    void numDestinationChannelsChanged() override {}

    /** [audio thread] The events of the current block (after the MIDI processor chain ran). */
    TovelEventBuffer& getEventBuffer() noexcept { return eventBuffer; }

protected:
    TovelEventBuffer eventBuffer;
};

} // namespace tovel
