#pragma once

#include <juce_core/juce_core.h>

namespace tovel
{

class Processor;
class ProcessorWithScriptingContent;

/** The tie of a script object to the script processor that made it. The object never keeps its
    processor alive: once the processor is gone both accessors give null. */
class ScriptingObject
{
public:
    /** [scripting or message thread] The processor may be null (objects made outside a script
        processor). Makes the processor's weak-reference master when it has none yet. */
    explicit ScriptingObject (Processor* p);
    virtual ~ScriptingObject();

    ScriptingObject (const ScriptingObject&) = default;
    ScriptingObject& operator= (const ScriptingObject&) = default;

    /** The owning processor's scripting-content part; null without one or once the processor
        is gone. [any thread] */
    ProcessorWithScriptingContent* getScriptProcessor() const noexcept;

    /** The owning processor, or null once it is gone. [any thread] */
    Processor* getProcessor() const noexcept { return processor.get(); }

private:
    juce::WeakReference<Processor> processor;
    ProcessorWithScriptingContent* scriptProcessor = nullptr;
};

} // namespace tovel
