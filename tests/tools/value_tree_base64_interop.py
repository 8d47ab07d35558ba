#!/usr/bin/env python3
"""Makes and reads the engine's value-tree texts without the toolkit, to show that other tools can.

The text is the toolkit's memory-block form: the byte count in decimal, a ".", then one character
per six bits of data from the alphabet below, least significant bits of each byte first. With
compression the bytes are a zlib stream (RFC 1950) of the binary value tree.

    decode <text file> <compressed: 0 or 1> <output file>   writes the binary value tree
    encode <binary file> <compressed: 0 or 1> <output file> writes the text
"""

import sys
import zlib

ALPHABET = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"


def text_to_bytes(text):
    size_text, separator, chars = text.strip().partition(".")

    if not separator or not size_text.isdigit():
        raise ValueError("not a memory-block text")

    size = int(size_text)
    value = 0

    for i, c in enumerate(chars):
        value |= ALPHABET.index(c) << (6 * i)

    return (value & ((1 << (8 * size)) - 1)).to_bytes(size, "little")


def bytes_to_text(data):
    value = int.from_bytes(data, "little")
    num_chars = (8 * len(data) + 5) // 6
    return str(len(data)) + "." + "".join(ALPHABET[(value >> (6 * i)) & 63] for i in range(num_chars))


def main(argv):
    if len(argv) != 5 or argv[1] not in ("decode", "encode") or argv[3] not in ("0", "1"):
        sys.stderr.write(__doc__)
        return 2

    command, source, compressed, destination = argv[1], argv[2], argv[3] == "1", argv[4]

    if command == "decode":
        with open(source, "r", encoding="ascii") as f:
            data = text_to_bytes(f.read())

        if compressed:
            data = zlib.decompress(data)

        with open(destination, "wb") as f:
            f.write(data)
    else:
        with open(source, "rb") as f:
            data = f.read()

        if compressed:
            data = zlib.compress(data, 9)

        with open(destination, "w", encoding="ascii") as f:
            f.write(bytes_to_text(data))

    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
