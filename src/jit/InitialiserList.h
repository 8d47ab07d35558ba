#pragma once

#include "jit/TypedValue.h"

namespace xova
{

/** The tree form of a brace list such as { 1.0f, { 2, 3 } }: literal values and nested lists in
    source order, kept apart from any type until a complex type writes them into an object.
    Children are shared: a list made from another refers to the same child objects.
    [the compiling thread] May allocate. */
class InitialiserList : public juce::ReferenceCountedObject
{
public:
    using Ptr = juce::ReferenceCountedObjectPtr<InitialiserList>;

    /** One entry of a list: a value or a nested list. */
    struct ChildBase : public juce::ReferenceCountedObject
    {
        using Ptr = juce::ReferenceCountedObjectPtr<ChildBase>;

        /** The single value the child stands for; false when it has none. */
        virtual bool getValue (TypedValue& result) const = 0;

        /** The child as a list of its own. */
        virtual InitialiserList::Ptr createChildList() const = 0;

        virtual juce::String toString() const = 0;
    };

    /** A literal value. */
    struct ImmediateChild : public ChildBase
    {
        explicit ImmediateChild (const TypedValue& v) : value (v) {}

        bool getValue (TypedValue& result) const override;
        InitialiserList::Ptr createChildList() const override;
        juce::String toString() const override { return value.toString(); }

        TypedValue value;
    };

    /** A nested list: its value only when it holds exactly one child. */
    struct ListChild : public ChildBase
    {
        bool getValue (TypedValue& result) const override;
        InitialiserList::Ptr createChildList() const override;
        juce::String toString() const override;

        juce::ReferenceCountedArray<ChildBase> children;
    };

    InitialiserList() = default;

    /** A list of one value (the defaults of spans, wraps and engine-defined members). */
    static Ptr makeSingleList (const TypedValue& value);

    void addImmediateValue (const TypedValue& value);

    /** Appends a nested list sharing the given list's children. */
    void addChildList (const InitialiserList& list);

    int size() const noexcept { return children.size(); }
    ChildBase* getChild (int index) const noexcept { return children[index].get(); }

    /** True when the child at the index is a nested list. */
    bool isChildList (int index) const;

    /** The child at the index as a list, or null when there is none. */
    Ptr getChildList (int index) const;

    /** Resolves the child at the index to one value: "Can't find item at index " + index
        when there is none, "Can't resolve value at index " + index when it is a list of zero
        or several children. */
    juce::Result getValue (int index, TypedValue& result) const;

    /** "{ " + the children's texts one after the other + "}": { 1, 2 } reads "{ 12}". */
    juce::String toString() const;

    juce::ReferenceCountedArray<ChildBase> children;
};

} // namespace xova
