#pragma once

#include "scripting/api/ApiClass.h"
#include "scripting/api/DebugInformationBase.h"
#include "scripting/engine/JavascriptNamespace.h"

namespace tovel
{

/** One engine callback of the script processor ("onInit", "onNoteOn", ...): the script defines
    its body by name; the processor fills the parameter values before each run. Its debug face
    shows the last run's share of the audio buffer's duration. */
struct TovelJavascriptEngine::RootObject::Callback : public juce::DynamicObject,
                                                     public DebugableObjectBase
{
    static constexpr int maxParameters = 4;

    Callback (const juce::Identifier& name, int numArgs, double bufferTime);
    ~Callback() override;

    juce::Identifier getObjectName() const override { return callbackName; }
    juce::String getDisplayName() const override { return callbackName.toString() + "()"; }
    juce::String getDataTypeText() const override { return "Callback"; }

    /** The last run's time over the buffer duration, in percent with two decimals and "%". */
    juce::String getValueText() const override;

    /** The duration of the last timed run in milliseconds: runCallback times the first run and
        then one in every timedRunInterval. [any thread] */
    std::atomic<double> lastRunMilliseconds { 0.0 };
    static constexpr unsigned int timedRunInterval = 32;
    unsigned int numRuns = 0;

    juce::Identifier parameters[maxParameters];
    juce::var parameterValues[maxParameters];
    juce::NamedValueSet localProperties;
    std::unique_ptr<BlockStatement> statements;

    /** Bodies replaced while the callback ran (a definition run by exec inside it): they live
        until the outermost run ends. */
    std::vector<std::unique_ptr<BlockStatement>> replacedStatements;
    int numRunning = 0;

    juce::Identifier callbackName;
    int numArgs;
    double bufferDuration;
    bool isCallbackDefined = false;

    JUCE_DECLARE_NON_COPYABLE (Callback)
};

/** The root namespace ("root") and everything else the script declares: the other namespaces,
    the engine callbacks, the API classes, the "Globals" object, the included files and the owning
    script processor. One exists per engine, so declarations never outlive a compilation.
    [scripting thread] Filled while parsing, read while running.
*/
struct TovelJavascriptEngine::RootObject::TovelSpecialData : public JavascriptNamespace
{
    using Ptr = juce::ReferenceCountedObjectPtr<TovelSpecialData>;

    /** A file that an "include" read. The path is empty for a script of the embedded
        collection (only absolute files are read once per compilation). */
    struct IncludedFile
    {
        juce::String path;
        juce::String pathForComparison;
        juce::String errorMessage;
        bool included = true;
    };

    TovelSpecialData (RootObject* rootObject, JavascriptProcessor* owner);
    ~TovelSpecialData() override;

    /** The namespace with that id; "root" gives the root data itself; null when missing. */
    JavascriptNamespace* findNamespace (const juce::Identifier& namespaceId) noexcept;

    /** The callback with that name, or null. */
    Callback* getCallback (const juce::Identifier& name) const noexcept;

    /** The registered API class with that name, or null. */
    ApiClass* findApiClass (const juce::Identifier& name) const noexcept;

    /** [scripting thread] Rebuilds the debug rows: constants, registers, API classes, globals,
        root variables (not the built-in names), each namespace with its registers, inline
        functions and constants ("N." names), the root's inline functions, the defined callbacks,
        then the graphics and event objects. Allocates; takes the debug lock for the swap. */
    void createDebugInformation (juce::DynamicObject* rootObject);

    /** [scripting thread] Empties the rows under the debug lock. */
    void clearDebugInformation();

    /** [message or scripting thread] Takes the debug lock. */
    int getNumDebugObjects() const;
    DebugInformationBase::Ptr getDebugInformation (int index) const;

    juce::ReferenceCountedArray<JavascriptNamespace> namespaces;
    juce::ReferenceCountedArray<Callback> callbacks;
    juce::ReferenceCountedArray<ApiClass> apiClasses;
    juce::Array<juce::Identifier> apiIds;
    juce::DynamicObject::Ptr globals;
    juce::Array<IncludedFile> includedFiles;
    JavascriptProcessor* processor;
    RootObject* root;
    juce::ReferenceCountedArray<DebugInformationBase> debugInformationArray;
    juce::CriticalSection debugLock;

    JUCE_DECLARE_NON_COPYABLE (TovelSpecialData)
};

} // namespace tovel
