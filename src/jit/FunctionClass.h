#pragma once

#include "jit/FunctionInfo.h"
#include "tools/DebugInformationBase.h"

namespace xova::jit
{

/** The functions and constants of one namespace that owns functions: a class, a struct type,
    the global scope, "Math", "Console", the operators of a complex type. Calls are resolved by
    asking the classes in reach for the descriptions of a name; sub-classes are searched after
    the class's own functions. Debuggable (the code editor lists it under its class name) and
    observed through weak references. [the compiling thread] May allocate. */
class FunctionClass : public tovel::DebugableObjectBase,
                      public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<FunctionClass>;

    /** The special member functions of complex types, by kind. */
    enum SpecialFunctionType
    {
        AssignOverload = 0,
        NativeTypeCast = 1,
        Subscript = 2
    };

    /** The fixed name of a special function: "operator=", "type_cast", "operator[]". */
    static juce::Identifier getSpecialSymbol (SpecialFunctionType type);

    explicit FunctionClass (const NamespacedIdentifier& classId);
    ~FunctionClass() override;

    const NamespacedIdentifier& getClassName() const noexcept { return classId; }

    /** Takes ownership of the description; a name without namespaces becomes the child of the
        class name. */
    void appendFunction (FunctionInfo* info);

    /** Gives the function added last its description text and renames its arguments, in order,
        for as many names as are given. */
    void describeLast (const juce::String& text, const juce::StringArray& argumentNames = {});

    void appendConstant (const juce::Identifier& name, const TypedValue& value);

    /** Gives every overload of the name an assembly inliner, unless its first overload already
        has an inliner. A name without namespaces is taken as the class's child. */
    void attachInliner (const NamespacedIdentifier& name, const Inliner::Func& asmFunction);

    /** Shares the inliner among every overload of the name, unless its first overload already
        has one. */
    void attachInliner (const NamespacedIdentifier& name, Inliner* inliner);

    /** A new description named after the kind (kind 1 "type_cast", 2 "operator[]", any other
        "operator="), appended to the class and returned. */
    FunctionInfo* createSpecialFunction (int kind);

    void addSubClass (FunctionClass* subClass);

    /** True for the class name itself, for a function of the class and for what a sub-class has. */
    virtual bool hasFunction (const NamespacedIdentifier& name) const;

    /** Appends every function of that name (when the name is the class's child), else asks
        each sub-class. */
    virtual void collectMatches (juce::Array<FunctionInfo>& results, const NamespacedIdentifier& name) const;

    /** Copies the description's native pointer into the first function of the same name with
        the same argument and return types; false when there is none. */
    bool takeCompiledPointer (const FunctionInfo& info);

    /** Fills in the native pointer of a call's description: from the first function of that
        name with exactly these argument types (true only when its pointer is set), else from
        the first with as many arguments that are equal or both numeric (true even without a
        pointer); false when neither exists. */
    bool findPointerFor (FunctionInfo& info) const;

    bool hasConstant (const NamespacedIdentifier& name) const;

    /** The constant of that name here or in a sub-class; the empty value when there is none. */
    TypedValue constantValue (const NamespacedIdentifier& name) const;

    /** A copy of the first special function of the kind (0 "operator=", 1 "type_cast",
        2 "operator[]") with that return type and matching arguments, or an empty description. */
    FunctionInfo findSpecialFunction (SpecialFunctionType type, const TypeDescriptor& returnType,
                                      const juce::Array<TypeDescriptor>& argumentTypes) const;

    int getNumFunctions() const noexcept { return functions.size(); }
    int getNumSubClasses() const noexcept { return subClasses.size(); }
    FunctionClass* getSubClass (int index) const noexcept { return subClasses[index].get(); }
    FunctionInfo* getFunction (int index) const noexcept { return functions[index]; }

    // DebugableObjectBase
    juce::Identifier getObjectName() const override;
    juce::String getDisplayName() const override { return classId.toString(); }
    juce::String getCategoryText() const override { return "API call"; }
    juce::String getDataTypeText() const override { return "Class"; }
    void listConstantNames (juce::Array<juce::Identifier>& names) const override;
    juce::var getConstantValue (int index) const override;

    /** The constant at the index as a debug row: "<class>.<name>", category "Constant", its
        type name, kind 9003 and its value text. */
    tovel::DebugInformationBase::Ptr getChildRow (int index) const override;

protected:
    struct Constant
    {
        juce::Identifier id;
        TypedValue value;
    };

    juce::ReferenceCountedArray<FunctionClass> subClasses;
    NamespacedIdentifier classId;
    juce::OwnedArray<FunctionInfo> functions;
    juce::Array<Constant> constants;

private:
    NamespacedIdentifier qualify (const NamespacedIdentifier& name) const;

    JUCE_DECLARE_WEAK_REFERENCEABLE (FunctionClass)
};

/** A native function as the untyped pointer a function description holds. */
template <typename Fn>
void* nativePointer (Fn* fn) noexcept
{
    return reinterpret_cast<void*> (fn);
}

} // namespace xova::jit
