#pragma once

#include "jit/JitCallableObject.h"
#include "tools/BoundedMpscQueue.h"
#include "tools/LockfreeAsyncUpdater.h"

#include <atomic>

namespace xova::jit
{

/** The "Console" object of compiled code: print, stop and dump. print only queues its value and
    returns it, so it stands inside expressions and may run on the audio thread; the message
    thread drains the queue, formats each value and hands it with "\n" to the scope's debug
    handlers. A full queue drops the value and counts it. Output still queued when the scope goes
    is dropped. [any thread] for the natives; the rest on the message thread. */
class ConsoleFunctions : public JitCallableObject,
                         private tovel::LockfreeAsyncUpdater
{
public:
    static constexpr int queueCapacity = 1024;

    explicit ConsoleFunctions (GlobalScope* scope);
    ~ConsoleFunctions() override;

    /** [any thread] Wait-free, never allocates: queues the value for the message thread. */
    template <typename T>
    T print (T value) noexcept
    {
        post ({ TypedValue (value), {} });
        return value;
    }

    /** [the thread that runs compiled code] Holds it while the scope's breakpoint handler is
        active and the condition is not zero, until the debugger lets it go on. */
    void stop (int condition);

    /** [the thread that runs compiled code] May allocate: queues a text of the latest class's
        data. */
    void dump();

    /** Values dropped because the queue was full. */
    int getNumDropped() const noexcept { return numDropped.load(); }

    /** [message thread] Delivers what is queued now (at most a full queue), without waiting for
        the poll. */
    void deliverPendingMessages();

private:
    struct Message
    {
        TypedValue value;
        juce::String text;
    };

    void post (Message&& m) noexcept;
    void handleAsyncUpdate() override { deliverPendingMessages(); }

    tovel::BoundedMpscQueue<Message> queue { (size_t) queueCapacity };
    std::atomic<int> numDropped { 0 };
};

} // namespace xova::jit
