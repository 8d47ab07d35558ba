#pragma once

namespace tovel
{

/** How deep the interpreter may go into the stack of the thread it runs on.

    Running and parsing a script recurse through the tree: a call inside a long expression inside
    a recursive function multiplies what each level costs, and the stack of a host's audio or
    worker thread may be a fraction of the main thread's. So the recursive nodes and the parser
    compare the stack position with a limit a safety margin above the thread's real end, and a
    script that would pass it gets the located error "Stack overflow" instead of crashing the host.

    The real end is measured once per thread, the first time a script goes deep or a parser runs
    there (the system call may allocate). Until then a run starts with a provisional limit a
    fixed distance below the highest place a run started on that thread, which needs no system
    call: shallow callbacks on an audio thread never measure anything.

    [any thread] Every stack grows downwards on the targets this builds for.
*/
namespace ScriptStack
{
/** The current position in this thread's stack. Inline, so it is the caller's frame. */
inline const char* getPosition() noexcept
{
    return static_cast<const char*> (__builtin_frame_address (0));
}

/** [any thread, wait-free, allocates nothing] The limit a run starting here begins with: the
    measured one when this thread was measured, else the provisional one. */
const char* getEntryLimit() noexcept;

/** [any thread] The lowest position scripts may reach on this thread: its real end plus the
    margin that raising and reporting the error needs. The first call on a thread measures it
    (may allocate); later calls are wait-free. */
const char* getThreadLimit() noexcept;

/** The text of the error a run or parse raises at the limit. */
constexpr const char* overflowMessage = "Stack overflow";
} // namespace ScriptStack

} // namespace tovel
