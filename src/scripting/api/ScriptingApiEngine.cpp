/*
 * Gives scripts an Engine object for tempo and unit conversions, presets, macros, dialogs, object
 * creation, JSON, regular expressions and sorting. The constructor ties script names to functions
 * with a fixed argument count; a call then reaches the MainController through the owning
 * processor, and many methods answer with a neutral value where there is none. Preset and undo
 * work is handed to the message thread with a weak reference to the processor, so it lapses once
 * the processor is gone. Regular expressions run under a stack allowance and a deadline taken from
 * the running script. Conversions between samples and quarter notes share one truncated
 * samples-per-quarter count.
 */
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/api/ScriptingModuleHandles.h"

#include "core/EngineCapacities.h"
#include "core/controller/CodeHandler.h"
#include "core/controller/GlobalSettingManager.h"
#include "core/controller/MacroManager.h"
#include "core/controller/MainController.h"
#include "core/controller/PresetFileHelpers.h"
#include "core/controller/ProductInfo.h"
#include "core/controller/SampleManager.h"
#include "core/controller/UserInteraction.h"
#include "core/controller/UserPresetHandler.h"
#include "core/controller/UserPresetHelpers.h"
#include "core/events/CustomKeyboardState.h"
#include "core/processors/Chain.h"
#include "core/synths/ModulatorSynthChain.h"
#include "core/threading/KillStateHandler.h"
#include "core/threading/LockHelpers.h"
#include "resources/Expansion.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"
#include "resources/PoolCollection.h"
#include "resources/PoolDataProvider.h"
#include "sampler/ModulatorSamplerSoundPool.h"
#include "scripting/api/MidiList.h"
#include "scripting/api/ScriptExpansion.h"
#include "scripting/api/ScriptedLookAndFeel.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiFileSystem.h"
#include "scripting/api/ScriptingComplexData.h"
#include "scripting/api/ScriptingMessageHolder.h"
#include "scripting/api/TimerObject.h"
#include "scripting/api/WeakCallbackHolder.h"
#include "scripting/engine/ScriptBuiltIns.h"
#include "scripting/engine/ScriptValues.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "tools/DeviceTypeInfo.h"
#include "tools/FileTools.h"
#include "tools/SafeJson.h"
#include "tools/SaturatingCasts.h"
#include "tools/TempoSyncTable.h"
#include "tv_modules/midi/MidiControllerAutomationHandler.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_events/juce_events.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <optional>
#include <regex>

namespace tovel
{

using Engine = ScriptingApi::Engine;

namespace
{
// Replaces a tempo of exactly 0 with 120, so that samplesPerQuarter never divides 60 by zero.
// Other values, negative ones included, pass through unchanged.
double tempoOrDefault (double bpm) noexcept
{
    return bpm == 0.0 ? 120.0 : bpm;
}

/** Samples per quarter note in single precision, truncated; saturated where a tiny tempo or a
    huge rate leaves the int range. */
int samplesPerQuarter (double bpm, double sampleRate) noexcept
{
    // With a table factor of 1 for the quarter, 130 bpm at 48000 Hz gives 60 / 130 * 48000 =
    // 22153.8, which ends as 22153. The sample and quarter-beat conversions go through this whole
    // number, so a change to the rounding here shifts them all together.
    const float q = (60.0f / (float) tempoOrDefault (bpm)) * TempoSyncTable::getTempoFactor (TempoSyncTable::quarterIndex) * (float) sampleRate;

    // The int range's top is no float: saturate in double precision.
    return SaturatingCasts::toInt ((double) q);
}

/** Characters a URL of openWebsite may hold: the unreserved and reserved ones of RFC 3986 and
    '%', without those a shell or a quoted argument treats specially ($, quotes, backquote). */
bool isAllowedUrlCharacter (juce::juce_wchar c) noexcept
{
    // isLetterOrDigit also accepts letters outside ASCII, hence the limit of 128. An address with
    // such letters has to arrive percent-encoded, for example %C3%A9 in place of the accented
    // letter.
    if (juce::CharacterFunctions::isLetterOrDigit (c) && c < 128)
        return true;

    // Characters missing from this list, such as a space, a backslash, angle brackets or a pipe,
    // make parseWebsite refuse the whole text.
    return juce::String ("-._~:/?#[]@!&()*+,;=%").containsChar (c);
}

// Finds the sample pool of a project or an expansion. The result is null when the handler has no
// pool collection or when its pool for samples is of another type, so callers test it before use.
ModulatorSamplerSoundPool* getSoundPool (FileHandlerBase& handler)
{
    if (auto* pools = handler.getPoolCollection())
        return dynamic_cast<ModulatorSamplerSoundPool*> (pools->getPoolBase (FileHandlerBase::Samples));

    return nullptr;
}

// The same lookup for the project's own pool collection, which is reached through the controller
// instead of a file handler.
ModulatorSamplerSoundPool* getProjectSoundPool (MainController* mc)
{
    if (auto* pools = PoolCollection::getProjectPoolCollection (mc))
        return dynamic_cast<ModulatorSamplerSoundPool*> (pools->getPoolBase (FileHandlerBase::Samples));

    return nullptr;
}

// Searches the whole tree under the given processor, depth first, and stops at the first chain.
// The processor itself is not tested: a chain without children answers false. Null children are
// skipped.
bool hasChainBelow (const Processor& p)
{
    for (int i = 0; i < p.getNumChildProcessors(); ++i)
        if (auto* child = p.getChildProcessor (i))
            if (dynamic_cast<const Chain*> (child) != nullptr || hasChainBelow (*child))
                return true;

    return false;
}

/** The regular-expression methods run the standard library's matcher, which backtracks: nested
    repetitions take exponential time, and every repeated character is one more level of
    recursion, so a long text would overflow the stack. The matcher walks the text through
    BoundedTextIterator, which ends the search (RegexLimitReached) once the stack has grown past
    an allowance or the deadline has passed. */
struct RegexLimitReached
{
    // Tells the two reasons apart: true when the stack allowance ran out, false when the deadline
    // passed. getRegexMatches retries with the other matcher only in the first case.
    bool stackExhausted = false;
};

// The budget of a single search. searchWithin creates one on its own stack frame, and the
// iterators of that search point to it, so the step count and the deadline are shared by every
// copy the matcher makes.
struct RegexLimits
{
    /** Room the matcher's recursion may take below the calling frame: little enough for the
        smallest stack a host gives a thread. */
    static constexpr std::uintptr_t stackAllowance = 256 * 1024;

    /** The time a search may take when no script call's clock runs. */
    static constexpr double unclockedMilliseconds = 1000.0;

    /** Longer or deeper patterns would overflow the stack in the compiler, which recurses per
        term and per group. */
    static constexpr size_t maxPatternBytes = 4096;
    // Counts groups open at the same time, not groups in total: 256 nested groups pass and the
    // 257th is refused.
    static constexpr int maxPatternNesting = 256;

    // The floor is an address that lies the allowance below the current frame, which relies on a
    // stack that grows towards lower addresses. A deadline of 0 or less means that no script clock
    // runs, and the search then gets its own second from now.
    RegexLimits (double deadlineMs) : stackFloor (currentFrame() - stackAllowance),
                                      deadline (deadlineMs > 0.0 ? deadlineMs : juce::Time::getMillisecondCounterHiRes() + unclockedMilliseconds)
    {
    }

    // The address of the current stack frame as a plain number, so that depths can be compared and
    // subtracted without pointer arithmetic between unrelated objects.
    static std::uintptr_t currentFrame() noexcept { return reinterpret_cast<std::uintptr_t> (__builtin_frame_address (0)); }

    // Called from inside the matcher through the iterator, so the frame it sees is as deep as the
    // matcher's recursion at that moment. It leaves the matcher by an exception, which
    // searchWithin catches.
    void check()
    {
        // The stack is tested on each step, as it costs one comparison and the recursion can
        // deepen with every character.
        if (currentFrame() < stackFloor)
            throw RegexLimitReached { true };

        // Reading the clock is dearer than the rest of the step, so it happens once in 1024 steps:
        // at step 1024, 2048 and so on. A search may therefore overrun its deadline by up to 1023
        // steps. The unsigned counter may wrap, since 1024 divides its range evenly.
        if ((++steps & 1023u) == 0 && juce::Time::getMillisecondCounterHiRes() > deadline)
            throw RegexLimitReached { false };
    }

