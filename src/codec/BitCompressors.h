#pragma once

#include <cstdint>

namespace mulc::BitCompressors
{

/** A packer of 16-bit values at a fixed bit width. The byte layouts are part of the file format:
    the packed bytes of n values always take exactly getByteAmount (n) bytes in a stream (bytes
    past the packed data are padding, written as zeros by callers that zero-fill).

    Every operation is [any thread], wait-free and reads or writes exactly getByteAmount (n)
    bytes at most. */
class Base
{
public:
    virtual ~Base() = default;

    /** The packer's width: 0, 1, 2, 4, 6, 8, 10, 12, 14 or 16. */
    virtual int getBitWidth() const noexcept = 0;

    /** Packs n values, which must lie in the packer's range. Always true. */
    virtual bool compress (uint8_t* destination, const int16_t* source, int n) const noexcept = 0;

    /** Unpacks n values. Always true. */
    virtual bool decompress (int16_t* destination, const uint8_t* source, int n) const noexcept = 0;

    /** Bytes the stream holds for n packed values. */
    virtual int getByteAmount (int n) const noexcept = 0;
};

/** Nothing stored; every value is 0. */
class ZeroBit final : public Base
{
public:
    int getBitWidth() const noexcept override { return 0; }
    bool compress (uint8_t*, const int16_t*, int) const noexcept override { return true; }
    bool decompress (int16_t* destination, const uint8_t* source, int n) const noexcept override;
    int getByteAmount (int) const noexcept override { return 0; }
};

/** Values 0 and 1, eight to a byte, value i in bit i. */
class OneBit final : public Base
{
public:
    int getBitWidth() const noexcept override { return 1; }
    bool compress (uint8_t* destination, const int16_t* source, int n) const noexcept override;
    bool decompress (int16_t* destination, const uint8_t* source, int n) const noexcept override;
    int getByteAmount (int n) const noexcept override { return n / 8 + (n % 8 != 0 ? 1 : 0); }
};

/** Values -1..1, four to a byte: bit 2i the magnitude, bit 2i+1 the sign. */
class TwoBit final : public Base
{
public:
    int getBitWidth() const noexcept override { return 2; }
    bool compress (uint8_t* destination, const int16_t* source, int n) const noexcept override;
    bool decompress (int16_t* destination, const uint8_t* source, int n) const noexcept override;
    int getByteAmount (int n) const noexcept override { return n / 4 + (n % 4 != 0 ? 1 : 0); }
};

/** Values -7..7, two to a byte (first in the low nibble): 3-bit magnitude, sign in bit 3. */
class FourBit final : public Base
{
public:
    int getBitWidth() const noexcept override { return 4; }
    bool compress (uint8_t* destination, const int16_t* source, int n) const noexcept override;
    bool decompress (int16_t* destination, const uint8_t* source, int n) const noexcept override;
    int getByteAmount (int n) const noexcept override { return n / 2 + (n & 1); }
};

/** Groups of values stored with an offset of 2^(Bits-1) - 1, most significant bit first, cut
    into little-endian 16-bit words; the n % GroupSize remaining values follow as raw 16-bit
    words. The byte amount is (Bits * n) / 8 + RemainderFactor * (n % GroupSize). */
template <int Bits, int GroupSize, int RemainderFactor>
class OffsetPacker : public Base
{
public:
    static constexpr int offset = (1 << (Bits - 1)) - 1;
    static constexpr int bytesPerGroup = Bits * GroupSize / 8;

    int getBitWidth() const noexcept override { return Bits; }
    bool compress (uint8_t* destination, const int16_t* source, int n) const noexcept override;
    bool decompress (int16_t* destination, const uint8_t* source, int n) const noexcept override;
    int getByteAmount (int n) const noexcept override { return (Bits * n) / 8 + RemainderFactor * (n % GroupSize); }
};

/** Values -31..31 in groups of 8 (three words). */
class SixBit final : public OffsetPacker<6, 8, 2>
{
};

/** One signed byte per value. */
class EightBit final : public Base
{
public:
    int getBitWidth() const noexcept override { return 8; }
    bool compress (uint8_t* destination, const int16_t* source, int n) const noexcept override;
    bool decompress (int16_t* destination, const uint8_t* source, int n) const noexcept override;
    int getByteAmount (int n) const noexcept override { return n; }
};

/** Values -511..511 in groups of 8 (five words). */
class TenBit final : public OffsetPacker<10, 8, 2>
{
};

/** Values -2047..2047 in groups of 4 (three words). */
class TwelveBit final : public OffsetPacker<12, 4, 1>
{
};

/** Values -8191..8191 in groups of 8 (seven words). */
class FourteenBit final : public OffsetPacker<14, 8, 2>
{
};

/** Raw little-endian 16-bit values. */
class SixteenBit final : public Base
{
public:
    int getBitWidth() const noexcept override { return 16; }
    bool compress (uint8_t* destination, const int16_t* source, int n) const noexcept override;
    bool decompress (int16_t* destination, const uint8_t* source, int n) const noexcept override;
    int getByteAmount (int n) const noexcept override { return 2 * n; }
};

} // namespace mulc::BitCompressors
