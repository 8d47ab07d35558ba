#pragma once

#include "tv_modules/dsp/FFTConvolver.h"

namespace tovel::fftconvolver
{

/** Convolution with long impulses in two stages: the head (the impulse's first two tail blocks)
    runs without latency in partitions of the head block size; the rest runs in large partitions
    of the tail block size. Those see each tail block of input once it is complete and their
    result is read out during the tail block after the next, which the impulse offset of that part
    (two tail blocks) exactly makes up for. The output is the full convolution with no latency.

    The tail stage runs once per tail block through the hooks beginTailJob / awaitTailJob, so a
    subclass can move it to another thread (it then has a whole tail block of time); without one
    it runs inline.

    init, reset and the destructor allocate and free ([non-audio thread]); process and clear
    allocate nothing. A subclass that runs the tail elsewhere waits for it in awaitTailJob, which
    process, clear and reset call before they touch the tail buffers.
*/
class TwoStageFFTConvolver
{
public:
    /** Both stages transform on the given back end (FFTW3 when available by default). */
    explicit TwoStageFFTConvolver (RealFft::BackEnd backEnd = RealFft::BackEnd::fastest);
    virtual ~TwoStageFFTConvolver();

    /** Loads the impulse. Both block sizes are rounded up to powers of two, the tail one to at
        least the head one. An empty impulse or a head block size below 1 leaves the convolver
        empty (silent output) and returns false. [non-audio thread] may allocate. */
    bool init (int headBlockSize, int tailBlockSize, const float* ir, int irLength);

    /** Convolves length samples (any length; input and output may be the same array).
        [audio thread] no allocation; may wait for the tail job (awaitTailJob). */
    void process (const float* input, float* output, int length) noexcept;

    /** Forgets the signal that went in, keeps the impulse. No allocation; waits for a running
        tail job. */
    void clear() noexcept;

    /** Drops the impulse and all buffers: silent until the next init. [non-audio thread] waits
        for a running tail job. */
    void reset();

    int getHeadBlockSize() const noexcept { return headBlockSize; }
    int getTailBlockSize() const noexcept { return tailBlockSize; }
    int getImpulseLength() const noexcept { return impulseLength; }

protected:
    /** A tail block is ready in the job input: run processTailBlock now or on another thread.
        [audio thread] must not allocate. */
    virtual void beginTailJob();

    /** Returns once no tail job runs: called before the tail buffers are swapped or changed.
        The default returns at once (the job ran inline). */
    virtual void awaitTailJob();

    /** The tail job: convolves the last tail block of input with the impulse from two tail
        blocks on. [the thread that beginTailJob chose] no allocation. */
    void processTailBlock() noexcept;

private:
    int headBlockSize = 0, tailBlockSize = 0, impulseLength = 0;

    FFTConvolver headConvolver, tailConvolver;
    std::vector<float> tailOutput, tailPrecalculated;
    std::vector<float> tailInput, tailJobInput;
    int tailInputFill = 0;

    JUCE_DECLARE_NON_COPYABLE (TwoStageFFTConvolver)
};

} // namespace tovel::fftconvolver
