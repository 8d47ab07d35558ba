#pragma once

#include "jit/FunctionInfo.h"

namespace xova::jit
{

/** The type of every struct and class: named members laid out in declaration order, each at
    the next multiple of its type's alignment, and the member functions. The struct's own
    alignment is its first member's (not the largest), and no padding follows the last member:
    { int a; double b; } is 16 bytes with b at 8, { double d; int i; } is 12. An externally
    defined struct (the engine's event type) takes its member offsets from an engine object.
    [the compiling thread] May allocate. */
class StructType : public ComplexType
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<StructType>;

    /** One member: it lies at object + offset + padding. */
    struct Member
    {
        /** The running offset before the member's padding. */
        juce::uint64 offset = 0;

        /** Bytes inserted before the member to align it. */
        juce::uint64 padding = 0;

        juce::Identifier id;
        TypeDescriptor typeInfo;
        InitialiserList::Ptr defaultValues;
    };

    explicit StructType (const NamespacedIdentifier& id);

    const NamespacedIdentifier& getId() const noexcept { return id; }

    /** Appends a member (the layout places it). */
    void addMember (const juce::Identifier& name, const TypeDescriptor& type);

    /** Appends a member at its place in an engine object (sampleObject): its offset is the
        distance to member, its defaults the member's current value there. Marks the struct as
        externally defined. */
    void addExternalMember (const juce::Identifier& name, const void* sampleObject, const float& member);
    void addExternalMember (const juce::Identifier& name, const void* sampleObject, const double& member);
    void addExternalMember (const juce::Identifier& name, const void* sampleObject, const int& member);

    /** Appends a member function; a name without namespaces becomes the struct's child.
        writesObject: the function changes the object it is called on, so a const one refuses it. */
    void addExternalFunction (const FunctionInfo& info, bool writesObject = false);

    /** True when the member function of the same id and signature changes its object. */
    bool writesObject (const FunctionInfo& info) const;

    bool hasMember (const juce::Identifier& name) const { return findMember (name) != nullptr; }

    /** offset + padding of the member, 0 when there is none. */
    size_t getMemberOffset (const juce::Identifier& name) const;

    /** The member's complex type, or null. */
    ComplexType* getMemberComplexType (const juce::Identifier& name) const;

    /** The member's type, the dynamic descriptor when there is no such member. */
    TypeDescriptor getMemberTypeInfo (const juce::Identifier& name) const;

    /** Gives the member the list as its defaults (null clears them); false when the struct has
        no such member. */
    bool setDefaultValue (const juce::Identifier& name, InitialiserList* defaults);

    int getNumMembers() const noexcept { return members.size(); }
    const Member& getMember (int index) const { return *members.getUnchecked (index); }

    /** Gives the member function of the same id and signature its compiled code; false when
        the struct has no such function. */
    bool injectFunctionPointer (const FunctionInfo& compiled);

    /** The compiled code of the member function of the same id and signature, or null. */
    void* findFunctionPointer (const FunctionInfo& info) const;

    bool isExternallyDefined() const noexcept { return isExternalDefinition; }
    int getNumMemberFunctions() const noexcept { return memberFunctions.size(); }

    // ComplexType
    size_t byteSize() const override;
    size_t alignment() const override;
    void finaliseLayout() override;
    void dumpValues (juce::String& text, int indentLevel, const void* baseAddress, const void* object) const override;

    /** Member by member while the list has children (further members stay as they are, surplus
        children are ignored): a complex member from its child as a list, a primitive one from
        its child's value, which must have the member's type ("type mismatch at index " + i). */
    juce::Result initialiseObject (void* object, const InitialiserList& list) const override;

    /** Per member in order: its defaults, else a complex member's type defaults, else a zero
        of its type. */
    InitialiserList::Ptr defaultInitialiser() const override;

    /** Registers an external struct's own symbols (the struct, its members, its functions)
        unless the handler knows another type of its name; then the alias. */
    void registerSymbols (NamespaceHandler& handler) override;

    /** This struct when it is the wanted type (its members are then not visited), else the
        complex members at their own addresses. */
    bool visitObjects (const ObjectCallback& callback, const ComplexType* wanted, void* object) override;

    /** A class named after the struct holding a copy of every member function. */
    FunctionClass* getFunctionClass() override;

    juce::String ownName() const override { return id.toString(); }

private:
    const Member* findMember (const juce::Identifier& name) const;
    void addExternal (const juce::Identifier& name, const void* sampleObject, const void* member, Types::ID type,
                      const juce::var& value);

    NamespacedIdentifier id;
    juce::Array<FunctionInfo> memberFunctions;

    // The ids and signatures of the member functions that change their object.
    juce::StringArray writingFunctions;
    juce::OwnedArray<Member> members;
    bool isExternalDefinition = false;
};

} // namespace xova::jit
