#pragma once

/** The engine's lossless audio codec, mulc.

    Files hold 16-bit samples in blocks of 4096 samples per channel; each channel block carries
    four normalisation amounts (one per 1024-sample chunk: the stored values are the signal times
    2^amount), a check word and cycles of values packed at 0 to 16 bits, plain or as interpolated
    anchors plus errors. A header with a self-checking word, two flag bytes and a table of block
    offsets makes every block reachable by one seek. Version 0 and 1 files are headerless raw PCM.

    Invariants: the byte format is fixed (MulcConstants.h); decoding gives back exactly the 16-bit
    values and amounts the encoder formed; corrupt input never reads or writes out of bounds.

    TovelLosslessAudioFormat plugs the format into JUCE (stream, memory-mapped and sub-section
    readers, a writer); register it last in a format manager.

    Threads: an encoder belongs to one writer thread; a decoder to one reader state, which serves
    one read at a time (loader thread). Decoding allocates nothing once the destination's tables
    are sized.
*/

#include "AudioBufferInt16.h"
#include "BitCompressors.h"
#include "CodecFunctions.h"
#include "CompressorCollection.h"
#include "FileHeader.h"
#include "HybridSampleBuffer.h"
#include "MulcConstants.h"
#include "MulcDecoder.h"
#include "MulcEncoder.h"
#include "MulcMemoryMappedAudioFormatReader.h"
#include "MulcSubSectionReader.h"
#include "NormalisationMap.h"
#include "ReaderState.h"
#include "TovelLosslessAudioFormat.h"
#include "TovelLosslessAudioFormatReader.h"
#include "TovelLosslessAudioFormatWriter.h"
