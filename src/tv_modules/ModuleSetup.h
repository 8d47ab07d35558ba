#pragma once

namespace tovel
{

class MainController;

/** Sets up the modules layer: the built-in modulators, effects, sound generators and MIDI
    processors, and MIDI learn. */
struct ModuleSetup
{
    /** [any thread] Registers the constructors of the layer's module types with the module
        registries. Safe to call more than once. */
    static void registerTypes();

    /** [message thread] Installs the MIDI automation handler (MIDI learn and MPE set-up). */
    static void installServices (MainController& mc);
};

} // namespace tovel
