#pragma once

#include "core/processors/Processor.h"

namespace velmora::test
{

/** Sets an attribute as the message thread does in the tests: without notifications. */
inline void set (tovel::Processor& p, int index, float value)
{
    p.setAttribute (index, value, juce::dontSendNotification);
}

} // namespace velmora::test
