#include "tv_modules/dsp/TwoStageFFTConvolver.h"

#include <algorithm>

namespace tovel::fftconvolver
{

TwoStageFFTConvolver::TwoStageFFTConvolver (RealFft::BackEnd backEnd) : headConvolver (backEnd), tailConvolver (backEnd) {}
TwoStageFFTConvolver::~TwoStageFFTConvolver() = default;

bool TwoStageFFTConvolver::init (int newHeadBlockSize, int newTailBlockSize, const float* ir, int irLength)
{
    reset();

    if (newHeadBlockSize < 1 || ir == nullptr || irLength < 1)
        return false;

    headBlockSize = juce::nextPowerOfTwo (newHeadBlockSize);
    tailBlockSize = juce::jmax (headBlockSize, juce::nextPowerOfTwo (juce::jmax (1, newTailBlockSize)));
    impulseLength = irLength;

    // The head reaches as far as the tail stage's two blocks of delay: one head transform per
    // block serves all of it.
    const int headLength = std::min (irLength, 2 * tailBlockSize);
    headConvolver.init (headBlockSize, ir, headLength);

    if (irLength > headLength)
    {
        tailConvolver.init (tailBlockSize, ir + headLength, irLength - headLength);

        for (auto* v : { &tailOutput, &tailPrecalculated, &tailInput, &tailJobInput })
            v->assign ((size_t) tailBlockSize, 0.0f);
    }

    return true;
}

void TwoStageFFTConvolver::reset()
{
    awaitTailJob();

    headConvolver.reset();
    tailConvolver.reset();

    for (auto* v : { &tailOutput, &tailPrecalculated, &tailInput, &tailJobInput })
        *v = {};

    headBlockSize = tailBlockSize = impulseLength = 0;
    tailInputFill = 0;
}

void TwoStageFFTConvolver::clear() noexcept
{
    awaitTailJob();

    headConvolver.clear();
    tailConvolver.clear();

    for (auto* v : { &tailOutput, &tailPrecalculated, &tailInput, &tailJobInput })
        std::fill (v->begin(), v->end(), 0.0f);

    tailInputFill = 0;
}

void TwoStageFFTConvolver::process (const float* input, float* output, int length) noexcept
{
    if (tailInput.empty())
    {
        headConvolver.process (input, output, length);
        return;
    }

    int processed = 0;

    while (processed < length)
    {
        const int n = std::min (length - processed, tailBlockSize - tailInputFill);

        // The input is kept before the head stage writes: they may share the array.
        std::copy (input + processed, input + processed + n, tailInput.begin() + tailInputFill);
        headConvolver.process (input + processed, output + processed, n);

        for (int i = 0; i < n; ++i)
            output[processed + i] += tailPrecalculated[(size_t) (tailInputFill + i)];

        tailInputFill += n;

        if (tailInputFill == tailBlockSize)
        {
            // The job started a tail block ago has written tailOutput: it is read out during the
            // next tail block, two blocks after its input, as its impulse offset asks.
            awaitTailJob();
            std::swap (tailPrecalculated, tailOutput);
            std::copy (tailInput.begin(), tailInput.end(), tailJobInput.begin());
            beginTailJob();
            tailInputFill = 0;
        }

        processed += n;
    }
}

void TwoStageFFTConvolver::beginTailJob()
{
    processTailBlock();
}

void TwoStageFFTConvolver::awaitTailJob()
{
}

void TwoStageFFTConvolver::processTailBlock() noexcept
{
    if (! tailJobInput.empty())
        tailConvolver.process (tailJobInput.data(), tailOutput.data(), tailBlockSize);
}

} // namespace tovel::fftconvolver
