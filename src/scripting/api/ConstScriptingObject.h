#pragma once

#include "scripting/api/ApiClass.h"
#include "scripting/api/ScriptingObject.h"

namespace tovel
{

/** The base of nearly every script API object: a scripting object with a fixed method and
    constant table (ApiClass). Objects that stand for something outside themselves (a module, a
    sound, an expansion) answer objectExists and objectDeleted from their weak reference, and
    their wrappers call checkTargetValid first and return a neutral value when it fails.
*/
class ConstScriptingObject : public ScriptingObject,
                             public ApiClass
{
public:
    /** [scripting or message thread] The processor may be null; see ApiClass for the constant
        count. The instance name stays empty until a subclass sets it. */
    ConstScriptingObject (Processor* p, int numConstants) : ScriptingObject (p), ApiClass (numConstants) {}
    ~ConstScriptingObject() override { masterReference.clear(); }

    /** The class name as scripts see it ("Engine", "File", ...). */
    juce::Identifier getObjectName() const override = 0;

    /** The instance name, or the class name when it is empty. [any thread] */
    juce::Identifier getInstanceName() const override { return instanceName.isNull() ? getObjectName() : instanceName; }

    /** True once the target the object stands for was deleted. */
    virtual bool objectDeleted() const { return false; }

    /** True while the target the object stands for exists. */
    virtual bool objectExists() const { return false; }

    /** True when the target exists and was not deleted; reports nothing. [any thread] */
    bool checkTargetValid() const { return objectExists() && ! objectDeleted(); }

protected:
    juce::Identifier instanceName;

private:
    JUCE_DECLARE_WEAK_REFERENCEABLE (ConstScriptingObject)
};

} // namespace tovel