    // Lowest frame address the matcher may reach, fixed when the search starts.
    const std::uintptr_t stackFloor;
    // Absolute time in milliseconds on the clock of getMillisecondCounterHiRes, not a duration. A
    // deadline handed in must come from the same clock.
    const double deadline;
    // Number of checks made so far, used to space out the clock readings.
    juce::uint32 steps = 0;
};

/** A pointer into the text's bytes that checks the limits on every step the matcher takes. */
class BoundedTextIterator
{
public:
    using iterator_category = std::bidirectional_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    // The match results hold default-made iterators for groups that took no part. These have no
    // limits, so check does nothing for them and comparing two of them is allowed.
    BoundedTextIterator() = default;
    // Both ends of a search must get the same limits object, and the text and the limits must
    // outlive the search, because the iterator owns neither.
    BoundedTextIterator (const char* p, RegexLimits* l) noexcept : ptr (p), limits (l) {}
    // Copy construction stays unchecked and does not throw, unlike the assignment below.
    BoundedTextIterator (const BoundedTextIterator&) = default;

    // The matcher copies positions while it walks groups that consume nothing.
    BoundedTextIterator& operator= (const BoundedTextIterator& other)
    {
        // Checked before anything changes, so an assignment that throws leaves the iterator as it
        // was. The limits consulted are those of the target, not those of the source.
        check();
        ptr = other.ptr;
        limits = other.limits;
        return *this;
    }

    // Reading a character counts as a step as well, so a matcher that looks at the same place
    // again and again still runs into the deadline.
    reference operator*() const
    {
        check();
        return *ptr;
    }

    BoundedTextIterator& operator++()
    {
        check();
        ++ptr;
        return *this;
    }

    // The postfix forms go through the prefix ones, which brings the check along without repeating
    // it.
    BoundedTextIterator operator++ (int)
    {
        auto old = *this;
        ++*this;
        return old;
    }

    // The standard's matcher asks for bidirectional iterators: a word boundary, for example, looks
    // at the character before the current one.
    BoundedTextIterator& operator--()
    {
        check();
        --ptr;
        return *this;
    }

    BoundedTextIterator operator-- (int)
    {
        auto old = *this;
        --*this;
        return old;
    }

    // Compares positions only; the limits do not take part. The matcher tests for the end of the
    // text this way, so the check runs even where no character is read.
    bool operator== (const BoundedTextIterator& other) const
    {
        check();
        return ptr == other.ptr;
    }

    bool operator!= (const BoundedTextIterator& other) const { return ! (*this == other); }

    // Reads the position without a check. Results can thus be read after the search has returned,
    // when its RegexLimits object no longer exists; dereferencing or comparing such an iterator
    // would touch the limits.
    const char* get() const noexcept { return ptr; }

private:
    // Constant, although it advances the step counter: the counter lives in the shared limits
    // object, not in the iterator.
    void check() const
    {
        if (limits != nullptr)
            limits->check();
    }

