#pragma once

#include "scripting/api/ApiClass.h"

#include <gtest/gtest.h>

#include <vector>

namespace velmora::test
{

/** Calls a script method of the class by name through its method table, as a script's
    Object.method(args) does; a name that is not registered with that many arguments fails the
    test and gives void. */
inline juce::var callMethod (tovel::ApiClass& c, const char* name, std::vector<juce::var> args = {})
{
    const auto slot = c.getIndexAndNumArgs (juce::Identifier (name));

    if (! slot.isValid() || slot.numArgs != (int) args.size())
    {
        ADD_FAILURE() << name << " is not registered with " << args.size() << " arguments";
        return {};
    }

    return c.callFunction (slot.index, args.data(), (int) args.size());
}

} // namespace velmora::test
