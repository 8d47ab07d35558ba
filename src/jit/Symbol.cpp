#include "jit/Symbol.h"

namespace xova::jit
{

juce::String Symbol::toString() const
{
    if (resolved)
        return typeInfo.toString() + " " + id.toString();

    return "unresolved " + id.toString();
}

} // namespace xova::jit
