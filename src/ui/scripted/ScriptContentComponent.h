#pragma once

#include "core/processors/Processor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace tovel
{

class JavascriptProcessor;
class ProcessorWithScriptingContent;

// Least form until the script content component is built: it knows its processor and draws
// nothing; the wrappers of the script's components come with the full component.
/** The component that shows a script processor's interface. [message thread] */
class ScriptContentComponent : public juce::Component
{
public:
    explicit ScriptContentComponent (ProcessorWithScriptingContent* p);
    ~ScriptContentComponent() override;

    /** The script processor shown (null once it is deleted). */
    JavascriptProcessor* getScriptProcessor() const;

private:
    juce::WeakReference<Processor> processor;
};

} // namespace tovel
