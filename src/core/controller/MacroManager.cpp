/*
 * Defines, where ModulatorSynthChain is a complete type, the members that use the weak, non-owning
 * reference to the chain carrying the macros.
 */
#include "core/controller/MacroManager.h"

#include "core/synths/ModulatorSynthChain.h"

namespace tovel
{

MainController::MacroManager::MacroManager() = default;
MainController::MacroManager::~MacroManager() = default;

ModulatorSynthChain* MainController::MacroManager::getMacroChain() const noexcept
{
    return macroChain.get();
}

void MainController::MacroManager::setMacroChain (ModulatorSynthChain* chain)
{
    macroChain = chain;
}

} // namespace tovel
