#pragma once

#include "MidiSchedule.h"
#include "Vst2.h"

#include <vector>

namespace velmora::vsthost
{

/** The VstEvents block handed to effProcessEvents. It must stay valid until the following
    processReplacing call has returned, so it lives here rather than on the stack. */
class VstEventList
{
public:
    /** Fills the list with the block's events; the pointer is valid until the next fill. */
    VstEvents* fill (const std::vector<BlockMidiEvent>& events);

private:
    std::vector<VstMidiEvent> midiEvents;
    std::vector<VstIntPtr> storage; // the VstEvents header followed by its pointer array
};

} // namespace velmora::vsthost
