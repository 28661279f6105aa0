#!/usr/bin/env python3
"""Checks a key set written by rsagen from its bytes alone: the three binary
key files, the text key file, the AES key file and the PEM file.

usage: keyset_check.py NED NEX NXD TXT AES PEM KEYLEN EXP HAS_AES_BLOCK
Prints one line per fault; exit status 0 when there is none.
"""
import base64
import math
import re
import sys

NAMES = ["N", "E", "D", "P", "Q", "DP", "DQ", "QP"]
faults = []


def check(cond, what):
    if not cond:
        faults.append(what)


def records(path, random=()):
    data = open(path, "rb").read()
    check(len(data) == 4680, "%s is %d bytes" % (path, len(data)))
    recs = []
    for i in range(8):
        r = data[552 * i:552 * (i + 1)]
        count = int.from_bytes(r[544:548], "little")
        if i not in random:  # a random record is random up to its end, but for the count
            check(r[548:552] == b"\0" * 4, "%s record %d: no zero word" % (path, i))
        recs.append((count, r[:544], int.from_bytes(r[:4 * min(count, 136)], "little")))
    return recs, data[4416:]


def check_trailer(path, trailer, tag):
    parts = trailer.split(b"\0")
    check(parts[0].decode() == path, "%s trailer path %r" % (path, parts[0]))
    check(parts[1].decode() == tag, "%s trailer tag %r, want %r" % (path, parts[1], tag))


def der_ints(der, offsets):
    pos = 7
    out = []
    while pos < len(der) and len(out) < 8:
        check(der[pos] == 2, "DER: INTEGER expected at %d" % pos)
        first = der[pos + 1]
        if first < 0x80:
            n, hdr = first, 2
        else:
            k = first & 0x7F
            n, hdr = int.from_bytes(der[pos + 2:pos + 2 + k], "big"), 2 + k
        offsets.append((pos, der[pos:pos + hdr + 1]))
        out.append((n, int.from_bytes(der[pos + hdr:pos + hdr + n], "big")))
        pos += hdr + n
    return out


def pem_blocks(text):
    blocks = {}
    for m in re.finditer(r"-----BEGIN (.+?)-----\n(.*?)-----END \1-----\n", text, re.S):
        blocks[m.group(1)] = m.group(2)
    return blocks


