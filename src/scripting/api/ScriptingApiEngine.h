#pragma once

#include "scripting/api/ApiClass.h"
#include "scripting/api/ScriptingApiContent.h"
#include "scripting/api/ScriptingObject.h"

namespace tovel
{

class JavascriptMidiProcessor;
class MainController;

/** The script object "Engine": tempo and unit conversions, host and device facts, voices and
    levels, user presets and macros, messages and dialogs, undo, regular expressions, JSON files
    and the factories of the other script objects. One per script processor.

    Threads: every method runs on the thread of the calling callback. The timing, tempo and unit
    conversions allocate nothing and are safe on the audio thread; what acts on the interface,
    the presets or the undo history is posted to the message thread, and a dialog's answer comes
    back through the scripting job queue. A call with wrong arguments raises no error: it returns
    its neutral value.
*/
class ScriptingApi::Engine : public ApiClass,
                             public ScriptingObject
{
public:
    /** The index of the tempo table's quarter note; getMilliSecondsForTempo uses it above 18. */
    static constexpr int quarterTempoIndex = 5;

    /** [scripting thread] The processor may be null: then every call returns its neutral value. */
    explicit Engine (Processor* p);

    juce::Identifier getObjectName() const override { return "Engine"; }

    //==============================================================================
    // Timing and tempo. A tempo of exactly 0 counts as 120 bpm. [any thread, wait-free] but
    // setHostBpm, which takes the audio lock.

    /** Seconds since the engine started; inside an event callback of a script MIDI processor
        plus the event's offset in the block. */
    double getUptime() const;

    /** The engine tempo; 120 when it is 0 or less. */
    double getHostBpm() const;

    /** Above 0: the tempo override becomes the value clamped to 32..280 and the engine runs at
        the unclamped value; else the override is cleared and the engine follows the host. */
    void setHostBpm (double newTempo);

    double getSampleRate() const;

    /** A "FilterModes" object: the filter mode numbers by name. Allocates. */
    juce::var getFilterModeList() const;
    double getMilliSecondsForTempo (int tempoIndex) const;
    double getSamplesForMilliSeconds (double milliSeconds) const;
    double getMilliSecondsForSamples (double samples) const;
    double getQuarterBeatsForSamples (double samples) const;
    double getQuarterBeatsForMilliSeconds (double milliSeconds) const;
    double getSamplesForQuarterBeats (double quarterBeats) const;
    double getMilliSecondsForQuarterBeats (double quarterBeats) const;
    double getQuarterBeatsForSamplesWithTempo (double samples, double bpm) const;
    double getQuarterBeatsForMilliSecondsWithTempo (double milliSeconds, double bpm) const;
    double getSamplesForQuarterBeatsWithTempo (double quarterBeats, double bpm) const;
    double getMilliSecondsForQuarterBeatsWithTempo (double quarterBeats, double bpm) const;
    int getControlRateDownsamplingFactor() const { return 8; }

    //==============================================================================
    // Units and texts. [any thread] wait-free, except the texts, which allocate.

    static double getGainFactorForDecibels (double decibels);
    static double getDecibelsForGainFactor (double gainFactor);
    static double getFrequencyForMidiNoteNumber (int noteNumber);
    static double getPitchRatioFromSemitones (double semiTones);

    /** In cents: 1200 per octave. */
    static double getSemitonesFromPitchRatio (double pitchRatio);

    /** Sharps and the octave number, middle C (60) in octave 3: "C3". */
    static juce::String getMidiNoteName (int noteNumber);

    /** The note 0..127 whose name is exactly the text; -1 when none. */
    static int getMidiNoteFromName (const juce::String& noteName);

    static juce::String doubleToString (double value, int digits);

    //==============================================================================
    // Host, system and device. [thread of the callback] may allocate.

    /** "WIN", "LINUX" or "OSX", by the build. */
    static juce::String getOS();
    static juce::String getDeviceType();

    /** [0, 0, width, height] of the device type's interface. */
    static juce::var getDeviceResolution();
    static bool isPlugin() { return true; }
    static juce::String getName();
    static juce::String getVersion();

    /** The current time in ISO 8601, with or without the dividers. */
    static juce::String getSystemTime (bool includeDividers);
    double getZoomLevel() const;
    bool isMpeEnabled() const;
    juce::var getPlayHead() const;

    /** Only an http or https URL with a host and none of the characters a shell or a quoted
        argument treats specially; it opens 300 ms later on the message thread through the user
        interaction. Anything else opens nothing. */
    void openWebsite (const juce::String& url);

    /** The URL openWebsite opens for the text, or an empty URL when it opens nothing. */
    static juce::URL parseWebsite (const juce::String& text);

    //==============================================================================
    // Voices, CPU, memory, levels, latency. [thread of the callback, not the audio thread]

    void allNotesOff();
    int getNumVoices() const;
    double getCpuUsage() const;

    /** Megabytes of the loaded samples of the project and of every loaded expansion. */
    double getMemoryUsage() const;
    double getMasterPeakLevel (int channel) const;
    void setLatencySamples (int latency);
    int getLatencySamples() const;

    /** Stores the rate clamped to 1..384000; true when the oversampling factor changes. */
    bool setMinimumSampleRate (double minimumRate);
    void setAllowDuplicateSamples (bool shouldAllow);
    double getPreloadProgress() const;
    juce::String getPreloadMessage() const;
    void setLowestKeyToDisplay (int keyNumber);
    void setKeyColour (int keyNumber, const juce::var& colour);
    void extendTimeOut (int milliSeconds);
    void setCompileProgress (double progress);

    //==============================================================================
    // User presets, macros, automation. [scripting thread] may allocate; the preset loads,
    // saves and steps and the tag list go to the message thread.

    void loadNextUserPreset (bool stayInDirectory);
    void loadPreviousUserPreset (bool stayInDirectory);
    juce::String getCurrentUserPresetName() const;

    /** A File object: that file becomes the current preset and is saved; any other value: a
        preset name beside the current preset. */
    void saveUserPreset (const juce::var& presetName);

    /** A File object or a text: an absolute path, else a name below the user preset folder
        (".preset" added). Loads nothing while the audio engine is not running or when the file is missing. */
    void loadUserPreset (const juce::var& preset);

    /** Every preset below the user preset folder, as its path from there without ".preset". */
    juce::var getUserPresetList() const;
    void setUserPresetTagList (const juce::var& tags);

    /** Script MIDI processors only: "" clears the list; a module with chains below it is not
        stored; an id is listed once. */
    void addModuleStateToUserPreset (const juce::String& moduleId);
    int isControllerUsedByAutomation (int controllerNumber) const;

    /** Index 1..8: that macro's name; any other index "Undefined". */
    juce::String getMacroName (int index) const;

    /** An array enables the macros (unless empty) and names them by its entries; anything else
        disables them. */
    void setFrontendMacros (const juce::var& names);

    //==============================================================================
    // Messages, dialogs, fonts, undo. [scripting thread] may allocate.

    void showErrorMessage (const juce::String& message, bool isCritical);
    void showMessage (const juce::String& message);

    /** Asks OK/Cancel on the message thread and passes true (OK) or false to the callback on the
        scripting thread; returns at once. */
    void showYesNoWindow (const juce::String& title, const juce::String& markdownMessage, const juce::var& callback);
    void setGlobalFont (const juce::String& fontName);

    /** Posted to the message thread: one transaction of the control undo history. */
    void undo();
    void redo();

    //==============================================================================
    // Object factories. [scripting thread] allocate.

    juce::var createTimerObject();
    juce::var createMidiList();

    /** A new slider pack that the script owns (not registered with the processor). */
    juce::var createSliderPackData();

    /** The processor's registered slider pack, table or audio file at the index, created when
        missing (see ComplexDataHolder); a null object on a processor that keeps none, for a
        negative index or one past the end of the list. */
    juce::var createAndRegisterSliderPackData (int index);
    juce::var createAndRegisterTableData (int index);
    juce::var createAndRegisterAudioFile (int index);
    juce::var createMessageHolder();

    /** The main controller's scripted look-and-feel object; the first call makes it for this
        script processor. */
    juce::var createGlobalScriptLookAndFeel();
    bool setCurrentExpansion (const juce::String& expansionName);

    /** A new "ExpansionHandler" object; undefined outside a script processor. */
    juce::var createExpansionHandler();

    /** One new "Expansion" object per loaded expansion; empty while expansions are off. */
    juce::var getExpansionList() const;

    /** Least form until the node graph's network holders are built: no processor holds networks,
        so both answer void. */
    juce::var createDspNetwork (const juce::String& id) const;
    juce::var getDspNetworkReference (const juce::String& processorId, const juce::String& networkId) const;

    //==============================================================================
    // Data, JSON, regular expressions, sorting. [scripting thread] may allocate; the JSON
    // calls touch the file system.

    /** An object only: the file's text becomes its JSON (8 decimal places). A name that is no
        absolute path is a path below the project's user preset folder. The text goes to a
        temporary file first, so a failed write keeps the old file; an object that contains
        itself, a folder as the target or a failed write writes nothing and says so on the
        console. */
    void dumpAsJSON (const juce::var& object, const juce::String& fileName) const;

    /** The file's text parsed as JSON; void when the file is missing, holds no JSON or nests
        deeper than SafeJson reads. */
    juce::var loadFromJSON (const juce::String& fileName) const;

    /** ECMAScript search; an invalid pattern gives false. Every search ends: one that would
        run past the deadline (the high-resolution millisecond counter; 0: one second from now)
        or recurse too deep for the stack gives up with the neutral result, and so do patterns
        longer than 4096 bytes or nested deeper than 256 groups. */
    static bool matchesRegex (const juce::String& text, const juce::String& pattern, double deadline = 0.0);

    /** The first match and its groups (an unmatched group empty); undefined for no match, an
        invalid pattern or a search that gave up as matchesRegex's does. */
    static juce::var getRegexMatches (const juce::String& text, const juce::String& pattern, double deadline = 0.0);

    /** The deadline of the script call running on this processor's interpreter, 0 when none. */
    double getRunningDeadline() const noexcept;

    /** A stable merge sort of the array by the script function (a before b when it answers a
        negative number). The array is sorted as a copy and written back only when every
        comparison ran, so a comparison that throws leaves it as it was. False, changing nothing,
        for a non-array or a non-function. */
    bool sortWithFunction (const juce::var& array, const juce::var& sortFunction);

    //==============================================================================
    // Pools. [scripting thread] may allocate.

    juce::var loadAudioFilesIntoPool() const;

    /** The file that dumpAsJSON and loadFromJSON use for the name. */
    juce::File getJsonFile (const juce::String& fileName) const;

    /** The user preset folder. */
    static juce::File getUserPresetFolder();

private:
    MainController* getMainController() const;

    /** An error line on the main controller's console, from this processor. */
    void reportToConsole (const juce::String& text) const;

    /** Runs f on the message thread (at once when already there) while the processor lives. */
    void callOnMessageThread (std::function<void (MainController&)> f) const;

    JavascriptMidiProcessor* midiProcessor = nullptr;
};

} // namespace tovel