    // Points at a byte of the searched text, or one past its last byte for the end.
    const char* ptr = nullptr;
    // Not owned; null in a default-made iterator.
    RegexLimits* limits = nullptr;
};

// Scans the pattern without compiling it, since the compiler's own recursion is what has to be
// avoided. It counts open groups and leaves out brackets that are literal, either escaped or
// inside a character class. It judges depth alone; whether the pattern is valid is left to the
// compiler.
bool patternNestsTooDeep (const std::string& pattern) noexcept
{
    int depth = 0;
    bool inClass = false;

    for (size_t i = 0; i < pattern.size(); ++i)
    {
        const char c = pattern[i];

        // Skips the escaped character too, so neither an escaped parenthesis nor an escaped square
        // bracket changes the state. This test comes before the class test because an escaped
        // closing bracket does not end a class.
        if (c == '\\')
            ++i;
        else if (inClass)
            inClass = c != ']';
        else if (c == '[')
            inClass = true;
        else if (c == '(' && ++depth > RegexLimits::maxPatternNesting)
            return true;
        else if (c == ')')
            --depth;
    }

    return false;
}

/** The compiled pattern; none for an invalid, too long or too deep one. polynomial asks for the
    library's matcher that keeps no recursion per character (it takes no back-references and
    finds the longest match at the leftmost place, so only the existence of a match, or a
    match of a pattern without lazy or alternative choices, is the same as ECMAScript's). */
std::optional<std::regex> compileRegex (const std::string& pattern, bool polynomial)
{
    // Both limits are tested before std::regex sees the pattern. Later would be too late, as a
    // stack overflow in the compiler can't be caught as an exception.
    if (pattern.size() > RegexLimits::maxPatternBytes || patternNestsTooDeep (pattern))
        return std::nullopt;

    // ECMAScript is the base grammar for both matchers; the flag below only changes the way the
    // automaton is run.
    auto flags = std::regex::ECMAScript;

#if defined(__GLIBCXX__)
    // The flag is an extension of the GNU library, which is why it sits behind that library's
    // macro.
    if (polynomial)
        flags |= std::regex_constants::__polynomial;
#else
    // Other libraries have no such matcher. Answering none makes matchesRegex fall through to the
    // backtracking one.
    if (polynomial)
        return std::nullopt;
#endif

    // The regex constructor reports a malformed pattern by throwing. Callers see a missing value
    // instead, and a script gets false or undefined instead of a C++ exception.
    try
    {
        return std::regex (pattern, flags);
    }
    catch (const std::exception&)
    {
        return std::nullopt;
    }
}

using BoundedMatch = std::match_results<BoundedTextIterator>;

/** The first match of the pattern in the text within the limits: true when found, false when
    not, nothing when the limits ended the search. */
std::optional<bool> searchWithin (const std::string& text, const std::regex& re, double deadline, BoundedMatch* match, bool* stackExhausted)
{
    // Created here, directly above the matcher, so the stack allowance is measured from this frame
    // and not from wherever the script call began.
    RegexLimits limits (deadline);
    // The iterators run over the bytes owned by the text. A match handed back to the caller points
    // into those bytes, so the caller must keep the string alive while it reads the groups.
    const BoundedTextIterator begin (text.data(), &limits), end (text.data() + text.size(), &limits);

    try
    {
        // Receives the groups when the caller asked for no match object, because the search writes
        // its results somewhere either way.
        BoundedMatch local;
        return std::regex_search (begin, end, match != nullptr ? *match : local, re);
    }
    catch (const RegexLimitReached& reached)
    {
        // Written only when a limit ended the search. A caller sets it to false beforehand, and it
        // then stays false for a completed search and for the library's own errors.
        if (stackExhausted != nullptr)
            *stackExhausted = reached.stackExhausted;
    }
    catch (const std::exception&)
    {
        // The library's own complexity and memory limits.
    }

    // Distinct from false: the question was left unanswered. getRegexMatches uses the difference
    // to decide on a second attempt.
    return std::nullopt;
}

// Turns a member function named at compile time into the plain function that addMethodN expects.
// Nothing is captured, so the table entries carry no state.
template <auto method>
constexpr auto call = ApiClass::wrap<method>;

// Shared handlers for script names whose call has no effect and answers undefined. The digit at
// the end is the number of arguments, which has to fit the addMethodN they are registered with.
juce::var undefinedResult (ApiClass&) { return juce::var::undefined(); }
juce::var undefinedResult1 (ApiClass&, const juce::var&) { return juce::var::undefined(); }
juce::var undefinedResult2 (ApiClass&, const juce::var&, const juce::var&) { return juce::var::undefined(); }
} // namespace

//==============================================================================
Engine::Engine (Processor* p) : ApiClass (0), ScriptingObject (p), midiProcessor (dynamic_cast<JavascriptMidiProcessor*> (p))
{
    // Timing and tempo.
    addMethod0 ("getUptime", call<&Engine::getUptime>);
    addMethod0 ("getHostBpm", call<&Engine::getHostBpm>);
    // The digit in addMethodN is the number of script arguments. It must change together with the
    // function's parameter list, and the name is what scripts call, so renaming one breaks the
    // scripts that use it.
    addMethod1 ("setHostBpm", call<&Engine::setHostBpm>);
    addMethod0 ("getSampleRate", call<&Engine::getSampleRate>);
    addMethod0 ("getFilterModeList", call<&Engine::getFilterModeList>);
    addMethod1 ("getMilliSecondsForTempo", call<&Engine::getMilliSecondsForTempo>);
    addMethod1 ("getSamplesForMilliSeconds", call<&Engine::getSamplesForMilliSeconds>);
    addMethod1 ("getMilliSecondsForSamples", call<&Engine::getMilliSecondsForSamples>);
    addMethod1 ("getQuarterBeatsForSamples", call<&Engine::getQuarterBeatsForSamples>);
    addMethod1 ("getQuarterBeatsForMilliSeconds", call<&Engine::getQuarterBeatsForMilliSeconds>);
    addMethod1 ("getSamplesForQuarterBeats", call<&Engine::getSamplesForQuarterBeats>);
    addMethod1 ("getMilliSecondsForQuarterBeats", call<&Engine::getMilliSecondsForQuarterBeats>);
    addMethod2 ("getQuarterBeatsForSamplesWithTempo", call<&Engine::getQuarterBeatsForSamplesWithTempo>);
    addMethod2 ("getQuarterBeatsForMilliSecondsWithTempo", call<&Engine::getQuarterBeatsForMilliSecondsWithTempo>);
    addMethod2 ("getSamplesForQuarterBeatsWithTempo", call<&Engine::getSamplesForQuarterBeatsWithTempo>);
    addMethod2 ("getMilliSecondsForQuarterBeatsWithTempo", call<&Engine::getMilliSecondsForQuarterBeatsWithTempo>);
    addMethod0 ("getControlRateDownsamplingFactor", call<&Engine::getControlRateDownsamplingFactor>);

    // Units and texts.
    addMethod1 ("getGainFactorForDecibels", [] (ApiClass&, const juce::var& v) { return juce::var (getGainFactorForDecibels (v)); });
    // These functions are static, so there is no object to call them on: the lambda drops the
    // ApiClass argument and lets the script value convert to the parameter type.
    addMethod1 ("getDecibelsForGainFactor", [] (ApiClass&, const juce::var& v) { return juce::var (getDecibelsForGainFactor (v)); });
    addMethod1 ("getFrequencyForMidiNoteNumber", [] (ApiClass&, const juce::var& v) { return juce::var (getFrequencyForMidiNoteNumber (v)); });
    addMethod1 ("getPitchRatioFromSemitones", [] (ApiClass&, const juce::var& v) { return juce::var (getPitchRatioFromSemitones (v)); });
    addMethod1 ("getSemitonesFromPitchRatio", [] (ApiClass&, const juce::var& v) { return juce::var (getSemitonesFromPitchRatio (v)); });
    addMethod1 ("getMidiNoteName", [] (ApiClass&, const juce::var& v) { return juce::var (getMidiNoteName (v)); });
    addMethod1 ("getMidiNoteFromName", [] (ApiClass&, const juce::var& v) { return juce::var (getMidiNoteFromName (v.toString())); });
    addMethod2 ("doubleToString", [] (ApiClass&, const juce::var& v, const juce::var& digits) { return juce::var (doubleToString (v, digits)); });

    // Host, system and device.
    addMethod0 ("getOS", [] (ApiClass&) { return juce::var (getOS()); });
    addMethod0 ("getDeviceType", [] (ApiClass&) { return juce::var (getDeviceType()); });
    addMethod0 ("getDeviceResolution", [] (ApiClass&) { return getDeviceResolution(); });
    addMethod0 ("isPlugin", [] (ApiClass&) { return juce::var (isPlugin()); });
    addMethod0 ("getName", [] (ApiClass&) { return juce::var (getName()); });
    addMethod0 ("getVersion", [] (ApiClass&) { return juce::var (getVersion()); });
    addMethod1 ("getSystemTime", [] (ApiClass&, const juce::var& v) { return juce::var (getSystemTime (v)); });
    addMethod0 ("getZoomLevel", call<&Engine::getZoomLevel>);
    // Answers with an empty value, not with undefined as the handlers for calls without effect do.
    addMethod0 ("getSettingsWindowObject", [] (ApiClass&) { return juce::var(); });
    addMethod0 ("isMpeEnabled", call<&Engine::isMpeEnabled>);
    addMethod0 ("getPlayHead", call<&Engine::getPlayHead>);
    addMethod1 ("openWebsite", call<&Engine::openWebsite>);

    // Voices, CPU, memory, levels, latency.
    addMethod0 ("allNotesOff", call<&Engine::allNotesOff>);
    addMethod0 ("getNumVoices", call<&Engine::getNumVoices>);
    addMethod0 ("getCpuUsage", call<&Engine::getCpuUsage>);
    addMethod0 ("getMemoryUsage", call<&Engine::getMemoryUsage>);
    addMethod1 ("getMasterPeakLevel", call<&Engine::getMasterPeakLevel>);
    addMethod1 ("setLatencySamples", call<&Engine::setLatencySamples>);
    addMethod0 ("getLatencySamples", call<&Engine::getLatencySamples>);
    addMethod1 ("setMinimumSampleRate", call<&Engine::setMinimumSampleRate>);
    addMethod1 ("setAllowDuplicateSamples", call<&Engine::setAllowDuplicateSamples>);
    addMethod0 ("getPreloadProgress", call<&Engine::getPreloadProgress>);
    addMethod0 ("getPreloadMessage", call<&Engine::getPreloadMessage>);
    addMethod1 ("setLowestKeyToDisplay", call<&Engine::setLowestKeyToDisplay>);
    addMethod2 ("setKeyColour", call<&Engine::setKeyColour>);
    addMethod1 ("extendTimeOut", call<&Engine::extendTimeOut>);
    addMethod1 ("setCompileProgress", call<&Engine::setCompileProgress>);

    // User presets, macros, automation.
    addMethod1 ("loadNextUserPreset", call<&Engine::loadNextUserPreset>);
    addMethod1 ("loadPreviousUserPreset", call<&Engine::loadPreviousUserPreset>);
    addMethod0 ("getCurrentUserPresetName", call<&Engine::getCurrentUserPresetName>);
    addMethod1 ("saveUserPreset", call<&Engine::saveUserPreset>);
    addMethod1 ("loadUserPreset", call<&Engine::loadUserPreset>);
    addMethod0 ("getUserPresetList", call<&Engine::getUserPresetList>);
    addMethod1 ("setUserPresetTagList", call<&Engine::setUserPresetTagList>);
    addMethod1 ("addModuleStateToUserPreset", call<&Engine::addModuleStateToUserPreset>);
    addMethod1 ("isControllerUsedByAutomation", call<&Engine::isControllerUsedByAutomation>);
    addMethod1 ("getMacroName", call<&Engine::getMacroName>);
    addMethod1 ("setFrontendMacros", call<&Engine::setFrontendMacros>);

    // Messages, dialogs, fonts, undo.
    addMethod2 ("showErrorMessage", call<&Engine::showErrorMessage>);
    addMethod1 ("showMessage", call<&Engine::showMessage>);
    addMethod3 ("showYesNoWindow", call<&Engine::showYesNoWindow>);
    addMethod1 ("setGlobalFont", call<&Engine::setGlobalFont>);
    addMethod1 ("loadFont", undefinedResult1);
    addMethod2 ("loadFontAs", undefinedResult2);
    addMethod0 ("undo", call<&Engine::undo>);
    addMethod0 ("redo", call<&Engine::redo>);

    // Object factories.
    addMethod0 ("createTimerObject", call<&Engine::createTimerObject>);
    addMethod0 ("createMidiList", call<&Engine::createMidiList>);
    addMethod0 ("createMessageHolder", call<&Engine::createMessageHolder>);
    addMethod0 ("createSliderPackData", call<&Engine::createSliderPackData>);
    addMethod1 ("createAndRegisterSliderPackData", call<&Engine::createAndRegisterSliderPackData>);
    addMethod1 ("createAndRegisterTableData", call<&Engine::createAndRegisterTableData>);
    addMethod1 ("createAndRegisterAudioFile", call<&Engine::createAndRegisterAudioFile>);
    addMethod0 ("createGlobalScriptLookAndFeel", call<&Engine::createGlobalScriptLookAndFeel>);
    addMethod1 ("setCurrentExpansion", call<&Engine::setCurrentExpansion>);
    addMethod0 ("createExpansionHandler", call<&Engine::createExpansionHandler>);
    addMethod0 ("getExpansionList", call<&Engine::getExpansionList>);
    addMethod1 ("createDspNetwork", call<&Engine::createDspNetwork>);
    addMethod2 ("getDspNetworkReference", call<&Engine::getDspNetworkReference>);

    // Data, JSON, regular expressions, sorting.
    addMethod2 ("dumpAsJSON", call<&Engine::dumpAsJSON>);
    addMethod1 ("loadFromJSON", call<&Engine::loadFromJSON>);
    // The function is static but needs the deadline of the script call in progress. The lambda
    // casts its ApiClass argument back to the Engine it was registered on to read it.
    addMethod2 ("matchesRegex", [] (ApiClass& c, const juce::var& text, const juce::var& pattern) { return juce::var (matchesRegex (text.toString(), pattern.toString(), static_cast<Engine&> (c).getRunningDeadline())); });
    addMethod2 ("getRegexMatches", [] (ApiClass& c, const juce::var& text, const juce::var& pattern) { return getRegexMatches (text.toString(), pattern.toString(), static_cast<Engine&> (c).getRunningDeadline()); });
    addMethod2 ("sortWithFunction", call<&Engine::sortWithFunction>);

    // Pools.
    addMethod0 ("loadAudioFilesIntoPool", call<&Engine::loadAudioFilesIntoPool>);
    addMethod0 ("clearSampleMapPool", undefinedResult);
    addMethod0 ("clearMidiFilePool", undefinedResult);
    addMethod0 ("rebuildCachedPools", undefinedResult);
    addMethod2 ("getSampleFilesFromDirectory", [] (ApiClass&, const juce::var&, const juce::var&) { return juce::var(); });
    addMethod1 ("loadImageIntoPool", undefinedResult1);
}

// Null when the engine has no processor. The result is looked up anew on each call and not stored,
// so there is no stale pointer to guard against.
MainController* Engine::getMainController() const
{
    auto* p = getProcessor();
    return p != nullptr ? p->getMainController() : nullptr;
}

// Runs the function at once when already on the message thread, so its effect is complete when the
// call returns; from other threads it is posted and the caller goes on without waiting. The
// function may outlive the calling frame, so it must capture by value.
void Engine::callOnMessageThread (std::function<void (MainController&)> f) const
{
    juce::WeakReference<Processor> p (getProcessor());

    // Without a processor there is nothing that could reach a controller later, so nothing is
    // posted.
    if (p == nullptr)
        return;

    auto run = [p, f = std::move (f)] {
        // The processor may be deleted between posting and running. The weak reference turns null
        // then and the work is dropped. The controller is fetched here, and not captured, for the
        // same reason.
        if (auto* processor = p.get())
            f (*processor->getMainController());
    };

    if (juce::MessageManager::existsAndIsCurrentThread())
        run();
    else
        juce::MessageManager::callAsync (std::move (run));
}

// Writes an error attributed to this script's processor. Without a controller the text is dropped.
void Engine::reportToConsole (const juce::String& text) const
{
    if (auto* mc = getMainController())
        mc->getConsoleHandler().writeToConsole (text, CodeHandler::WarningLevel::Error, getProcessor());
}

//==============================================================================
double Engine::getUptime() const
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return 0.0;

