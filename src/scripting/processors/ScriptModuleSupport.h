#pragma once

#include "core/controller/MainController.h"
#include "core/threading/LockHelpers.h"
#include "scripting/api/DspFactory.h"
#include "scripting/api/ScriptingApiConsole.h"
#include "scripting/api/ScriptingApiEngine.h"
#include "scripting/processors/JavascriptProcessor.h"
#include "tools/VariantBuffer.h"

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

/** [audio thread] Whether the snippet holds code and the engine of a compilation exists. */
inline bool canRun (const JavascriptProcessor& jp, int snippetIndex) noexcept
{
    auto* s = jp.getSnippet (snippetIndex);
    return s != nullptr && s->isSnippetActive() && jp.getScriptEngine() != nullptr;
}

/** Content, Engine, Console, Libraries, Buffer: the objects of the effects and the synthesiser.
    Returns the Buffer factory. */
template <class ModuleType>
juce::VariantBuffer::Factory* registerScriptEffectObjects (ModuleType& m, TovelJavascriptEngine& e, juce::ReferenceCountedObjectPtr<ScriptingApi::Engine>& engineObject)
{
    engineObject = new ScriptingApi::Engine (&m);
    e.registerNativeObject ("Content", juce::var (m.getScriptingContent()));
    e.registerApiClass (engineObject.get());
    e.registerApiClass (new ScriptingApi::Console (&m));
    e.registerNativeObject ("Libraries", juce::var (new DspFactory::LibraryLoader (&m)));

    auto* factory = new juce::VariantBuffer::Factory();
    e.registerNativeObject ("Buffer", juce::var (factory));
    return factory;
}
} // namespace ScriptModuleSupport

} // namespace tovel
