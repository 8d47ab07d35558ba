#pragma once

#include "core/controller/MainController.h"
#include "core/threading/KillStateHandler.h"

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace velmora::test
{

/** One thread the engine knows as an audio thread; run() executes a function on it and waits.
    The same thread serves every call, as a host's audio thread does, so what it sets up on its
    first use (the toolkit's and the lock-free queues' per-thread state) is there for the next. */
class AudioWorker
{
public:
    explicit AudioWorker (tovel::MainController& mc)
    {
        thread = std::thread ([this, &mc] {
            mc.getKillStateHandler().addCurrentThreadAsAudioThread();
            std::unique_lock<std::mutex> l (mutex);

            for (;;)
            {
                wake.wait (l, [this] { return job != nullptr || quit; });

                if (quit)
                    return;

                (*job)();
                job = nullptr;
                done.notify_all();
            }
        });
    }

    ~AudioWorker()
    {
        {
            const std::lock_guard<std::mutex> l (mutex);
            quit = true;
        }

        wake.notify_all();
        thread.join();
    }

    void run (const std::function<void()>& f)
    {
        std::unique_lock<std::mutex> l (mutex);
        job = &f;
        wake.notify_all();
        done.wait (l, [this] { return job == nullptr; });
    }

    std::thread::id getId() const noexcept { return thread.get_id(); }

private:
    std::mutex mutex;
    std::condition_variable wake, done;
    const std::function<void()>* job = nullptr;
    bool quit = false;
    std::thread thread;
};

} // namespace velmora::test
