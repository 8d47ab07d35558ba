#pragma once

#include "core/controller/MainController.h"

#include <atomic>

namespace tovel
{

/** The main controller's macro state: which container carries the macros (the master chain,
    set at start-up), which macro is learning a connection, and whether the front interface
    offers the macros (the script call "setFrontendMacros").

    While the front-end flag is set, user presets store and restore the macro values, and the
    macro panel and the MIDI-learn menu offer the named macros.

    Threads: set on the message or loading thread, read anywhere (atomics and a weak
    reference).
*/
class MainController::MacroManager
{
public:
    MacroManager();
    ~MacroManager();

    /** The container that carries the macros; null until start-up sets the master chain, or
        once it is gone. */
    ModulatorSynthChain* getMacroChain() const noexcept;
    void setMacroChain (ModulatorSynthChain* chain);

    /** The macro that the next touched widget connects to; -1 when none is learning. */
    int getMacroControlLearnMode() const noexcept { return learnIndex.load(); }
    void setMacroControlLearnMode (int macroIndex) noexcept { learnIndex.store (macroIndex); }

    /** Whether the front interface offers the macros. */
    bool isMacroEnabledOnFrontend() const noexcept { return frontendMacros.load(); }
    void setEnableMacroOnFrontend (bool shouldBeEnabled) noexcept { frontendMacros.store (shouldBeEnabled); }

private:
    juce::WeakReference<ModulatorSynthChain> macroChain;
    std::atomic<int> learnIndex { -1 };
    std::atomic<bool> frontendMacros { false };

    JUCE_DECLARE_NON_COPYABLE (MacroManager)
};

} // namespace tovel
