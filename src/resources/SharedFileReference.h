#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace tovel
{

/** The data of a pool entry that is a whole file (a MIDI file, a text file): a counted pointer
    to one shared object, so copies of the reference share the file. A new reference starts with
    a freshly created, empty object. */
template <class DataType>
class SharedFileReference
{
public:
    /** The shared file and a text id (empty unless its user sets one). */
    struct SharedObject : public juce::ReferenceCountedObject
    {
        DataType data;
        juce::String id;
    };

    SharedFileReference() : object (new SharedObject()) {}

    DataType* getFile() const noexcept { return &object->data; }

    const juce::String& getId() const noexcept { return object->id; }
    void setId (const juce::String& newId) { object->id = newId; }

private:
    juce::ReferenceCountedObjectPtr<SharedObject> object;
};

} // namespace tovel
