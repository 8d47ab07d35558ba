#pragma once

namespace tovel
{

class MainController;

/** Sets up the scripting layer: the script module types, the hard-coded script processors and
    the scripting thread. */
struct ScriptingSetup
{
    /** [any thread] Registers the constructors of the script processors and the hard-coded
        script processors with the module registries. Safe to call more than once. */
    static void registerTypes();

    /** [message thread] Installs and starts the scripting thread ("Javascript Thread") and gives
        the controller the scripting library loader. */
    static void installServices (MainController& mc);
};

} // namespace tovel
