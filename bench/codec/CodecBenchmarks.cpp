// Block codec against libFLAC on the same 16-bit material, in the same run.
//
// Figures: bytes_per_second is decoded 16-bit PCM per second (frames x channels x 2);
// the "ratio" counter is encoded size / 16-bit PCM size (smaller is better).

#include "BenchMaterial.h"

#include "codec/MulcCodec.h"

#include <FLAC/stream_decoder.h>
#include <FLAC/stream_encoder.h>
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace
{
using velmora::bench::getInstrumentMaterial;

// For the synthetic material this is 529200 frames x 2 channels x 2 bytes = 2116800 bytes.
int64_t pcmBytes()
{
    const auto& m = getInstrumentMaterial();
    return (int64_t) m.getNumSamples() * m.getNumChannels() * 2;
}

/** The material quantised exactly as the mulc encoder does (mode 0), interleaved, for FLAC. */
const std::vector<FLAC__int32>& getInterleavedInt16()
{
    // Built on the first call and kept, so callers must reach it outside their timed loops or the
    // conversion is measured too. Values are stored frame by frame: in stereo, frame 3 of the
    // right channel is at index 3 x 2 + 1 = 7.
    static const std::vector<FLAC__int32> data = [] {
        const auto& m = getInstrumentMaterial();
        std::vector<FLAC__int32> interleaved ((size_t) (m.getNumSamples() * m.getNumChannels()));

        for (int i = 0; i < m.getNumSamples(); ++i)
            for (int c = 0; c < m.getNumChannels(); ++c)
                interleaved[(size_t) (i * m.getNumChannels() + c)] = mulc::convertFloatToInt16 (m.getSample (c, i));

        return interleaved;
    }();

    return data;
}

// The encoded stream and the table that compress() fills beside it; the decode benchmarks count
// both towards the encoded size.
struct MulcEncoded
{
    juce::MemoryBlock data;
    std::vector<uint32_t> table;
};

const MulcEncoded& getMulcEncoded()
{
    static const MulcEncoded encoded = [] {
        const auto& m = getInstrumentMaterial();
        MulcEncoded e;
        // One entry per full 4096 samples plus two, so a partial last block has room as well:
        // 529200 samples give 129 + 2 = 131 entries.
        e.table.resize ((size_t) (m.getNumSamples() / 4096 + 2));
        mulc::MulcEncoder encoder;
        juce::MemoryOutputStream out (e.data, false);
        encoder.compress (m, m.getNumSamples(), out, e.table.data(), (int) e.table.size());
        // Flushing trims the memory block to the bytes really written. Without it getSize() could
        // include spare capacity and raise the ratio.
        out.flush();
        return e;
    }();

    return encoded;
}

// Encodes the whole material into memory at the given compression level. libFLAC accepts settings
// only before the stream is initialised, so any new setter call belongs above the init call.
std::vector<uint8_t> encodeFlac (int level)
{
    const auto& m = getInstrumentMaterial();
    std::vector<uint8_t> bytes;

    auto* encoder = FLAC__stream_encoder_new();
    FLAC__stream_encoder_set_channels (encoder, (unsigned) m.getNumChannels());
    FLAC__stream_encoder_set_bits_per_sample (encoder, 16);
    FLAC__stream_encoder_set_sample_rate (encoder, 44100);
    FLAC__stream_encoder_set_compression_level (encoder, (unsigned) level);
    FLAC__stream_encoder_set_total_samples_estimate (encoder, (FLAC__uint64) m.getNumSamples());

    // The lambda captures nothing because libFLAC needs a plain function pointer; the destination
    // vector comes in through the client pointer. With no seek callback, output is purely
    // appended.
    auto write = [] (const FLAC__StreamEncoder*, const FLAC__byte buffer[], size_t numBytes, unsigned, unsigned, void* client) {
        auto& out = *static_cast<std::vector<uint8_t>*> (client);
        out.insert (out.end(), buffer, buffer + numBytes);
        return FLAC__STREAM_ENCODER_WRITE_STATUS_OK;
    };

    FLAC__stream_encoder_init_stream (encoder, write, nullptr, nullptr, nullptr, &bytes);
    // The count is in frames, not in interleaved values, so it is half the vector's size for
    // stereo.
    FLAC__stream_encoder_process_interleaved (encoder, getInterleavedInt16().data(), (unsigned) m.getNumSamples());
    // Finishing writes out the last, partly filled block, so the bytes are complete only after
    // this call.
    FLAC__stream_encoder_finish (encoder);
    FLAC__stream_encoder_delete (encoder);
    return bytes;
}

// The first call encodes both levels, whichever is asked for. Any level other than 5 returns the
// level 8 stream, so a new level needs its own static here.
const std::vector<uint8_t>& getFlac (int level)
{
    static const std::vector<uint8_t> level5 = encodeFlac (5);
    static const std::vector<uint8_t> level8 = encodeFlac (8);
    return level == 5 ? level5 : level8;
}

/** Decodes a FLAC stream from memory into planar 16-bit channels. */
struct FlacMemoryDecoder
{
    // Not owned; it must be set before decode() and outlive it.
    const std::vector<uint8_t>* input = nullptr;
    size_t position = 0;
    // One vector per channel, sized by the caller, since decode() never grows them. There must be
    // no more vectors than the stream has channels, because the write callback indexes the decoded
    // channels by them.
    std::vector<std::vector<int16_t>> output;
    size_t written = 0;

    // Starts again from the first byte with a new libFLAC decoder each time, so repeated calls
    // give the same output and the timing includes the decoder's setup and teardown.
    void decode()
    {
        position = 0;
        written = 0;
        auto* decoder = FLAC__stream_decoder_new();

        auto read = [] (const FLAC__StreamDecoder*, FLAC__byte buffer[], size_t* bytes, void* client) {
            auto& self = *static_cast<FlacMemoryDecoder*> (client);
            // libFLAC passes the buffer's capacity in bytes and expects the number delivered back
            // in the same variable. A count of zero means that the input is used up and ends the
            // stream.
            const size_t n = std::min (*bytes, self.input->size() - self.position);
            std::memcpy (buffer, self.input->data() + self.position, n);
            self.position += n;
            *bytes = n;
            return n == 0 ? FLAC__STREAM_DECODER_READ_STATUS_END_OF_STREAM : FLAC__STREAM_DECODER_READ_STATUS_CONTINUE;
        };

        auto write = [] (const FLAC__StreamDecoder*, const FLAC__Frame* frame, const FLAC__int32* const buffer[], void* client) {
            auto& self = *static_cast<FlacMemoryDecoder*> (client);
            const unsigned n = frame->header.blocksize;

            for (size_t c = 0; c < self.output.size(); ++c)
            {
                auto* dest = self.output[c].data() + self.written;

                // The second condition stops writes at the end of the output when the stream holds
                // more frames than the caller made room for.
                for (unsigned i = 0; i < n && self.written + i < self.output[c].size(); ++i)
                    dest[i] = (int16_t) buffer[c][i];
            }

            self.written += n;
            return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
        };

        // libFLAC refuses to initialise without an error callback. This one drops the report, so a
        // bad decode shows up only in the caller's comparison of the samples.
        auto error = [] (const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus, void*) {};

        FLAC__stream_decoder_init_stream (decoder, read, nullptr, nullptr, nullptr, nullptr, write, nullptr, error, this);
        FLAC__stream_decoder_process_until_end_of_stream (decoder);
        FLAC__stream_decoder_finish (decoder);
        FLAC__stream_decoder_delete (decoder);
    }
};

void setLabels (benchmark::State& state, size_t encodedBytes)
{
    state.SetBytesProcessed (state.iterations() * pcmBytes());
    // At 0.5 the encoded form takes half the space of the PCM.
    state.counters["ratio"] = (double) encodedBytes / (double) pcmBytes();
    state.SetLabel (velmora::bench::getMaterialDescription().toStdString());
}

void BM_MulcDecodeToInt16 (benchmark::State& state)
{
    const auto& m = getInstrumentMaterial();
    const auto& encoded = getMulcEncoded();
    mulc::MulcDecoder decoder;
    tovel::HybridSampleBuffer destination (false, m.getNumChannels(), m.getNumSamples());
    destination.allocateNormalisationTables (0);

    for (auto _ : state)
    {
        juce::MemoryInputStream in (encoded.data, false);
        // The decoder is kept between iterations while the stream is new, so its read index has to
        // go back to the start with it.
        decoder.setReadIndex (0);
        decoder.decode (destination, m.getNumChannels() == 2, in, 0, m.getNumSamples());
        benchmark::DoNotOptimize (destination.getReadPointer (0, 0));
    }

    // Check once that the benchmark measured a lossless decode.
    for (int i = 0; i < m.getNumSamples(); i += 97)
        if (*static_cast<const int16_t*> (destination.getReadPointer (0, i)) != (int16_t) getInterleavedInt16()[(size_t) (i * m.getNumChannels())])
            state.SkipWithError ("mulc decode is not lossless");

    // The table is added at 4 bytes per entry, 524 bytes for 131 entries.
    setLabels (state, encoded.data.getSize() + encoded.table.size() * 4 + 11);
}

// The same decode as the 16-bit benchmark but into a float destination, without a comparison of
// the result afterwards.
void BM_MulcDecodeToFloat (benchmark::State& state)
{
    const auto& m = getInstrumentMaterial();
    const auto& encoded = getMulcEncoded();
    mulc::MulcDecoder decoder;
    tovel::HybridSampleBuffer destination (true, m.getNumChannels(), m.getNumSamples());

    for (auto _ : state)
    {
        juce::MemoryInputStream in (encoded.data, false);
        decoder.setReadIndex (0);
        decoder.decode (destination, m.getNumChannels() == 2, in, 0, m.getNumSamples());
        benchmark::DoNotOptimize (destination.getReadPointer (0, 0));
    }

    setLabels (state, encoded.data.getSize() + encoded.table.size() * 4 + 11);
}

void BM_FlacDecodeToInt16 (benchmark::State& state)
{
    const auto& m = getInstrumentMaterial();
    const int level = (int) state.range (0);
    FlacMemoryDecoder decoder;
    decoder.input = &getFlac (level);
    // The output is allocated before the loop, so the iterations only overwrite it.
    decoder.output.assign ((size_t) m.getNumChannels(), std::vector<int16_t> ((size_t) m.getNumSamples()));

    for (auto _ : state)
    {
        decoder.decode();
        benchmark::DoNotOptimize (decoder.output[0].data());
    }

    // Spot check of the first channel, after timing. Because 97 is prime, the tested frames land
    // on changing offsets within power-of-two block sizes.
    for (int i = 0; i < m.getNumSamples(); i += 97)
        if (decoder.output[0][(size_t) i] != (int16_t) getInterleavedInt16()[(size_t) (i * m.getNumChannels())])
            state.SkipWithError ("FLAC decode differs from the input");

    setLabels (state, getFlac (level).size());
}

void BM_MulcEncode (benchmark::State& state)
{
    const auto& m = getInstrumentMaterial();
    std::vector<uint32_t> table ((size_t) (m.getNumSamples() / 4096 + 2));

    for (auto _ : state)
    {
        // The encoder and the growing output stream are made inside the loop, so their cost is
        // part of the figure; only the table is reused.
        mulc::MulcEncoder encoder;
        juce::MemoryOutputStream out;
        encoder.compress (m, m.getNumSamples(), out, table.data(), (int) table.size());
        benchmark::DoNotOptimize (out.getData());
    }

    setLabels (state, getMulcEncoded().data.getSize());
}

} // namespace

BENCHMARK (BM_MulcDecodeToInt16)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MulcDecodeToFloat)->Unit (benchmark::kMillisecond);
// The arguments are the compression levels, and both must be levels that getFlac() tells apart.
BENCHMARK (BM_FlacDecodeToInt16)->Arg (5)->Arg (8)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_MulcEncode)->Unit (benchmark::kMillisecond);

// Defines main() for the whole executable, so no other benchmark source linked with this one may
// have it.
BENCHMARK_MAIN();
