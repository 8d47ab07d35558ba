#pragma once

#include "jit/TypeDescriptor.h"

namespace xova::jit
{

/** One template argument of a function or a call: a type, or an int constant when the type's
    identifier is void or dynamic. [any thread] */
struct TemplateParameter
{
    TemplateParameter() = default;
    TemplateParameter (const TypeDescriptor& t) : type (t) {}
    TemplateParameter (int value) : constant (value) {}

    bool isTypeParameter() const noexcept
    {
        auto t = type.getType();
        return t != Types::Void && t != Types::Dynamic;
    }

    /** The type's text, or the constant in decimal. */
    juce::String toString() const { return isTypeParameter() ? type.toString() : juce::String (constant); }

    TypeDescriptor type;
    int constant = 0;
};

} // namespace xova::jit
