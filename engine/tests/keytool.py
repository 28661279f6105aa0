#!/usr/bin/env python3
"""Independent builder of the engine's key structures, for the tests.

  keytool.py minrsa KEYFILE        hex of the key's 1036-byte MinRsaKey
  keytool.py entry KEYFILE         hex of its 48-byte hash-form "@KEY" entry
  keytool.py matrix K1 K2 K3 K4    hex of the 208-byte "@KMX" matrix
  keytool.py roothash K1 K2 K3 K4  hex of the SHA-256 over the four key hashes
  keytool.py pair2 OUT R1 R2 R3 R4 U1 U2 U3 U4
                                   the 416-byte root and user matrix pair of
                                   older keymaxes: entries of the v2 hash
                                   (SHA-256 of the modulus words and exponent)
  keytool.py keymax OUT R1 R2 R3 R4 U1 U2 U3 U4
                                   a 2264-byte keymax: the root and the user
                                   matrix at its end, the signed block before
                                   them left zero (nothing here checks it)
  keytool.py package OUT UKEY KEYMAX AES
                                   a 6976-byte key package: the user key file,
                                   the keymax and the 32-byte AES key file
"""
import hashlib
import struct
import sys

RECORD = 552


def minrsa(path):
    data = open(path, "rb").read()
    count = struct.unpack_from("<I", data, 544)[0]
    n = int.from_bytes(data[:4 * count], "little")
    # The exponent item is 4 x the E record's count long (4 for NED/NEX; the
    # random E record of an NXD file has count 64) and holds its first 4 bytes.
    e_count = struct.unpack_from("<I", data, RECORD + 544)[0]
    e_item = data[RECORD:RECORD + 4] + bytes(4 * e_count - 4)
    return minrsa_of(n, e_item, count)


def minrsa_of(n, e_item, count):
    """The MinRsaKey of modulus n (count words) and exponent bytes e_item."""
    rr = pow(2, 64 * count, n)
    n0inv = (-pow(n, -1, 1 << 32)) % (1 << 32)
    return (n.to_bytes(512, "little") + e_item + rr.to_bytes(512, "little")
            + struct.pack("<II", n0inv, count))


def v2_data(path):
    """The data of the key's v2 blob: its modulus words, then its exponent
    as 4 x the E record's count bytes."""
    data = open(path, "rb").read()
    count = struct.unpack_from("<I", data, 544)[0]
    e_count = struct.unpack_from("<I", data, RECORD + 544)[0]
    return data[:4 * count] + data[RECORD:RECORD + 4 * e_count]


def entry(path, v2=False):
    data = open(path, "rb").read()
    count = struct.unpack_from("<I", data, 544)[0]
    kind = {32: (5, b"R1HA"), 64: (6, b"R2HA"), 128: (7, b"R4HA")}[count]
    return (b"@KEY" + struct.pack("<IBBBB", 48, 1, kind[0], 48, 0) + kind[1]
            + hashlib.sha256(v2_data(path) if v2 else minrsa(path)).digest())


def matrix(paths, v2=False):
    return (b"@KMX" + struct.pack("<BBHIBBH", 1, 0, 16, 208, 4, 48, 0)
            + b"".join(entry(p, v2) for p in paths))


def main(argv):
    cmd, args = argv[1], argv[2:]
    if cmd == "minrsa":
        print(minrsa(args[0]).hex())
    elif cmd == "entry":
        print(entry(args[0]).hex())
    elif cmd == "matrix":
        print(matrix(args).hex())
    elif cmd == "roothash":
        print(hashlib.sha256(b"".join(entry(p)[16:48] for p in args)).hexdigest())
    elif cmd == "pair2":
        open(args[0], "wb").write(matrix(args[1:5], True) + matrix(args[5:9], True))
    elif cmd == "keymax":
        pair = matrix(args[1:5]) + matrix(args[5:9])
        open(args[0], "wb").write(bytes(2264 - len(pair)) + pair)
    elif cmd == "package":
        parts = [open(p, "rb").read() for p in args[1:4]]
        assert [len(p) for p in parts] == [4680, 2264, 32], "package parts"
        open(args[0], "wb").write(b"".join(parts))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main(sys.argv)
