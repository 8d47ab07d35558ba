/*
 * Convolves a signal with a long impulse by multiplying spectra, with no added delay. A successful
 * init comes first: it cuts the impulse into zero-padded partitions and transforms each once.
 * process then gathers input into a block, transforms the block so far on every pass, and adds its
 * product with the first partition to a cached sum of older blocks times later partitions. The
 * block spectra sit in a ring whose write position moves backwards, and the second half of a
 * finished transform carries over into the next block.
 */
#include "tv_modules/dsp/FFTConvolver.h"

#include <algorithm>

namespace tovel::fftconvolver
{

namespace
{
/** acc += a * b over n complex bins held as separate real and imaginary arrays. */
void multiplyAdd (float* __restrict accRe, float* __restrict accIm, const float* __restrict aRe, const float* __restrict aIm,
                  const float* __restrict bRe, const float* __restrict bIm, int n) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        // The accumulators must not overlap the inputs, as both lines read the same values. Bins 1
        // + 2i and 3 + 4i add 3 - 8 = -5 to the real part and 4 + 6 = 10 to the imaginary one.
        accRe[i] += aRe[i] * bRe[i] - aIm[i] * bIm[i];
        accIm[i] += aRe[i] * bIm[i] + aIm[i] * bRe[i];
    }
}
} // namespace

void FFTConvolver::Spectrum::setSize (int bins)
{
    re.assign ((size_t) bins, 0.0f);
    im.assign ((size_t) bins, 0.0f);
}

void FFTConvolver::Spectrum::clear() noexcept
{
    std::fill (re.begin(), re.end(), 0.0f);
    std::fill (im.begin(), im.end(), 0.0f);
}

FFTConvolver::FFTConvolver (RealFft::BackEnd backEnd) : fft (backEnd) {}
FFTConvolver::~FFTConvolver() = default;

bool FFTConvolver::init (int newBlockSize, const float* ir, int irLength)
{
    // Emptying first means that rejected arguments leave no earlier impulse behind.
    reset();

    if (newBlockSize < 1 || ir == nullptr || irLength < 1)
        return false;

    blockSize = juce::nextPowerOfTwo (newBlockSize);
    const int segmentSize = 2 * blockSize;
    numBins = segmentSize / 2 + 1;
    // Rounded up, so a short last partition counts: 300 samples at a requested block of 100 give
    // blockSize 128, 129 bins and (300 + 127) / 128 = 3 partitions, the last with 44 samples.
    numPartitions = (irLength + blockSize - 1) / blockSize;

    fft.init (segmentSize);
    fftBuffer.assign ((size_t) segmentSize, 0.0f);
    overlap.assign ((size_t) blockSize, 0.0f);
    inputBlock.assign ((size_t) blockSize, 0.0f);
    otherPartitionsSum.setSize (numBins);
    products.setSize (numBins);

    irPartitions.resize ((size_t) numPartitions);
    inputPartitions.resize ((size_t) numPartitions);

    for (int p = 0; p < numPartitions; ++p)
    {
        const int start = p * blockSize;
        const int n = std::min (blockSize, irLength - start);

        // Each partition zero-padded to twice its length, so its linear convolution with a block
        // fits the transform without wrapping around.
        std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
        std::copy (ir + start, ir + start + n, fftBuffer.begin());

        irPartitions[(size_t) p].setSize (numBins);
        fft.forward (fftBuffer.data(), irPartitions[(size_t) p].re.data(), irPartitions[(size_t) p].im.data());
        inputPartitions[(size_t) p].setSize (numBins);
    }

    clear();
    return true;
}

void FFTConvolver::reset()
{
    blockSize = numBins = numPartitions = 0;
    fft.init (0);
    irPartitions = {};
    inputPartitions = {};
    otherPartitionsSum = {};
    products = {};
    fftBuffer = {};
    overlap = {};
    inputBlock = {};
    currentPartition = inputFill = 0;
}

void FFTConvolver::clear() noexcept
{
    for (auto& s : inputPartitions)
        s.clear();

    otherPartitionsSum.clear();
    products.clear();
    std::fill (fftBuffer.begin(), fftBuffer.end(), 0.0f);
    std::fill (overlap.begin(), overlap.end(), 0.0f);
    std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);
    currentPartition = inputFill = 0;
}

void FFTConvolver::process (const float* input, float* output, int length) noexcept
{
    if (numPartitions == 0)
    {
        std::fill (output, output + length, 0.0f);
        return;
    }

    int processed = 0;

    while (processed < length)
    {
        const bool blockStarts = inputFill == 0;
        // Stops at the block's end: with blockSize 128 and 100 samples gathered, 60 new ones run
        // as 28 and then 32.
        const int n = std::min (length - processed, blockSize - inputFill);
        const int position = inputFill;

        // Saved before this range of the output is written, which lets input and output be the
        // same array.
        std::copy (input + processed, input + processed + n, inputBlock.begin() + position);

        // The block gathered so far, zero-padded: its spectrum replaces the current partition's
        // on every call until the block is complete.
        std::copy (inputBlock.begin(), inputBlock.end(), fftBuffer.begin());
        std::fill (fftBuffer.begin() + blockSize, fftBuffer.end(), 0.0f);

        auto& current = inputPartitions[(size_t) currentPartition];
        fft.forward (fftBuffer.data(), current.re.data(), current.im.data());

        // Earlier blocks meet the later impulse partitions; that sum does not change while a
        // block fills, so it is computed once, when the block starts.
        if (blockStarts)
        {
            otherPartitionsSum.clear();

            for (int p = 1; p < numPartitions; ++p)
            {
                const auto& in = inputPartitions[(size_t) ((currentPartition + p) % numPartitions)];
                const auto& ir = irPartitions[(size_t) p];
                multiplyAdd (otherPartitionsSum.re.data(), otherPartitionsSum.im.data(), in.re.data(), in.im.data(),
                             ir.re.data(), ir.im.data(), numBins);
            }
        }

        // Works on a copy, since multiplyAdd accumulates and the cached sum is needed again while
        // this block fills.
        std::copy (otherPartitionsSum.re.begin(), otherPartitionsSum.re.end(), products.re.begin());
        std::copy (otherPartitionsSum.im.begin(), otherPartitionsSum.im.end(), products.im.begin());
        multiplyAdd (products.re.data(), products.im.data(), current.re.data(), current.im.data(), irPartitions[0].re.data(),
                     irPartitions[0].im.data(), numBins);

        fft.inverse (products.re.data(), products.im.data(), fftBuffer.data());

        for (int i = 0; i < n; ++i)
            output[processed + i] = fftBuffer[(size_t) (position + i)] + overlap[(size_t) (position + i)];

        inputFill += n;

        if (inputFill == blockSize)
        {
            // The second half of the last transform is what this block adds to the next one.
            std::copy (fftBuffer.begin() + blockSize, fftBuffer.end(), overlap.begin());
            // Later passes transform the whole inputBlock, so places not filled yet must be zero.
            std::fill (inputBlock.begin(), inputBlock.end(), 0.0f);
            inputFill = 0;
            // Stepping back keeps the block from p blocks ago at currentPartition + p, wrapped.
            // With 3 partitions the slots run 0, 2, 1, 0: at slot 2, p = 1 reads slot 0, the
            // previous block, and p = 2 reads slot 1. The slot stepped onto holds the oldest
            // block, which the next transform overwrites.
            currentPartition = currentPartition > 0 ? currentPartition - 1 : numPartitions - 1;
        }

        processed += n;
    }
}

} // namespace tovel::fftconvolver
