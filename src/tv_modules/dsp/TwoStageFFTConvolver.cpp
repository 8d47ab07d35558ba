#include "tv_modules/dsp/TwoStageFFTConvolver.h"

#include <algorithm>

namespace tovel::fftconvolver
{

TwoStageFFTConvolver::TwoStageFFTConvolver() = default;
TwoStageFFTConvolver::~TwoStageFFTConvolver() = default;

bool TwoStageFFTConvolver::init (int newHeadBlockSize, int newTailBlockSize, const float* ir, int irLength)
{
    reset();

    if (newHeadBlockSize < 1 || ir == nullptr || irLength < 1)
        return false;

    headBlockSize = juce::nextPowerOfTwo (newHeadBlockSize);
    tailBlockSize = juce::jmax (headBlockSize, juce::nextPowerOfTwo (juce::jmax (1, newTailBlockSize)));
    impulseLength = irLength;

    headConvolver.init (headBlockSize, ir, std::min (irLength, tailBlockSize));

    if (irLength > tailBlockSize)
    {
        secondConvolver.init (headBlockSize, ir + tailBlockSize, std::min (irLength - tailBlockSize, tailBlockSize));
        secondOutput.assign ((size_t) tailBlockSize, 0.0f);
        secondPrecalculated.assign ((size_t) tailBlockSize, 0.0f);
    }

    if (irLength > 2 * tailBlockSize)
    {
        tailConvolver.init (tailBlockSize, ir + 2 * tailBlockSize, irLength - 2 * tailBlockSize);
        tailOutput.assign ((size_t) tailBlockSize, 0.0f);
        tailPrecalculated.assign ((size_t) tailBlockSize, 0.0f);
        tailJobInput.assign ((size_t) tailBlockSize, 0.0f);
    }

    if (! secondPrecalculated.empty() || ! tailPrecalculated.empty())
        tailInput.assign ((size_t) tailBlockSize, 0.0f);

    return true;
}

void TwoStageFFTConvolver::reset()
{
    awaitTailJob();

    headConvolver.reset();
    secondConvolver.reset();
    tailConvolver.reset();

    for (auto* v : { &secondOutput, &secondPrecalculated, &tailOutput, &tailPrecalculated, &tailInput, &tailJobInput })
        *v = {};

    headBlockSize = tailBlockSize = impulseLength = 0;
    tailInputFill = precalculatedPosition = 0;
}

void TwoStageFFTConvolver::clear() noexcept
{
    awaitTailJob();

    headConvolver.clear();
    secondConvolver.clear();
    tailConvolver.clear();

    for (auto* v : { &secondOutput, &secondPrecalculated, &tailOutput, &tailPrecalculated, &tailInput, &tailJobInput })
        std::fill (v->begin(), v->end(), 0.0f);

    tailInputFill = precalculatedPosition = 0;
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
        // Pieces end where a head block ends, so the second stage sees whole head blocks.
        const int n = std::min (length - processed, headBlockSize - (tailInputFill % headBlockSize));

        // The input is kept before the head stage writes: they may share the array.
        std::copy (input + processed, input + processed + n, tailInput.begin() + tailInputFill);
        headConvolver.process (input + processed, output + processed, n);

        for (const auto* pre : { &secondPrecalculated, &tailPrecalculated })
            if (! pre->empty())
                for (int i = 0; i < n; ++i)
                    output[processed + i] += (*pre)[(size_t) (precalculatedPosition + i)];

        precalculatedPosition += n;
        tailInputFill += n;

        if (! secondPrecalculated.empty() && tailInputFill % headBlockSize == 0)
        {
            const int offset = tailInputFill - headBlockSize;
            secondConvolver.process (tailInput.data() + offset, secondOutput.data() + offset, headBlockSize);

            if (tailInputFill == tailBlockSize)
                std::swap (secondPrecalculated, secondOutput);
        }

        if (tailInputFill == tailBlockSize)
        {
            if (! tailPrecalculated.empty())
            {
                // The job started a tail block ago has written tailOutput: it is read out during
                // the next tail block, two blocks after its input, as its impulse offset asks.
                awaitTailJob();
                std::swap (tailPrecalculated, tailOutput);
                std::copy (tailInput.begin(), tailInput.end(), tailJobInput.begin());
                beginTailJob();
            }

            tailInputFill = 0;
            precalculatedPosition = 0;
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