    // The controller's uptime is the base; the position of a MIDI event is added on top when the
    // script asks during a callback.
    double uptime = mc->getUptime();

    // While an event is handled, the low 28 bits of its timestamp are read as a sample offset. An
    // uptime of 10 s and an offset of 441 at 44100 Hz give 10.01 s, so two events with different
    // offsets get different times. The test of the sample rate keeps the division away from zero.
    if (midiProcessor != nullptr)
        if (const auto* e = midiProcessor->getCurrentEvent(); e != nullptr && getSampleRate() > 0.0)
            uptime += (double) (e->getTimeStamp() & 0x0FFFFFFF) / getSampleRate();

    return uptime;
}

double Engine::getHostBpm() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getCurrentBpm() : 120.0;
}

void Engine::setHostBpm (double newTempo)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    auto* settings = dynamic_cast<GlobalSettingManager*> (mc);

    // A positive tempo is stored within 32 to 280, so 20 is stored as 32. Zero or less stores -1,
    // and the update below then uses the host's tempo in place of the argument.
    if (settings != nullptr)
        settings->setFixedTempo (newTempo > 0.0 ? juce::jlimit (32.0, 280.0, newTempo) : -1.0);

    // The tempo listeners are added and removed under the audio lock.
    LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);
    mc->updateTempo (newTempo > 0.0 ? newTempo : mc->getHostTempo());
}

// The list object is new on each call and owned by the returned value through its reference count.
juce::var Engine::getFilterModeList() const
{
    return juce::var (new ScriptingObjects::ScriptingEffect::FilterModeObject (getProcessor()));
}

double Engine::getSampleRate() const
{
    // The rate is the one of the main synth chain. The cast to Processor settles which base
    // class's getSampleRate is meant. Before a chain exists the answer is 0, which callers that
    // divide by the rate have to expect.
    if (auto* mc = getMainController())
        if (auto* chain = mc->getMainSynthChain())
            return static_cast<const Processor*> (chain)->getSampleRate();

    return 0.0;
}

double Engine::getMilliSecondsForTempo (int tempoIndex) const
{
    // An index outside the table counts as a quarter note.
    const int index = juce::isPositiveAndBelow (tempoIndex, TempoSyncTable::numTempoDivisions) ? tempoIndex : quarterTempoIndex;
    // The tempo is read at the time of the call, so a script has to ask again after a tempo
    // change.
    return TempoSyncTable::getMillisecondsForDivision (getHostBpm(), index);
}

// These two are plain proportions and independent of the tempo: 250 ms at 48000 Hz are 12000
// samples.
double Engine::getSamplesForMilliSeconds (double milliSeconds) const { return milliSeconds / 1000.0 * getSampleRate(); }
double Engine::getMilliSecondsForSamples (double samples) const { return samples / getSampleRate() * 1000.0; }
// The four variants without a tempo argument read the host's tempo at the moment of the call and
// leave the arithmetic to the WithTempo methods.
double Engine::getQuarterBeatsForSamples (double samples) const { return getQuarterBeatsForSamplesWithTempo (samples, getHostBpm()); }
double Engine::getQuarterBeatsForMilliSeconds (double milliSeconds) const { return getQuarterBeatsForMilliSecondsWithTempo (milliSeconds, getHostBpm()); }
double Engine::getSamplesForQuarterBeats (double quarterBeats) const { return getSamplesForQuarterBeatsWithTempo (quarterBeats, getHostBpm()); }
double Engine::getMilliSecondsForQuarterBeats (double quarterBeats) const { return getMilliSecondsForQuarterBeatsWithTempo (quarterBeats, getHostBpm()); }

double Engine::getQuarterBeatsForSamplesWithTempo (double samples, double bpm) const
{
    // The divisor is the truncated count. At 120 bpm and 48000 Hz, with a quarter factor of 1, it
    // is 24000, so 36000 samples are 1.5 quarter beats.
    return samples / (double) samplesPerQuarter (bpm, getSampleRate());
}

double Engine::getQuarterBeatsForMilliSecondsWithTempo (double milliSeconds, double bpm) const
{
    // Milliseconds become samples first, so this agrees with the sample-based method for the same
    // stretch of time.
    return getSamplesForMilliSeconds (milliSeconds) / (double) samplesPerQuarter (bpm, getSampleRate());
}

