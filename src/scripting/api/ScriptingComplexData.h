#pragma once

#include "core/tables/LookupTableProcessor.h"
#include "core/tables/SampleLookupTable.h"
#include "core/tables/SliderPackData.h"
#include "resources/PoolHelpers.h"
#include "scripting/api/ConstScriptingObject.h"
#include "tools/PooledUIUpdater.h"

#include <vector>

namespace tovel
{

namespace ScriptingObjects
{
/** "AudioFile": an audio file loaded through the project's audio-file pool, with a played range,
    that scripts, interface widgets and DSP code share. The object owns its data, so it is never
    invalid.

    The samples live in a counted buffer that a load or a clear replaces as a whole under the
    buffer lock: whoever took the current buffer (getBuffer, or a script through getContent) can
    finish with it after a reload. Listeners are told only on the message thread.

    Threads: the methods run on the thread of the calling script (loading reads the file: never
    the audio thread); getBuffer and the playback position are for any thread.
*/
class ScriptAudioFile : public ConstScriptingObject,
                        private juce::AsyncUpdater,
                        private PooledUIUpdater::SimpleTimer
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptAudioFile>;

    /** One loaded file (or none), replaced as a whole by every load or clear. */
    struct RefCountedBuffer : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<RefCountedBuffer>;

        /** Points range at all's channels from start on, with the length end - start. */
        void setRange (int start, int end);

        bool isEmpty = true;
        double sampleRate = 44100.0;
        juce::AudioBuffer<float> all;
        juce::AudioBuffer<float> range;
        int rangeStart = 0, rangeEnd = 0;
        std::vector<float*> channels;
        PoolHelpers::Reference currentFileReference;
    };

    /** Told about new content and playback movement, on the message thread. */
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void audioContentChanged() = 0;
        virtual void playbackMoved (double position) = 0;

    private:
        JUCE_DECLARE_WEAK_REFERENCEABLE (Listener)
    };

    /** [scripting or message thread] Nothing loaded. The processor may be null (no pool, no
        updater: loads find nothing). */
    explicit ScriptAudioFile (Processor* p);
    ~ScriptAudioFile() override;

    juce::Identifier getObjectName() const override { return "AudioFile"; }
    juce::String getValueText() const override { return "AudioFile"; }

    /** Clamps to the file (min at least 0, max at most its length); an empty range, or nothing
        loaded, clears the file without telling anyone. Otherwise the range becomes
        min .. max (max raised to min) and the listeners are told. */
    void setRange (int min, int max);

    /** The reference loaded already: nothing. An empty text clears the file. Otherwise the pool
        loads the file; when it yields nothing the current file stays. */
    void loadFile (const juce::String& reference);

    /** One buffer per channel of the range, showing the file's samples (no copy); each keeps the
        loaded file alive while a script holds it. Empty when nothing is loaded. */
    juce::var getContent();

    /** Tells the listeners that the content changed (asynchronously). */
    void update();

    int getNumSamples() const;
    double getSampleRate() const;

    /** [any thread] The current buffer (never null). Takes the buffer lock. */
    RefCountedBuffer::Ptr getBuffer() const;

    /** [message thread] Listeners are held weakly. */
    void addListener (Listener* l);
    void removeListener (Listener* l);
    int getNumListeners() const noexcept { return listeners.size(); }

    /** [any thread] The position the file's player stores; the listeners hear of a change on the
        next tick of the pooled updater while a file is loaded. */
    void setPlaybackPosition (double newPosition) noexcept { position.store (newPosition); }
    double getPlaybackPosition() const noexcept { return position.load(); }

private:
    void handleAsyncUpdate() override;
    void timerCallback() override;

    /** Makes the buffer current under the lock; the old one is released after it. */
    void exchangeBuffer (RefCountedBuffer::Ptr newBuffer);

    mutable juce::SpinLock bufferLock;
    RefCountedBuffer::Ptr buffer;
    juce::Array<juce::WeakReference<Listener>> listeners;
    std::atomic<double> position { 0.0 };
    double lastPosition = 0.0;

    JUCE_DECLARE_NON_COPYABLE (ScriptAudioFile)
};

/** "SliderPackData": a slider pack that a script owns (16 sliders of 1.0, range 0..1, step 0.01
    when new), shared with the interface's slider packs. */
class ScriptSliderPackData : public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptSliderPackData>;

    /** [scripting or message thread] The processor may be null (no undo manager, no pooled
        updater). */
    explicit ScriptSliderPackData (Processor* p);
    ~ScriptSliderPackData() override;

    juce::Identifier getObjectName() const override { return "SliderPackData"; }
    juce::String getValueText() const override { return juce::String (data.getNumSliders()); }

    /** An index outside the sliders is ignored; the change is told, without undo. */
    void setValue (int index, float value);
    void setNumSliders (int numSliders);
    float getValue (int index) const;
    int getNumSliders() const;

    /** Stores the range (max raised to min) without touching the values or telling anyone. */
    void setRange (double min, double max, double stepSize);

    SliderPackData& getSliderPackData() noexcept { return data; }

private:
    SliderPackData data;

    JUCE_DECLARE_NON_COPYABLE (ScriptSliderPackData)
};

/** "TableData": a 512-entry lookup table that a script owns, shared with the interface's table
    editors. Every change posts one pooled change message: any number of changes between two
    ticks of the pooled updater reach the listeners once. */
class ScriptTableData : public ConstScriptingObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<ScriptTableData>;

    /** [scripting or message thread] The processor may be null (no pooled updater). */
    explicit ScriptTableData (Processor* p);
    ~ScriptTableData() override;

    juce::Identifier getObjectName() const override { return "TableData"; }
    juce::String getDisplayName() const override { return "Table"; }
    juce::String getValueText() const override { return "Table"; }

    void reset();
    void addTablePoint (float x, float y);
    void setTablePoint (int pointIndex, float x, float y, float curve);

    /** The table value at x (0..1), interpolated between the lookup entries; the last entry at
        or beyond 1. When the owning processor has tables, x is recorded as the table's input
        position for the editors. */
    float getTableValueNormalised (double x);

    SampleLookupTable& getTable() noexcept { return table; }
    LookupTableProcessor::TableChangeBroadcaster& getBroadcaster() noexcept { return broadcaster; }

private:
    LookupTableProcessor::TableChangeBroadcaster broadcaster;
    SampleLookupTable table;

    JUCE_DECLARE_NON_COPYABLE (ScriptTableData)
};

} // namespace ScriptingObjects
} // namespace tovel
