#pragma once

#include "jit/ClassCompiler.h"
#include "tools/ApiProviderBase.h"

namespace xova::jit
{

/** The handle to one compiled class that its users keep: cheap to copy (copies share the
    class), empty when default-constructed. Functions are looked up once by name and then called
    through their description. [message thread] Look-ups there; the code runs on any thread. */
class JitObject : public tovel::ApiProviderBase
{
public:
    JitObject() = default;
    explicit JitObject (JitCompiledFunctionClass* compiled) : compiledClass (compiled) {}

    /** The first registered function of that name in the class's namespace; an empty
        description (whose call returns 0) when there is none or the handle is empty. */
    FunctionInfo findFunction (const juce::Identifier& name) const;

    explicit operator bool() const noexcept { return compiledClass != nullptr; }
    JitCompiledFunctionClass* getClass() const noexcept { return compiledClass.get(); }

    int getNumDebugObjects() const override;
    tovel::DebugInformationBase::Ptr getDebugInformation (int index) override;

    /** The letter and colour of a value type or entry kind; codes from 255 up that are no entry
        kind leave both as they were. */
    void getColourAndLetterForType (int type, juce::Colour& colour, char& letter) const override;

    /** "<type> <name>: <value>" of the debug item named by the token, or empty. */
    juce::String getHoverString (const juce::String& token) override;

private:
    JitCompiledFunctionClass::Ptr compiledClass;
};

} // namespace xova::jit
