#pragma once

#include "tools/SafeChangeBroadcaster.h"

namespace velmora::test
{

/** Counts the changes a broadcaster delivers. */
struct ChangeCounter : public tovel::SafeChangeListener
{
    void changeListenerCallback (tovel::SafeChangeBroadcaster*) override { ++count; }
    int count = 0;
};

} // namespace velmora::test
