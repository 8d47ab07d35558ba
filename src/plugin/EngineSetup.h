#pragma once

namespace tovel
{

class MainController;

/** Puts the layers together for the plug-in: every area registers its module types once per
    process, and every main controller gets the services of every area. */
struct EngineSetup
{
    /** [any thread] The module types and pools of the modules, sampler and scripting layers;
        runs once per process (later calls return at once). */
    static void registerAllTypes();

    /** [message thread] Registers the types (when nobody did yet), then installs the services
        in the order the engine builds them: the scripting thread, the project's file handler and
        pools, the expansions, MIDI learn, the interface. */
    static void installAllServices (MainController& mc);
};

} // namespace tovel