double Engine::getSamplesForQuarterBeatsWithTempo (double quarterBeats, double bpm) const
{
    // The inverse of getQuarterBeatsForSamplesWithTempo: the same integer count is multiplied here
    // and divided there. Only the count per quarter is truncated; the result may be fractional.
    return (double) samplesPerQuarter (bpm, getSampleRate()) * quarterBeats;
}

double Engine::getMilliSecondsForQuarterBeatsWithTempo (double quarterBeats, double bpm) const
{
    // Goes through samples, so the truncation shows in the result: one quarter at 130 bpm and
    // 48000 Hz is 22153 samples, or 461.52 ms, where the exact quotient 60000 / 130 is 461.54.
    return getMilliSecondsForSamples (getSamplesForQuarterBeatsWithTempo (quarterBeats, bpm));
}

//==============================================================================
double Engine::getGainFactorForDecibels (double decibels)
{
    // -6 dB gives 10 to the power of -0.3, about 0.501. At -100 dB and below the result is exactly
    // 0, so that value stands for silence.
    return decibels > -100.0 ? std::pow (10.0, decibels * 0.05) : 0.0;
}

double Engine::getDecibelsForGainFactor (double gainFactor)
{
    // The counterpart with the same floor: 0.5 gives about -6.02 dB. The logarithm of 0 is minus
    // infinity and that of a negative number is undefined, so both are answered with -100 before
    // it is taken.
    return gainFactor > 0.0 ? juce::jmax (-100.0, 20.0 * std::log10 (gainFactor)) : -100.0;
}

double Engine::getFrequencyForMidiNoteNumber (int noteNumber)
{
    // Equal temperament around note 69 at 440 Hz: 12 notes lower, note 57 gives 220 Hz, and note
    // 60 about 261.63 Hz. The cast to double keeps the division by 12 from truncating.
    return 440.0 * std::pow (2.0, ((double) noteNumber - 69.0) / 12.0);
}

double Engine::getPitchRatioFromSemitones (double semiTones)
{
    // An octave of 12 semitones doubles the ratio, -12 halves it, and 0 gives 1.
    return std::pow (2.0, semiTones / 12.0);
}

double Engine::getSemitonesFromPitchRatio (double pitchRatio)
{
    return 1200.0 * std::log2 (pitchRatio);
}

juce::String Engine::getMidiNoteName (int noteNumber)
{
    // Uses sharps, appends the octave and counts middle C as octave 3: note 60 is C3, 61 is C#3
    // and 0 is C-2.
    return juce::MidiMessage::getMidiNoteName (noteNumber, true, true, 3);
}

// Searches the 128 names that getMidiNoteName makes, so the two can't drift apart. The spelling
// must match exactly, case included: C#3 gives 61, while the flat spelling Db3 gives -1.
int Engine::getMidiNoteFromName (const juce::String& noteName)
{
    for (int i = 0; i < 128; ++i)
        if (getMidiNoteName (i) == noteName)
            return i;

    return -1;
}

juce::String Engine::doubleToString (double value, int digits)
{
    // The toolkit reads 0 places as "as many as it takes": none is a rounded whole number.
    if (digits <= 0 && std::isfinite (value) && std::abs (value) < 9.0e18)
        return juce::String ((juce::int64) std::llround (value));

    // Reached with at least one digit, or for values the integer path can't take: infinities, NaN
    // and magnitudes from 9.0e18, which come close to the end of the 64-bit range. Halves in the
    // integer path round away from zero, so 2.5 with 0 digits becomes 3 and -2.5 becomes -3.
    return juce::String (value, juce::jlimit (0, 32, digits));
}

//==============================================================================
juce::String Engine::getOS()
{
#if JUCE_WINDOWS
    return "WIN";
#elif JUCE_LINUX
    return "LINUX";
#else
    // Decided when the program is built, not while it runs. Any platform other than the two above
    // reports this value.
    return "OSX";
#endif
}

juce::String Engine::getDeviceType()
{
    return DeviceTypeInfo::getDeviceName();
}

juce::var Engine::getDeviceResolution()
{
    const auto r = DeviceTypeInfo::getDisplayResolution();
    // The order is x, y, width, height; scripts pick the values by index.
    return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
}

juce::String Engine::getName() { return ProductInfo::productName; }
juce::String Engine::getVersion() { return ProductInfo::version; }

juce::String Engine::getSystemTime (bool includeDividers)
{
    return juce::Time::getCurrentTime().toISO8601 (includeDividers);
}

double Engine::getZoomLevel() const
{
    // The scale factor belongs to the settings side of the controller, hence the cast. It yields
    // null for a null controller too, and both cases end at the neutral scale of 1.
    if (auto* settings = dynamic_cast<GlobalSettingManager*> (getMainController()))
        return settings->getGlobalScaleFactor();

    return 1.0;
}

bool Engine::isMpeEnabled() const
{
    if (auto* mc = getMainController())
        if (auto* automation = mc->getMidiAutomationService())
            return automation->isMpeEnabled();

    return false;
}

juce::var Engine::getPlayHead() const
{
    // Hands out a pointer to the controller's own object, not a copy, so a script that keeps the
    // result sees later changes of the host information.
    if (auto* mc = getMainController())
        return juce::var (&mc->getHostInfoObject());

    return {};
}

// Returns an empty URL for each kind of refusal, which openWebsite takes as the sign to do
// nothing. The characters are tested first, on the raw text, before the toolkit parses it.
juce::URL Engine::parseWebsite (const juce::String& text)
{
    // The toolkit's own launch would hand the text to a shell: only a plain web address goes on.
    for (auto c : text)
        if (! isAllowedUrlCharacter (c))
            return {};

    const juce::URL url (text);
    const auto scheme = url.getScheme().toLowerCase();

    // Other schemes, such as file or mailto, could make the system open something other than a web
    // page. Scheme names ignore case, so the comparison uses the lower-case form.
    if ((scheme != "http" && scheme != "https") || ! url.isWellFormed() || url.getDomain().isEmpty())
        return {};

    // The parser may accept a scheme without the two slashes, as in https:example.com; this asks
    // for them in the text itself. Lower-casing an ASCII scheme keeps its length, so the offset
    // still fits the original text.
    if (! text.substring (scheme.length()).startsWith ("://"))
        return {};

    // The parsed form re-encodes the query and the fragment ("#/page?x=1" would lose its
    // '?'): the checked text goes on as it stands.
    return juce::URL::createWithoutParsing (text);
}

void Engine::openWebsite (const juce::String& text)
{
    const auto url = parseWebsite (text);

    if (url.isEmpty())
        return;

    // The URL is captured by value and the engine is not captured at all, so the delayed call
    // stays valid if the script is gone after the 300 ms.
    juce::Timer::callAfterDelay (300, [url] { UserInteraction::getCurrent().openUrl (url); });
}

//==============================================================================
void Engine::allNotesOff()
{
    if (auto* mc = getMainController())
        mc->allNotesOff (false);
}

int Engine::getNumVoices() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getNumActiveVoices() : 0;
}

double Engine::getCpuUsage() const
{
    auto* mc = getMainController();
    return mc != nullptr ? (double) mc->getCpuUsage() : 0.0;
}

double Engine::getMemoryUsage() const
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return 0.0;

    // Summed as a 64-bit integer, because the samples of several pools can exceed 2 GB.
    juce::int64 bytes = 0;

    if (auto* pool = getProjectSoundPool (mc))
        bytes += pool->getMemoryUsageForAllSamples();

    // The expansions have pools of their own, which the project's pool does not include. They are
    // skipped while the expansion handler is disabled, and so is an expansion without a sample
    // pool.
    if (auto* expansions = dynamic_cast<ExpansionHandler*> (mc->getExpansionService()); expansions != nullptr && expansions->isEnabled())
        for (int i = 0; i < expansions->getNumExpansions(); ++i)
            if (auto* e = expansions->getExpansion (i))
                if (auto* pool = getSoundPool (*e))
                    bytes += pool->getMemoryUsageForAllSamples();

    // Converts bytes to units of 1024 * 1024: 157286400 bytes are reported as 150.
    return (double) bytes / 1024.0 / 1024.0;
}

