/*
 * Builds both handlers with a pointer back to the controller and moves each in, file handler
 * before expansion handler.
 */
#include "resources/ResourcesSetup.h"

#include "core/controller/MainController.h"
#include "resources/ExpansionHandler.h"
#include "resources/FrontendHandler.h"

namespace tovel
{

void ResourcesSetup::installServices (MainController& mc)
{
    mc.installService (std::make_unique<FrontendHandler> (&mc));
    mc.installService (std::make_unique<ExpansionHandler> (&mc));
}

} // namespace tovel
