#pragma once

#include "core/controller/MainController.h"
#include "core/threading/LockHelpers.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "scripting/processors/ProcessorWithScriptingContent.h"

#include <cmath>

namespace tovel
{

/** What the six script module types (modulators, effects, the synthesiser) share. */
namespace ScriptModuleSupport
{
/** [audio thread, wait-free] Holds the script lock for its lifetime when it was free: the audio
    callbacks never run the interpreter while the scripting thread runs onControl, a timer or a
    compilation on it. When it is busy the caller leaves its output as it is. */
class AudioThreadScriptLock
{
public:
    explicit AudioThreadScriptLock (MainController* mc) noexcept
        : lock (*mc->getLockForType (LockHelpers::Type::ScriptLock)),
          locked (lock.tryEnter())
    {
    }

    ~AudioThreadScriptLock()
    {
        if (locked)
            lock.exit();
    }

    bool isLocked() const noexcept { return locked; }

private:
    const LockHelpers::EngineMutex& lock;
    const bool locked;

    JUCE_DECLARE_NON_COPYABLE (AudioThreadScriptLock)
};

/** The time an event callback on the audio thread (onVoiceStart, onNoteOn, ...) may run, as a
    MIDI callback's there. */
constexpr double audioEventTimeout = 0.03;

/** The time a processBlock callback may run: its work grows with the block (8192 samples of an
    offline render), and one that ran out stays off until another callback succeeds. */
constexpr double audioBlockTimeout = 0.5;

/** [audio thread, under the script lock] Runs the callback with the given time-out: the engine
    otherwise keeps the last one set (the compilation's or onControl's, seconds), so a script
    that never ends would hold the audio thread that long. */
inline juce::var runAudioCallback (TovelJavascriptEngine& e, int callback, juce::Result& result, double timeoutSeconds)
{
    e.setTimeout (timeoutSeconds);
    return e.runCallback (callback, &result);
}

/** [audio thread, wait-free] Values a script wrote that are not finite become 0. */
inline void zeroNonFinite (float* data, int numValues) noexcept
{
    if (data == nullptr)
        return;

    for (int i = 0; i < numValues; ++i)
        if (! std::isfinite (data[i]))
            data[i] = 0.0f;
}

inline float finiteOrZero (float v) noexcept { return std::isfinite (v) ? v : 0.0f; }

/** The parameters of a module: the active network's, else the script controls. */
inline ScriptParameterHandler& parameterHandlerFor (JavascriptProcessor& jp, ProcessorWithScriptingContent& content) noexcept
{
    if (auto* n = jp.getActiveNetwork())
        return n->getParameterHandler();

    return content.getContentParameterHandler();
}

/** [audio thread] Whether the snippet holds code and the engine of a compilation exists. */
inline bool canRun (const JavascriptProcessor& jp, int snippetIndex) noexcept
{
    auto* s = jp.getSnippet (snippetIndex);
    return s != nullptr && s->isSnippetActive() && jp.getScriptEngine() != nullptr;
}

/** The editor-state ids every type registers, in order: "contentShown", one "...Open" per
    callback, then "externalPopupShown" when asked. */
inline juce::StringArray scriptEditorStates (const JavascriptProcessor& jp, bool withExternalPopup)
{
    juce::StringArray ids { "contentShown" };

    for (int i = 0; i < jp.getNumSnippets(); ++i)
        ids.add (jp.getSnippet (i)->getCallbackName().toString() + "Open");

    if (withExternalPopup)
        ids.add ("externalPopupShown");

    return ids;
}
} // namespace ScriptModuleSupport

} // namespace tovel