double Engine::getMasterPeakLevel (int channel) const
{
    if (auto* mc = getMainController())
        if (auto* chain = mc->getMainSynthChain())
        {
            const auto& values = static_cast<Processor*> (chain)->getDisplayValues();
            // Channel 0 is the left one; every other number gives the right one.
            return channel == 0 ? values.outL : values.outR;
        }

    return 0.0;
}

void Engine::setLatencySamples (int latency)
{
    if (auto* mc = getMainController())
        mc->setReportedLatency (latency);
}

int Engine::getLatencySamples() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getReportedLatency() : 0;
}

bool Engine::setMinimumSampleRate (double minimumRate)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return false;

    // The rate is limited to 1 to 384000 before it is stored. The refresh has to follow, as it
    // works out the oversampling from the new minimum, and its answer is what the script gets.
    mc->setMinimumSampleRate (juce::jlimit (1.0, 384000.0, minimumRate));
    return mc->refreshOversampling();
}

void Engine::setAllowDuplicateSamples (bool shouldAllow)
{
    if (auto* pool = getProjectSoundPool (getMainController()))
        pool->setAllowDuplicateSamples (shouldAllow);
}

double Engine::getPreloadProgress() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getSampleManager().getPreloadProgress() : 0.0;
}

juce::String Engine::getPreloadMessage() const
{
    auto* mc = getMainController();
    return mc != nullptr ? mc->getSampleManager().getPreloadMessage() : juce::String();
}

void Engine::setLowestKeyToDisplay (int keyNumber)
{
    if (auto* mc = getMainController())
        mc->getKeyboardState().setLowestKeyToDisplay (keyNumber);
}

void Engine::setKeyColour (int keyNumber, const juce::var& colour)
{
    // The script's colour may come in different forms; getColourFromVar brings it to the number
    // that juce::Colour takes.
    if (auto* mc = getMainController())
        mc->getKeyboardState().setKeyColour (keyNumber, juce::Colour (ScriptingApi::Colours::getColourFromVar (colour)));
}

void Engine::extendTimeOut (int milliSeconds)
{
    // Only a script processor with an engine has a running time limit to extend; elsewhere the
    // call does nothing.
    if (auto* jp = dynamic_cast<JavascriptProcessor*> (getProcessor()))
        if (auto* engine = jp->getScriptEngine())
            engine->extendTimeout ((double) milliSeconds);
}

void Engine::setCompileProgress (double progress)
{
    // Least form until the compile progress window is built: no compilation has a progress
    // target yet, so there is nothing to set.
    juce::ignoreUnused (progress);
}

//==============================================================================
juce::File Engine::getUserPresetFolder()
{
    return FrontendHandler::getUserPresetDirectory();
}

void Engine::loadNextUserPreset (bool stayInDirectory)
{
    // Stepping is left to the preset handler on the message thread. Called from another thread,
    // getCurrentUserPresetName can still give the old name right after this.
    callOnMessageThread ([stayInDirectory] (MainController& mc) { mc.getUserPresetHandler().stepPreset (true, stayInDirectory); });
}

void Engine::loadPreviousUserPreset (bool stayInDirectory)
{
    callOnMessageThread ([stayInDirectory] (MainController& mc) { mc.getUserPresetHandler().stepPreset (false, stayInDirectory); });
}

juce::String Engine::getCurrentUserPresetName() const
{
    auto* mc = getMainController();
    // The name is the file name alone, without its folder, so presets of the same name in two
    // folders look alike here.
    return mc != nullptr ? mc->getUserPresetHandler().getCurrentlyLoadedFile().getFileNameWithoutExtension() : juce::String();
}

void Engine::saveUserPreset (const juce::var& presetName)
{
    // A File names the target itself; any other value is a preset name beside the current one.
    if (const auto* f = ScriptingObjects::ScriptFile::getFileOf (presetName))
    {
        // The file is copied into the lambda because the pointer belongs to the script's value,
        // which may be gone when the message thread gets to it. The handler is told of the file
        // first, then the preset is written.
        callOnMessageThread ([file = *f] (MainController& mc) {
            mc.getUserPresetHandler().setCurrentlyLoadedFile (file);
            UserPresetHelpers::saveUserPreset (&mc, file, juce::sendNotification);
        });
        return;
    }

    const auto name = presetName.toString();
    callOnMessageThread ([name] (MainController& mc) { mc.getUserPresetHandler().savePreset (name); });
}

void Engine::loadUserPreset (const juce::var& preset)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // Accepts a script File or text. An absolute path is used as it stands, with its extension; a
    // relative one lies in the preset folder and gets the extension appended, so Leads/Bright
    // becomes Leads/Bright.preset there.
    const auto* scriptFile = ScriptingObjects::ScriptFile::getFileOf (preset);
    const auto path = scriptFile != nullptr ? scriptFile->getFullPathName() : preset.toString();
    const auto file = juce::File::isAbsolutePath (path) ? juce::File (path) : getUserPresetFolder().getChildFile (path + ".preset");

    // During start-up and a host's state restore the host's state wins.
    if (! mc->getKillStateHandler().isAudioRunning())
        return;

    // A missing preset is ignored without a message, and the current one stays loaded.
    if (! file.existsAsFile())
        return;

    callOnMessageThread ([file] (MainController& c) {
        auto& handler = c.getUserPresetHandler();
        // The handler learns the current file after the load, and both steps run in the same
        // message, so no other message comes between them.
        handler.loadUserPresetFromFile (file);
        handler.setCurrentlyLoadedFile (file);
    });
}

juce::var Engine::getUserPresetList() const
{
    // Builds names that loadUserPreset accepts: the path is taken relative to this folder, the
    // extension is cut off and backslashes become slashes. Leads\Bright.preset turns into
    // Leads/Bright on any platform.
    const auto folder = getUserPresetFolder();
    juce::Array<juce::var> list;

    // A link back up the tree would be searched for ever.
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*.preset", juce::File::FollowSymlinks::noCycles))
    {
        const auto relative = f.getRelativePathFrom (folder);
        list.add (relative.upToFirstOccurrenceOf (".preset", false, true).replaceCharacter ('\\', '/'));
    }

    return list;
}

void Engine::setUserPresetTagList (const juce::var& tags)
{
    if (! tags.isArray())
        return;

    // The tags are turned into strings here, on the calling thread, so the posted function holds
    // plain text and does not touch the script's array later.
    juce::StringArray list;

    for (const auto& t : *tags.getArray())
        list.add (t.toString());

    // The tag database belongs to the message thread.
    callOnMessageThread ([list] (MainController& mc) { mc.getUserPresetHandler().getTagCache().tagList = list; });
}

void Engine::addModuleStateToUserPreset (const juce::String& moduleId)
{
    auto* mc = getMainController();

    if (mc == nullptr || midiProcessor == nullptr)
        return;

    auto& handler = mc->getUserPresetHandler();

    // An empty ID is the way to start over: it clears the stored IDs and adds nothing.
    if (moduleId.isEmpty())
    {
        handler.clearStoredModuleIds();
        return;
    }

    // The ID is looked up in the whole tree of the main chain. An unknown ID is ignored.
    auto* module = findProcessorWithId (mc->getMainSynthChainProcessor(), moduleId);

    // The state of a module with chains would bring modules along.
    if (module == nullptr || hasChainBelow (*module))
        return;

    handler.addModuleStateToUserPreset (moduleId);
}

// Answers with the position of the controller's first entry in the list of all entries, or -1 if
// it has none. With two entries on controller 1 and one on controller 7, asking for 1 gives 0 and
// asking for 7 gives 2.
int Engine::isControllerUsedByAutomation (int controllerNumber) const
{
    auto* mc = getMainController();
    auto* automation = mc != nullptr ? dynamic_cast<MidiControllerAutomationHandler*> (mc->getMidiAutomationService()) : nullptr;

    if (automation == nullptr)
        return -1;

    // Learning binds a controller on the audio thread, and other threads bind and remove under
    // the same lock.
    const LockHelpers::ScopedEngineLock sl (mc, LockHelpers::Type::AudioLock);

    // The entries count in controller order.
    int index = 0;

    for (int c = 0; c < MidiControllerAutomationHandler::numControllers; ++c)
    {
        const int size = automation->getDataForController (c).size();

        // By now the index holds the number of entries on lower controllers. A controller without
        // entries must give -1 here, since the index would name the next controller's entry.
        if (c == controllerNumber)
            return size > 0 ? index : -1;

        index += size;
    }

    // Reached for controller numbers outside the table, which the loop does not meet.
    return -1;
}

