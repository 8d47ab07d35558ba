#pragma once

#include "tv_modules/dsp/RealFft.h"

#include <vector>

namespace tovel::fftconvolver
{

/** Uniformly partitioned convolution without latency: the impulse is cut into partitions of the
    block size, each transformed once at init; the input is gathered into blocks, and every call
    transforms the block gathered so far, so the output of a sample comes out in the same call.

    Per call the cost is one forward and one inverse transform of twice the block size plus one
    spectral multiply; the other partitions' products are summed once per completed block.

    One thread at a time: init and reset allocate ([non-audio thread]); process and clear
    allocate nothing and take no lock.
*/
class FFTConvolver
{
public:
    /** The transforms run on the given back end (FFTW3 when available by default). */
    explicit FFTConvolver (RealFft::BackEnd backEnd = RealFft::BackEnd::fastest);
    virtual ~FFTConvolver();

    /** Loads the impulse (irLength samples) with partitions of blockSize samples (rounded up to a
        power of two). An empty impulse or a block size below 1 leaves the convolver empty, which
        outputs silence. Returns false then. [non-audio thread] may allocate. */
    bool init (int blockSize, const float* ir, int irLength);

    /** Convolves length samples of input into output (they may be the same array). Any length.
        [audio or background thread] no allocation, no lock. */
    void process (const float* input, float* output, int length) noexcept;

    /** Forgets the signal that went in (the tail still ringing), keeps the impulse. [any thread
        that owns the convolver] no allocation. */
    void clear() noexcept;

    /** Drops the impulse and frees every buffer: the convolver outputs silence until the next
        init. [non-audio thread] */
    void reset();

    int getBlockSize() const noexcept { return blockSize; }
    int getNumPartitions() const noexcept { return numPartitions; }

private:
    /** One spectrum of numBins bins, real and imaginary parts apart. */
    struct Spectrum
    {
        void setSize (int numBins);
        void clear() noexcept;
        std::vector<float> re, im;
    };

    int blockSize = 0, numBins = 0, numPartitions = 0;
    RealFft fft;
    std::vector<Spectrum> irPartitions, inputPartitions;
    Spectrum otherPartitionsSum, products;
    std::vector<float> fftBuffer, overlap, inputBlock;
    int currentPartition = 0, inputFill = 0;

    JUCE_DECLARE_NON_COPYABLE (FFTConvolver)
};

} // namespace tovel::fftconvolver
