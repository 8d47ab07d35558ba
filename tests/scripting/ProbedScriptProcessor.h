#pragma once

// Script processors for the tests of compilation and control callbacks.

#include "core/controller/GlobalSettingManager.h"
#include "core/controller/TovelSettingsData.h"
#include "scripting/processors/JavascriptMidiProcessor.h"
#include "support/MessageThread.h"
#include "support/TestMainController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>

namespace velmora::test
{

/** A main controller with settings, as the plug-in processor has them. */
struct ControllerWithSettings : public TestMainController,
                                public tovel::GlobalSettingManager
{
    ControllerWithSettings() { setSettingsData (std::make_unique<tovel::TovelSettings::Data> (this)); }

    void set (const juce::Identifier& key, const juce::var& value)
    {
        juce::ValueTree entry (key);
        entry.setProperty ("value", value, nullptr);
        getSettingsData()->getRoot().getChild (0).appendChild (entry, nullptr);
    }
};

/** A script MIDI processor whose scripts can call err(text) (throws the text) and probe(name)
    (counts calls per name and remembers the thread). */
struct ProbedScriptProcessor : public tovel::JavascriptMidiProcessor
{
    using JavascriptMidiProcessor::JavascriptMidiProcessor;

    // The most derived destructor lets go of the host parameters and the queued panel paints, as
    // the module's own does when it is the most derived: a host call or a paint on another thread
    // must not meet a half-taken-apart object.
    ~ProbedScriptProcessor() override
    {
        releaseHostParameters();
        releasePanelPaints();
    }

    void registerApiClasses() override
    {
        JavascriptMidiProcessor::registerApiClasses();

        engine->registerNativeObject ("err", juce::var (juce::var::NativeFunction ([] (const juce::var::NativeFunctionArgs& a) -> juce::var {
                                          throw a.arguments[0].toString();
                                      })));

        engine->registerNativeObject ("probe", juce::var (juce::var::NativeFunction ([this] (const juce::var::NativeFunctionArgs& a) -> juce::var {
                                          const juce::ScopedLock sl (probeLock);
                                          probes.add (a.arguments[0].toString());
                                          probeThread = juce::Thread::getCurrentThreadId();
                                          return {};
                                      })));
    }

    juce::StringArray getProbes() const
    {
        const juce::ScopedLock sl (probeLock);
        return probes;
    }

    juce::Thread::ThreadID getProbeThread() const
    {
        const juce::ScopedLock sl (probeLock);
        return probeThread;
    }

    void setCode (int snippet, const juce::String& code) { getSnippet (snippet)->replaceAllContent (code); }

    void enableCallStack() { callStackEnabled = true; }

    juce::CriticalSection probeLock;
    juce::StringArray probes;
    juce::Thread::ThreadID probeThread = nullptr;
};

/** A probed processor whose scripts can also call addKnob(name): while the interface accepts
    components it makes the knob (or finds it again) at its default value 0, as a fresh onInit
    leaves it. */
struct KnobScriptProcessor : public ProbedScriptProcessor
{
    using ProbedScriptProcessor::ProbedScriptProcessor;

    void registerApiClasses() override
    {
        ProbedScriptProcessor::registerApiClasses();

        engine->registerNativeObject ("addKnob", juce::var (juce::var::NativeFunction ([this] (const juce::var::NativeFunctionArgs& a) -> juce::var {
                                          auto* content = getScriptingContent();

                                          if (! content->isAllowedToCreateComponents())
                                              return -1;

                                          const juce::Identifier name (a.arguments[0].toString());

                                          if (auto* existing = content->getComponentWithName (name))
                                          {
                                              existing->setValue (0.0);
                                              return content->indexOfComponent (name);
                                          }

                                          content->addComponent<tovel::ScriptingApi::Content::ScriptSlider> (name, 0, 0);
                                          return content->getNumComponents() - 1;
                                      })));
    }
};

enum Snippet
{
    onInit,
    onNoteOn,
    onNoteOff,
    onController,
    onTimer,
    onControl
};

/** The result of a compilation, waited for on the message thread. */
inline tovel::JavascriptProcessor::SnippetResult compileAndWait (tovel::JavascriptProcessor& p)
{
    auto result = std::make_shared<tovel::JavascriptProcessor::SnippetResult>();
    auto done = std::make_shared<std::atomic<bool>> (false);

    p.compileScript ([result, done] (const tovel::JavascriptProcessor::SnippetResult& r) {
        *result = r;
        done->store (true);
    });

    EXPECT_TRUE (pumpUntil ([done] { return done->load(); }));
    return *result;
}

} // namespace velmora::test
