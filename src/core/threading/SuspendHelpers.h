#pragma once

#include "core/threading/SafeFunctionCall.h"

#include <cstdint>

namespace tovel
{

class MainController;

/** Objects that keep the engine suspended while they exist. */
struct SuspendHelpers
{
    /** Holds a kill-state ticket: while any ticket is out the audio thread fades its voices and
        then stays silent. Taken only while the kill-state handler is active. */
    class ScopedTicket
    {
    public:
        ScopedTicket() noexcept = default;

        /** [any thread] Takes a ticket when the handler is active. Takes the ticket lock. */
        explicit ScopedTicket (MainController* mc);

        ScopedTicket (ScopedTicket&& other) noexcept;
        ScopedTicket& operator= (ScopedTicket&& other) noexcept;
        ~ScopedTicket();

        /** Returns the ticket (once). */
        void release();

        uint16_t getTicket() const noexcept { return ticket; }

    private:
        MainController* mc = nullptr;
        uint16_t ticket = 0;

        JUCE_DECLARE_NON_COPYABLE (ScopedTicket)
    };

    /** A ticket type that keeps nothing suspended (for queues that must not stall audio). */
    struct FreeTicket
    {
        FreeTicket() = default;
        explicit FreeTicket (MainController*) {}
    };

    /** An item together with a ticket: with a ScopedTicket the engine stays suspended as long as
        the element exists. */
    template <typename ItemType, typename TicketType>
    struct Suspended
    {
        Suspended() = default;
        Suspended (ItemType i, MainController* mc) : item (std::move (i)), ticket (mc) {}

        Suspended (Suspended&&) = default;
        Suspended& operator= (Suspended&&) = default;

        ItemType item;
        TicketType ticket;
    };
};

} // namespace tovel
