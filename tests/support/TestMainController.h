#pragma once

#include "core/controller/MainController.h"
#include "core/synths/ModulatorSynthChain.h"

namespace velmora::test
{

/** Installs the engine services of the layers a test executable stands on. Every executable that
    builds a TestMainController defines it once (tests/<area>/TestServices.cpp): the core's
    installs nothing, the plug-in's everything. */
void installTestServices (tovel::MainController& mc);

/** A main controller without a module tree (tests set root when they build one), with the
    services of the test executable's layers installed. Benchmarks use it too. */
struct TestMainController : public tovel::MainController
{
    TestMainController() { installTestServices (*this); }

    tovel::ModulatorSynthChain* getMainSynthChain() override { return root; }
    const tovel::ModulatorSynthChain* getMainSynthChain() const override { return root; }

    tovel::ModulatorSynthChain* root = nullptr;
};

} // namespace velmora::test
