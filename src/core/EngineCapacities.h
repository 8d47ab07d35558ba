#pragma once

namespace tovel
{

/** The engine's fixed capacities in one place. The audio thread relies on them: everything it
    touches is sized from these before rendering starts, and nothing grows while it runs. Classes
    keep the named constant their callers use, defined from these.

    When a fixed-size structure is full the engine degrades (drops and counts, or refuses) rather
    than allocating.
*/
struct EngineCapacities
{
    //==============================================================================
    // Voices and events

    /** Voices of one sound generator, and of the root container. */
    static constexpr int maxVoices = 256;

    /** Events one sound generator (or the engine block) handles per block; later ones drop. */
    static constexpr int maxEventsPerBlock = 256;

    /** Note-offs the engine keeps while it is suspended, to replay when it runs again. */
    static constexpr int maxHeldNoteOffs = 256;

    //==============================================================================
    // Blocks

    /** The largest engine block: a host block above this is rendered in chunks of this size. */
    static constexpr int maxEngineBlockSize = 512;

    /** The block of the FIFO-buffered host path. */
    static constexpr int maxFixedBlockSize = 256;

    /** Engine block sizes are multiples of this (the control rate's step). */
    static constexpr int blockSizeGranularity = 8;

    //==============================================================================
    // Queues between threads

    /** Jobs waiting for the "Sample Loading Thread". The voices' loaders take their own two blocks
        each from this room first; what they leave is the spare room the audio thread's posts fall
        back on (they cannot grow the queue), so a voice restarted fast while the thread is behind
        keeps its fill. */
    static constexpr int sampleThreadQueueSize = 8192;

    /** Functions deferred to the loading thread, each holding the engine suspended: the initial
        room (one block; the queue grows, and only threads that may allocate post to it). */
    static constexpr int deferredFunctionQueueSize = 32;

    /** Calls waiting for the message thread in the lock-free dispatcher. */
    static constexpr int dispatcherQueueSize = 1024;

    /** Times the dispatcher calls a job again that keeps asking for it (one call per 30 ms tick,
        so about six seconds) before it drops the job. */
    static constexpr int dispatcherJobRetries = 200;

    /** Console messages waiting for the message thread. */
    static constexpr int consoleQueueSize = 8192;

    /** Tickets that keep the engine suspended at one time. */
    static constexpr int maxSuspendTickets = 4096;

    /** The scripting thread's compilations, high-priority callbacks, low-priority callbacks and
        deferred panel repaints: initial sizes. The job queues grow when full (only threads that
        may allocate post jobs), so they start with one block each; the repaint queue never
        grows (the audio thread posts to it). */
    static constexpr int scriptCompilationQueueSize = 32;
    static constexpr int scriptHighPriorityQueueSize = 32;
    static constexpr int scriptLowPriorityQueueSize = 32;
    static constexpr int scriptRepaintQueueSize = 1024;

    /** Events a deferred script MIDI processor queues for the scripting thread. */
    static constexpr int scriptDeferredEventQueueSize = 512;

    /** Events a script MIDI processor's calls off the audio thread queue for the next block. */
    static constexpr int scriptEventRequestQueueSize = 512;

    /** Methods a script API class registers per argument count (0 to 5 arguments), and the
        constants it keeps inside the object before it takes them from the heap. */
    static constexpr int apiMethodSlots = 48;
    static constexpr int apiMaxArguments = 5;
    static constexpr int apiInlineConstants = 8;

    //==============================================================================
    // Streaming

    /** Samples preloaded of every streamed sample, unless the sampler says otherwise. */
    static constexpr int defaultPreloadSize = 8192;

    /** The smallest preload a streamed sample gets. */
    static constexpr int minimumPreloadSize = 2048;

    /** Samples a voice's streaming buffer holds, unless the sampler says otherwise. */
    static constexpr int defaultStreamingBufferSize = 4096;

    /** The largest preload (besides -1, the whole sample) and streaming buffer a sampler takes:
        a state from outside cannot make every sample or voice ask for gigabytes. */
    static constexpr int maxPreloadSize = 1 << 23;
    static constexpr int maxStreamingBufferSize = 1 << 16;

    /** Samples a voice's loader reads per refill, unless the sampler says otherwise. */
    static constexpr int defaultLoaderBufferSize = 8192;

    /** Bytes the streaming buffers of one sampler may take (voices × mic positions × the two
        buffers of each, counted as 32-bit samples): 256 voices at four positions, or 128 at
        eight, with the default buffers. A voice amount, position count or buffer size beyond it
        is refused, so a state from outside cannot make one sampler ask for gigabytes. */
    static constexpr long long maxSamplerStreamingBytes = 128LL << 20;

    /** The same summed over the samplers of one plug-in instance. */
    static constexpr long long maxInstanceStreamingBytes = 1LL << 30;

    //==============================================================================
    // State from outside

    /** Controls one interface may carry in a user preset or a host's state chunk, and module
        states in either: far above any instrument, so a hostile file is refused before its
        restore takes gigabytes and seconds. */
    static constexpr int maxStoredControls = 32768;
    static constexpr int maxStoredModules = 4096;

    /** The largest state chunk a host may hand back: it is refused before it is parsed. */
    static constexpr int maxStateChunkBytes = 64 * 1024 * 1024;

    //==============================================================================
    // Script interpreter

    /** Register slots of one script namespace (a "reg" beyond them gets none). */
    static constexpr int scriptRegisterSlots = 32;

    /** Nested parse levels of one script expression: deeper input is a parse error instead of
        a stack that runs out. */
    static constexpr int maxScriptParseDepth = 256;

    /** Operands of one operator chain (a + b + ...) and suffixes of one operand (a.b[c](d)...):
        each adds a level to the tree, which is destroyed and run recursively. */
    static constexpr int maxScriptOperatorChain = 1024;

    /** Included script texts inside one another, and the largest included file read. */
    static constexpr int maxScriptIncludeDepth = 32;
    static constexpr int maxScriptIncludeFileSize = 16 * 1024 * 1024;

    /** Arguments of a script function call that are evaluated; later ones are not. */
    static constexpr int maxScriptCallArguments = 16;

    /** Script and inline function calls inside one another on one thread: a deeper call is a
        script error instead of a stack that runs out (audio threads have small stacks). */
    static constexpr int maxScriptCallDepth = 200;

    /** Objects a method lookup follows through "prototype" properties (a cycle ends there). */
    static constexpr int maxScriptPrototypeChain = 64;

    /** Elements a script's Array.reserve makes room for at most: the call is a hint, and a
        huge count must not take the machine's memory. */
    static constexpr int maxScriptArrayReserve = 1 << 20;

    /** Levels of arrays and objects inside one another that JSON texts and deep copies follow:
        a value deeper than that (or one that contains itself) is refused instead of recursing
        until the stack runs out. */
    static constexpr int maxScriptValueDepth = 256;

    /** Levels of arrays and objects inside one another that a script may build: letting go of
        a value destroys its levels one inside the other, which ran a small audio thread's stack
        out a few thousand levels down, so a value that would nest deeper is not stored. Wider
        than the levels JSON texts and copies follow, so such a value can still be made and
        refused there. */
    static constexpr int maxScriptNestingDepth = 512;

    /** Bytes (UTF-8) a text made by the script's + operator may have: a few doublings of a text
        past that would take the machine's memory, so the operator refuses before allocating. */
    static constexpr int maxScriptStringBytes = 64 * 1024 * 1024;
};

} // namespace tovel