def main():
    ned, nex, nxd, txt, aes, pem, keylen, exp, has_aes = sys.argv[1:10]
    keylen, exp, has_aes = int(keylen), int(exp, 0), has_aes == "1"
    words = keylen // 32
    a, a_tr = records(ned)
    k = {NAMES[i]: a[i][2] for i in range(8)}
    n, e, d, p, q, dp, dq, qp = (k[x] for x in NAMES)
    expect_words = [words, 1, words] + [words // 2] * 5
    for i in range(8):
        check(a[i][0] == expect_words[i], "NED %s count %d" % (NAMES[i], a[i][0]))
    check(n == p * q, "n != p*q")
    check(n.bit_length() == keylen, "n has %d bits" % n.bit_length())
    check(e == exp, "e = %x" % e)
    lam = (p - 1) * (q - 1) // math.gcd(p - 1, q - 1)
    check(e * d % lam == 1, "e*d != 1 mod lcm(p-1, q-1)")
    check(dp == d % (p - 1) and dq == d % (q - 1), "DP/DQ")
    check(qp * q % p == 1, "QP")
    tag = "@@@@RSA%04d#E%04X@%s@@@@"
    check_trailer(ned, a_tr, tag % (keylen, exp, "qvl_rsa_key_all_NED"))

    x, x_tr = records(nex, range(2, 8))
    check(x[0] == a[0] and x[1] == a[1], "NEX N/E differ from NED")
    check(all(x[i] == x[2] for i in range(2, 8)) and x[2][0] == 64, "NEX: six copies of the random record")
    check_trailer(nex, x_tr, tag % (keylen, exp, "qvl_rsa_key_pub_NEX"))
    y, y_tr = records(nxd, (1,))
    check(all(y[i] == a[i] for i in (0, 2, 3, 4, 5, 6, 7)), "NXD records differ from NED")
    check(y[1] == x[2], "NXD E is not the random record")
    check_trailer(nxd, y_tr, "@@@@RSA%04d@%s@@@@" % (keylen, "qvl_rsa_key_prv_NXD"))

    # Text: value lines and C arrays carry the records' numbers.
    t = open(txt).read()
    lines = t.split("\n")
    for i, name in enumerate(NAMES):
        digits = 8 * expect_words[i]
        check(lines[i] == "%s = %0*X" % (name, digits, k[name]), "TXT value line %s" % name)
        m = re.search(r"\nunsigned char key_%s\[\] = \{\n((?:0x[0-9A-F]{2},\n?)*)\};\n" % name, t)
        check(m is not None, "TXT array %s" % name)
        if m:
            body = m.group(1)
            vals = [int(v, 16) for v in re.findall(r"0x([0-9A-F]{2}),", body)]
            check(int.from_bytes(bytes(vals), "big") == k[name] and len(vals) == 4 * expect_words[i],
                  "TXT array %s value" % name)
            check(all(len(l) == 80 for l in body.split("\n")[:-1]), "TXT array %s: 16 entries a line" % name)
    banner = "\n\n" + "#" * 128 + "\n#\n#\tIMPORTANT: Please DO NOT try to modify any bit of key in this file! " \
             "Otherwise some uncorrectable error will come!\n#\n" + "#" * 128 + "\n\n"
    check(t.count(banner) == 2, "TXT banner")
    check(re.search(r"FILE : %s\n\nQuarvel RSA%04d\[E=0x%X\] key file\n\ncreated on "
                    r"\d{4}/\d\d/\d\d \d\d:\d\d:\d\d\n$" % (re.escape(txt), keylen, exp), t) is not None,
          "TXT closing lines")

    key = open(aes, "rb").read()
    check(len(key) == 32, "AES key is %d bytes" % len(key))

    # PEM: fixed-length DER and the blocks.
    blocks = pem_blocks(open(pem).read())
    body = blocks.get("RSA PRIVATE KEY", "")
    check(all(len(l) == 64 for l in body.split("\n")[:-2]), "PEM lines of 64")
    der = base64.b64decode(body)
    check(der[:2] == b"\x30\x82" and int.from_bytes(der[2:4], "big") == len(der) - 4, "DER sequence length")
    check(der[4:7] == b"\x02\x01\x00", "DER version")
    offsets = []
    ints = der_ints(der, offsets)
    for i, name in enumerate(NAMES):
        nbytes = 3 if name == "E" else 4 * expect_words[i]
        ln, val = ints[i]
        top = k[name].to_bytes(nbytes, "big")[0]
        check(val == k[name], "DER %s value" % name)
        check(ln == nbytes + (1 if top >= 0x80 and name != "E" else 0), "DER %s length %d" % (name, ln))
    check(("AES KEY" in blocks) == has_aes, "AES block presence")
    if has_aes:
        check(base64.b64decode(blocks["AES KEY"]) == key + b"\0" * 64, "AES block content")
        check([len(l) for l in blocks["AES KEY"].split("\n")[:-1]] == [64, 64], "AES block lines")
    help_text = blocks.get("QUARVEL HELP INFO", "")
    check(re.fullmatch(r"Quarvel RSA%04d\[E=0x%X\]%skey file\nFile : %s\nDate : \d{4}/\d\d/\d\d \d\d:\d\d:\d\d\n"
                       % (keylen, exp, " and AES " if has_aes else " ", re.escape(pem)), help_text) is not None,
          "help block %r" % help_text)
    for f in faults:
        print(f)
    sys.exit(1 if faults else 0)


main()