juce::String Engine::getMacroName (int index) const
{
    // Scripts count macros from 1 while the chain counts from 0. Index 0, an index past the last
    // macro and a missing chain all end at the text below.
    if (auto* mc = getMainController())
        if (auto* chain = mc->getMainSynthChain(); chain != nullptr && index >= 1 && index <= MacroControlBroadcaster::numMacros)
            if (auto* data = chain->getMacroControlData (index - 1))
                return data->getMacroName();

    return "Undefined";
}

void Engine::setFrontendMacros (const juce::var& names)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // Anything but an array switches the macros off and leaves their names as they are. An empty
    // array also switches them off, but clears the names in the loop below.
    if (! names.isArray())
    {
        mc->getMacroManager().setEnableMacroOnFrontend (false);
        return;
    }

    const auto& list = *names.getArray();
    mc->getMacroManager().setEnableMacroOnFrontend (! list.isEmpty());

    // Runs over all macros and not over the list, so macros beyond its end get an empty name and
    // surplus names are ignored. A list of two names sets the first two macros and clears the
    // rest.
    if (auto* chain = mc->getMainSynthChain())
        for (int i = 0; i < MacroControlBroadcaster::numMacros; ++i)
            if (auto* data = chain->getMacroControlData (i))
                data->setMacroName (i < list.size() ? list[i].toString() : juce::String());
}

//==============================================================================
void Engine::showErrorMessage (const juce::String& message, bool isCritical)
{
    // A message that is not critical is dropped here without a trace.
    if (auto* mc = getMainController(); mc != nullptr && isCritical)
        mc->postOverlayMessage (8, message);
}

void Engine::showMessage (const juce::String& message)
{
    if (auto* mc = getMainController())
        mc->postOverlayMessage (12, message);
}

void Engine::showYesNoWindow (const juce::String& title, const juce::String& markdownMessage, const juce::var& callback)
{
    if (getProcessor() == nullptr)
        return;

    // The holder wraps the script function for one argument, the answer.
    WeakCallbackHolder holder (getProcessor(), callback, 1);
    // Without a strong hold, a function written directly in the call could be released before the
    // user has answered, as the script may keep no other reference to it.
    holder.holdStrongly();

    juce::WeakReference<Processor> p (getProcessor());

    // Always posted: the question runs a modal loop, which the calling thread must not wait for.
    juce::MessageManager::callAsync ([p, title, markdownMessage, holder]() mutable {
        // Tested on the message thread, before the dialog appears: a script deleted in the
        // meantime asks no question.
        if (p == nullptr)
            return;

        const juce::var answer (showOkCancelWindow (title, markdownMessage, UserInteraction::Question));
        holder.call (&answer, 1);
    });
}

void Engine::setGlobalFont (const juce::String& fontName)
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return;

    // An empty name brings back the toolkit's default font; any other is looked up through the
    // controller at size 14.
    const auto font = fontName.isEmpty() ? juce::Font() : mc->getFontFromString (fontName, 14.0f);
    mc->setGlobalFont (font);

    // The controller gets the font at once. The look-and-feel is used while painting, so its
    // typeface is exchanged on the message thread.
    callOnMessageThread ([font] (MainController& c) {
        if (auto* laf = c.getMainLookAndFeel())
            laf->setDefaultSansSerifTypeface (font.getTypefacePtr());
    });
}

// Always posted, even from the message thread, unlike callOnMessageThread. The calling script has
// returned to the message loop before the undo sets controls back, which may run script callbacks
// of its own.
void Engine::undo()
{
    juce::WeakReference<Processor> p (getProcessor());

    juce::MessageManager::callAsync ([p] {
        if (auto* processor = p.get())
            processor->getMainController()->getControlUndoManager()->undo();
    });
}

void Engine::redo()
{
    juce::WeakReference<Processor> p (getProcessor());

    juce::MessageManager::callAsync ([p] {
        if (auto* processor = p.get())
            processor->getMainController()->getControlUndoManager()->redo();
    });
}

//==============================================================================
juce::var Engine::createTimerObject() { return juce::var (new ScriptingObjects::TimerObject (getProcessor())); }
juce::var Engine::createMidiList() { return juce::var (new ScriptingObjects::MidiList (getProcessor())); }
juce::var Engine::createMessageHolder() { return juce::var (new ScriptingObjects::ScriptingMessageHolder (getProcessor())); }
juce::var Engine::createSliderPackData() { return juce::var (new ScriptingObjects::ScriptSliderPackData (getProcessor())); }

namespace
{
/** A registered data object as a script value: a null object when there is none. */
juce::var engineDataObjectVar (juce::ReferenceCountedObject* o)
{
    return o != nullptr ? juce::var (o) : juce::var();
}
} // namespace

juce::var Engine::createAndRegisterSliderPackData (int index)
{
    // The data objects come from the script processor, which finds them by index, while
    // createSliderPackData makes a free-standing one. An engine on another kind of processor
    // answers with an empty value.
    auto* holder = dynamic_cast<JavascriptProcessor*> (getProcessor());
    return holder != nullptr ? engineDataObjectVar (holder->getOrCreateSliderPackData (index)) : juce::var();
}

juce::var Engine::createAndRegisterTableData (int index)
{
    auto* holder = dynamic_cast<JavascriptProcessor*> (getProcessor());
    return holder != nullptr ? engineDataObjectVar (holder->getOrCreateTableData (index)) : juce::var();
}

juce::var Engine::createAndRegisterAudioFile (int index)
{
    auto* holder = dynamic_cast<JavascriptProcessor*> (getProcessor());
    return holder != nullptr ? engineDataObjectVar (holder->getAudioFile (index)) : juce::var();
}

juce::var Engine::createGlobalScriptLookAndFeel()
{
    auto* mc = getMainController();

    if (mc == nullptr)
        return {};

    // One look-and-feel is shared through the controller. A second call returns the existing
    // object, so styles set by one script are seen by another.
    if (auto* existing = dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (mc->getCurrentScriptLookAndFeelObject()))
        return juce::var (existing);

    // The value takes its reference before the raw pointer goes to the controller. That keeps the
    // count above zero during the registration.
    const juce::var object (new ScriptingObjects::ScriptedLookAndFeel (getProcessor()));
    mc->setCurrentScriptLookAndFeel (dynamic_cast<ScriptingObjects::ScriptedLookAndFeel*> (object.getObject()));
    return object;
}

bool Engine::setCurrentExpansion (const juce::String& expansionName)
{
    auto* mc = getMainController();

    if (auto* expansions = mc != nullptr ? dynamic_cast<ExpansionHandler*> (mc->getExpansionService()) : nullptr)
        return expansions->setCurrentExpansionByName (expansionName);

    return false;
}

juce::var Engine::createExpansionHandler()
{
    auto* p = getProcessor();
    return p != nullptr ? juce::var (new ScriptExpansionHandler (p)) : juce::var();
}

juce::var Engine::getExpansionList() const { return ScriptExpansionHandler::makeExpansionList (getProcessor(), getMainController()); }

juce::var Engine::createDspNetwork (const juce::String& id) const
{
    juce::ignoreUnused (id);
    return {};
}

juce::var Engine::getDspNetworkReference (const juce::String& processorId, const juce::String& networkId) const
{
    juce::ignoreUnused (processorId, networkId);
    return {};
}

