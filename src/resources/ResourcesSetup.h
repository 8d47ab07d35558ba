#pragma once

namespace tovel
{

class MainController;

/** Sets up the resources layer for a main controller. */
struct ResourcesSetup
{
    /** [message thread] Installs the project's file handler (with its resource pools) and the
        expansion handler, in that order. The sample pool comes with the pools when the sampler
        layer registered it first. */
    static void installServices (MainController& mc);
};

} // namespace tovel
