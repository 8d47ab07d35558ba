#include "scripting/api/SuspensionWait.h"

#include "core/threading/KillStateHandler.h"
#include "scripting/processors/JavascriptProcessor.h"

namespace tovel
{

namespace
{
struct MainControllerWaiter : public SuspensionWaiter
{
    explicit MainControllerWaiter (MainController::KillStateHandler& h) : handler (h) {}

    // A host restoring its state holds the engine itself: nothing to wait for.
    bool isAudioRunning() const override { return handler.isAudioRunning() && ! handler.isStateRestoring(); }
    void waitUntilSuspended (int* waitedMs) override { handler.waitUntilSuspended (waitedMs); }

    MainController::KillStateHandler& handler;
};
} // namespace

void waitUntilVoicesKilled (JavascriptProcessor* p, SuspensionWaiter& handler)
{
    if (! handler.isAudioRunning())
        return;

    int waitedMs = voiceKillWaitLimitMs;
    handler.waitUntilSuspended (&waitedMs);

    // The wait for a quiet engine is not the script's time.
    if (p != nullptr)
        if (auto* engine = p->getScriptEngine())
            engine->extendTimeout ((double) waitedMs);
}

void waitUntilVoicesKilled (MainController& mc, JavascriptProcessor* p)
{
    MainControllerWaiter waiter (mc.getKillStateHandler());
    waitUntilVoicesKilled (p, waiter);
}

void waitUntilVoicesKilled (JavascriptProcessor* p)
{
    if (auto* owner = p != nullptr ? p->getScriptMainController() : nullptr)
        waitUntilVoicesKilled (*owner, p);
}

} // namespace tovel
