#pragma once

#include "scripting/api/ScriptingObject.h"

namespace tovel
{

/** A scripting object whose members are the toolkit's dynamic properties and methods, set by the
    subclass (the script timer object). */
class DynamicScriptingObject : public ScriptingObject,
                               public juce::DynamicObject
{
public:
    explicit DynamicScriptingObject (Processor* p) : ScriptingObject (p) {}
    ~DynamicScriptingObject() override = default;

    /** The class name as scripts see it. */
    virtual juce::Identifier getObjectName() const = 0;

    virtual bool objectDeleted() const = 0;
    virtual bool objectExists() const = 0;

    /** [scripting thread] The script that made the object is about to be compiled again (or
        the object abandoned): stop what it runs (a timer stops here). */
    virtual void prepareForRecompile() = 0;

    /** True when the object exists and was not deleted; reports nothing. */
    bool checkValidObject() const { return objectExists() && ! objectDeleted(); }
};

} // namespace tovel
