/*
 * Packs one block's MIDI events into the contiguous layout of the VST2 ABI: a header, then an
 * array of pointers into a second member vector that holds the event records.
 */
#include "VstEventList.h"

#include <algorithm>

namespace velmora::vsthost
{

VstEvents* VstEventList::fill (const std::vector<BlockMidiEvent>& events)
{
    static_assert (sizeof (VstEvents) % sizeof (VstIntPtr) == 0, "VstEvents header must be whole words");

    const size_t numEvents = events.size();
    // Sized before any address is taken below: resizing midiEvents after that would leave the
    // stored pointers dangling.
    midiEvents.assign (numEvents, VstMidiEvent {});

    // Classic SDK headers declare events[2], so some plug-ins assume at least two slots.
    const size_t headerWords = sizeof (VstEvents) / sizeof (VstIntPtr);
    // Three events need three pointer words; an empty block still gets two, both null.
    storage.assign (headerWords + std::max<size_t> (numEvents, 2), 0);

    auto* list = reinterpret_cast<VstEvents*> (storage.data());
    list->numEvents = static_cast<int> (numEvents);

    for (size_t i = 0; i < numEvents; ++i)
    {
        auto& midi = midiEvents[i];
        midi.type = kVstMidiType;
        midi.byteSize = sizeof (VstMidiEvent);
        midi.deltaFrames = events[i].deltaFrames;
        std::copy_n (events[i].data.begin(), events[i].size, midi.midiData);
        list->events[i] = reinterpret_cast<VstEvent*> (&midi);
    }

    return list;
}

} // namespace velmora::vsthost
