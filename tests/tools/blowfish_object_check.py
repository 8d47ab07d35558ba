#!/usr/bin/env python3
"""Decrypts an encrypted object file without the toolkit, to show its format is what it claims.

The file is one line in the toolkit's memory-block text form (byte count, ".", six bits per
character, least significant first). The bytes are Blowfish-ECB, but the toolkit's cipher reads
each 32-bit half of a block in the machine's (little-endian) order where standard Blowfish reads
it big-endian: swapping the bytes of every word before and after the standard cipher makes the
two agree.

    blowfish_object_check.py <file> <key>   prints the decrypted bytes as hex, padding included

The standard cipher here takes keys of 4 to 56 bytes.

Exit code 3 when python3-cryptography is missing.
"""

import sys
import warnings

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


def swap_words(data):
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def main():
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
    except ImportError:
        print("python3-cryptography is not installed")
        return 3

    with open(sys.argv[1], encoding="ascii") as f:
        encrypted = text_to_bytes(f.read())

    key = sys.argv[2].encode("utf-8")[:72]

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        decryptor = Cipher(algorithms.Blowfish(key), modes.ECB()).decryptor()

    plain = swap_words(decryptor.update(swap_words(encrypted)) + decryptor.finalize())
    print(plain.hex())
    return 0


if __name__ == "__main__":
    sys.exit(main())