//==============================================================================
juce::File Engine::getJsonFile (const juce::String& fileName) const
{
    // An absolute path is taken as it is. A relative one is placed in the preset folder, so
    // dumpAsJSON and loadFromJSON find the same file for the same name.
    if (juce::File::isAbsolutePath (fileName))
        return juce::File (fileName);

    juce::File folder;

    if (auto* mc = getMainController())
        if (auto* handler = mc->getFrontendHandler())
            folder = handler->getFolderOfType (FileHandlerBase::UserPresets);

    // A default-made File means that no handler gave a folder. Without this fallback the child
    // path would be built on an empty path.
    if (folder == juce::File())
        folder = getUserPresetFolder();

    return folder.getChildFile (fileName);
}

void Engine::dumpAsJSON (const juce::var& object, const juce::String& fileName) const
{
    if (! object.isObject())
        return;

    // Tested before the text is made, because the JSON writer follows references recursively and
    // would not come to an end on an object that contains itself.
    if (refersToItselfOrNestsTooDeep (object))
    {
        reportToConsole ("Can't export an object that contains itself as JSON");
        return;
    }

    const auto file = getJsonFile (fileName);
    // Written over several lines, with up to 8 decimal places for numbers.
    const auto text = juce::JSON::toString (object, false, 8);

    // A temporary file moved over the old one: a full disk keeps the old file.
    if (file.isDirectory())
        reportToConsole ("Can't write JSON over the folder " + file.getFullPathName());
    else if (const auto r = PresetFileHelpers::writeDataReplacing (text.toRawUTF8(), text.getNumBytesAsUTF8(), file); r.failed())
        reportToConsole (r.getErrorMessage());
}

juce::var Engine::loadFromJSON (const juce::String& fileName) const
{
    const auto file = getJsonFile (fileName);

    juce::String text;

    // A file that is missing or can't be read gives an empty value and no console message.
    if (! loadRegularFileAsText (file, text))
        return {};

    // The file is outside input: a text nested too deep is refused before it is parsed.
    return SafeJson::parse (text);
}

bool Engine::matchesRegex (const juce::String& text, const juce::String& pattern, double deadline)
{
    // std::regex works on char, so both texts are turned into UTF-8 bytes.
    const auto p = pattern.toStdString();
    const auto s = text.toStdString();

    // Whether a match exists is the same for both matchers: the one without recursion per
    // character first, the backtracking one for the back-references it does not take.
    if (auto re = compileRegex (p, true))
        return searchWithin (s, *re, deadline, nullptr, nullptr).value_or (false);

    // Reached only if the first compilation failed: because of a back-reference, on a library
    // without the other matcher, or for a pattern that neither accepts. A search that ran into a
    // limit has already returned false above, so a script can't tell a search that was cut short
    // from a text without a match.
    if (auto re = compileRegex (p, false))
        return searchWithin (s, *re, deadline, nullptr, nullptr).value_or (false);

    return false;
}

juce::var Engine::getRegexMatches (const juce::String& text, const juce::String& pattern, double deadline)
{
    const auto p = pattern.toStdString();
    const auto s = text.toStdString();
    BoundedMatch match;
    bool stackExhausted = false;
    std::optional<bool> found;

    // The backtracking matcher gives ECMAScript's groups; a text too long for its recursion
    // falls back to the other matcher, whose groups differ only for lazy or alternative choices.
    if (auto re = compileRegex (p, false))
        found = searchWithin (s, *re, deadline, &match, &stackExhausted);

    // Only an exhausted stack earns a second attempt. After a passed deadline another search would
    // just take more time.
    if (! found.has_value() && stackExhausted)
        if (auto re = compileRegex (p, true))
            found = searchWithin (s, *re, deadline, &match, nullptr);

    // No match, a bad pattern and a search cut short all give undefined, so a script can tell them
    // from a match with empty groups.
    if (! found.value_or (false))
        return juce::var::undefined();

    juce::Array<juce::var> groups;

    // Index 0 is the whole match and the groups follow in the order of their opening brackets. A
    // group that took no part becomes an empty string, which keeps the later indices in place. The
    // length is a byte count, as fromUTF8 expects.
    for (const auto& m : match)
        groups.add (m.matched ? juce::String::fromUTF8 (m.first.get(), (int) (m.second.get() - m.first.get())) : juce::String());

    return groups;
}

// Read each time a script starts a regular expression, so an extension of the time limit made
// earlier in the same call counts. The load is relaxed because only the number itself matters. The
// 0 at the end makes RegexLimits use its own time span.
double Engine::getRunningDeadline() const noexcept
{
    if (auto* jp = dynamic_cast<JavascriptProcessor*> (getProcessor()))
        if (auto* engine = jp->getScriptEngine())
            return engine->getRootObject()->deadline.load (std::memory_order_relaxed);

    return 0.0;
}

bool Engine::sortWithFunction (const juce::var& array, const juce::var& sortFunction)
{
    auto* list = array.getArray();
    auto* jp = dynamic_cast<JavascriptProcessor*> (getProcessor());
    auto* engine = jp != nullptr ? jp->getScriptEngine() : nullptr;

    // Without an array, a callable function or an engine to run it, nothing is touched and the
    // answer is false.
    if (list == nullptr || isCallableScriptObject (sortFunction) == nullptr || engine == nullptr)
        return false;

    // Empty arrays and single elements count as sorted, and the script function is not called.
    if (list->size() < 2)
        return true;

    const auto comesBefore = [&] (const juce::var& a, const juce::var& b) {
        // The values are copied into an array since the native call takes a pointer to its
        // arguments. A negative answer means that the first one comes before the second; zero and
        // positive answers keep the present order.
        juce::var args[] = { a, b };
        return ScriptValues::toInt (engine->callExternalFunctionRaw (sortFunction, juce::var::NativeFunctionArgs (juce::var(), args, 2))) < 0;
    };

    // A bottom-up merge sort on a copy: every index stays in range whatever the function answers,
    // and a comparison that throws leaves the script's array as it was.
    juce::Array<juce::var> source (*list), target;
    // The target needs its full size at once, because the merge writes through references by index
    // and does not append.
    target.resize (source.size());
    const int n = source.size();

    // Each pass merges neighbouring sorted runs of the given width and doubles it. For 3, 1, 2 in
    // ascending order, width 1 gives 1, 3, 2 and width 2 gives 1, 2, 3.
    for (int width = 1; width < n; width *= 2)
    {
        for (int start = 0; start < n; start += 2 * width)
        {
            // Both ends are cut to the array's size. With 5 elements, width 2 and start 4, mid and
            // end are both 5: the right run is empty and the last element is copied over as it is.
            const int mid = juce::jmin (start + width, n), end = juce::jmin (start + 2 * width, n);
            int i = start, j = mid, k = start;

            // The right element goes first only when it comes strictly before: equal keys keep
            // their order.
            while (i < mid && j < end)
                target.getReference (k++) = comesBefore (source.getReference (j), source.getReference (i)) ? source.getReference (j++) : source.getReference (i++);

            // At most one of the two runs has elements left, and they are sorted already, so they
            // are copied without asking the script function.
            while (i < mid)
                target.getReference (k++) = source.getReference (i++);

            while (j < end)
                target.getReference (k++) = source.getReference (j++);
        }

        // The merged result becomes the input of the next pass, and the old input serves as the
        // next target without a new allocation. After the last pass the sorted data is in the
        // source.
        source.swapWith (target);
    }

    *list = std::move (source);
    // The script's own array now holds the sorted values, so no new array is returned. Changes
    // that the compare function made to that array during the sort have been replaced.
    return true;
}

//==============================================================================
juce::var Engine::loadAudioFilesIntoPool() const
{
    // Collects reference texts: first those of the entries in the pool, then those its data
    // provider lists. Without a project pool the array stays empty, so a script can loop over the
    // result in either case.
    juce::Array<juce::var> references;

    if (auto* pools = PoolCollection::getProjectPoolCollection (getMainController()))
        if (auto* pool = pools->getPoolBase (FileHandlerBase::AudioFiles))
        {
            for (int i = 0; i < pool->getNumEntries(); ++i)
                references.add (pool->getReferenceAt (i).getReferenceText());

            if (auto* provider = pool->getDataProvider())
                for (const auto& r : provider->getListOfAllEntries())
                    references.add (r.getReferenceText());
        }

    return references;
}

} // namespace tovel
