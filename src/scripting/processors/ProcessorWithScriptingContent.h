#pragma once

#include "scripting/api/ScriptingApiContent.h"

#include <memory>

namespace tovel
{

// Least form until script processors are built: the content a script processor owns.
/** A module whose script builds an interface: its controls are the module's attributes. */
class ProcessorWithScriptingContent
{
public:
    ProcessorWithScriptingContent() : content (std::make_unique<ScriptingApi::Content> (this)) {}
    virtual ~ProcessorWithScriptingContent() = default;

    ScriptingApi::Content* getScriptingContent() const noexcept { return content.get(); }

    /** The value of the control at the index (0 when there is none). */
    float getControlValue (int index) const;
    void setControlValue (int index, float newValue);

    /** The identifier of a parameter: the name of the component with that index, else the "id"
        of the stored component tree's child with that index, else an empty identifier (state,
        MIDI-learn and macro restores compare these). [any thread] May allocate. */
    juce::Identifier getContentParameterIdentifier (int parameterIndex) const;

    /** The control values to apply after the next compilation (a "Content" tree). */
    juce::ValueTree& getRestoredContentValues() noexcept { return restoredContentValues; }

    /** True while onInit or a control callback of this module runs. */
    bool scriptRunning = false;

private:
    juce::ValueTree restoredContentValues { "Content" };
    std::unique_ptr<ScriptingApi::Content> content;
};

} // namespace tovel
