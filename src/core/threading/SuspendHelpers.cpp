/*
 * Moves a kill-state ticket between guards so that one owner returns it, through release(). A null
 * controller with ticket 0 is the empty state, in which release() does nothing.
 */
#include "core/threading/SuspendHelpers.h"

#include "core/threading/KillStateHandler.h"

namespace tovel
{

SuspendHelpers::ScopedTicket::ScopedTicket (MainController* m)
{
    if (m != nullptr && m->getKillStateHandler().isAudioRunning())
    {
        mc = m;
        ticket = m->getKillStateHandler().requestNewTicket();
    }
}

SuspendHelpers::ScopedTicket::ScopedTicket (ScopedTicket&& other) noexcept : mc (other.mc), ticket (other.ticket)
{
    // Emptied so that the source's destructor can't return the same ticket again.
    other.mc = nullptr;
    other.ticket = 0;
}

SuspendHelpers::ScopedTicket& SuspendHelpers::ScopedTicket::operator= (ScopedTicket&& other) noexcept
{
    if (this != &other)
    {
        // Returns this guard's own ticket before overwriting it, or it would stay counted.
        release();
        mc = other.mc;
        ticket = other.ticket;
        other.mc = nullptr;
        other.ticket = 0;
    }

    return *this;
}

SuspendHelpers::ScopedTicket::~ScopedTicket()
{
    release();
}

void SuspendHelpers::ScopedTicket::release()
{
    // Tickets taken while the handler ran stay counted until returned, even if it stopped since.
    if (mc != nullptr && ticket != 0)
        mc->getKillStateHandler().invalidateTicket (ticket);

    mc = nullptr;
    ticket = 0;
}

} // namespace tovel
