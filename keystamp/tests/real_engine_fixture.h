// Inputs for the end-to-end runs with the real engine, made the way a
// release engineer has them: a key set from the one-step key batch, an
// unsigned bootloader assembled by the engine from an unsigned BL2, BL31 and
// BL33 and a DDR firmware blob, Android boot images from Debian's mkbootimg
// and a flattened device tree. And the checks that read secured results
// from outside keystamp: openssl decrypts, python3 parses the layouts.
#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QString>
#include <QStringList>

#include "process_runner.h"

namespace real {

using Result = qtsupport::ProcessResult;
using qtsupport::Python;
using qtsupport::RunProcess;

// An efuse protection key of the run's own: the engine takes it from the
// environment, so efsgen and sigchk do not depend on the key an
// installation keeps beside its engine. Empty on success, else what failed.
inline QString UseOwnProtectionKey(const QString& engine, const QString& dir) {
  const QString key = dir + QStringLiteral("/protection.k2a");
  const Result r = RunProcess(engine, {"--rsagen", "--keylen", "2048", "--exp", "0x10001", "--ned",
                                    key, "--nex", dir + "/protection.k2e", "--nxd",
                                    dir + "/protection.k2d", "--txt", dir + "/protection.txt",
                                    "--aes", dir + "/protection.aes"},
                           dir);
  if (r.status != 0 || !QFile::exists(key))
    return QStringLiteral("rsagen of the protection key: ") + QString::fromUtf8(r.out);
  qputenv("QVL_EFUSE_PROTECTION_KEY", QFile::encodeName(key));
  return QString();
}

// The one-step key batch of the bin folder: root and user keys, keymax, key
// package "qvl-user-key.sig" and its SECURE_BOOT_SET in `dir`.
inline QString MakeKeySet(const QString& appBin, const QString& dir) {
  const Result r = RunProcess(appBin + QStringLiteral("/QVL_RDN_GEN_SECURE_KEY.bat"),
                           {dir, "2048", "qvl_encrypt_sn4e.exe"}, appBin);
  if (r.status != 0 || !QFile::exists(dir + QStringLiteral("/qvl-user-key.sig")))
    return QStringLiteral("key batch: ") + QString::fromUtf8(r.out);
  return QString();
}

// The raw stages of a bootloader, as its parts' builds leave them; the
// secured image is checked against them.
struct BootloaderStages {
  QString bl2, bl31, bl33, ddr;
};

// Writes the raw stages into `dir`: a BL2 of 0xF000 bytes, a BL31 with an
// image information header in its first 512 bytes, a BL33, and a DDR
// firmware blob (SHA-256 of the rest, a "@DFM" descriptor, the payload).
const char kWriteStages[] = R"(
import hashlib, os, struct, sys
d = sys.argv[1]
open(d + '/bl2.bin', 'wb').write(os.urandom(0xF000))
info = struct.pack('<IIQQI4xQI4x', 0x12348765, 0, 0x10100000, 0x10000000, 0x200000,
                   0x10100000, 0x100000) + bytes(32)
open(d + '/bl31.bin', 'wb').write(info + bytes(512 - len(info)) + os.urandom(40000))
open(d + '/bl33.bin', 'wb').write(os.urandom(70000))
body = b'@DFM' + bytes(60) + os.urandom(20000)
open(d + '/ddr.bin', 'wb').write(hashlib.sha256(body).digest() + body)
)";

// The unsigned image as the engine's assembler lays it out: the FIP table
// of contents at 0x10000 in the clear with its digest, BL31 and BL33
// listed, one DDR firmware entry.
const char kCheckUnsignedBootloader[] = R"(
import hashlib, struct, sys
b = open(sys.argv[1], 'rb').read()
h = b[0x10000:0x14000]
assert struct.unpack_from('<II', h, 16) == (0xAA640001, 0x12345678), 'no FIP header'
assert h[16352:] == hashlib.sha256(h[16:16352]).digest(), 'FIP digest'
sizes = [struct.unpack_from('<Q', h, 32 + 40 * i + 24)[0] for i in range(4)]
assert sizes[0] == 0 and sizes[1] > 0 and sizes[2] == 0 and sizes[3] > 0, sizes
assert h[6032:6036] == b'@DFM' and struct.unpack_from('<H', h, 6036)[0] == 1, 'DDR table'
)";

// Builds the stages in `dir`, assembles them unsigned and copies the
// image to `out`. Empty on success, else what failed.
inline QString MakeUnsignedBootloader(const QString& engine, const QString& dir,
                                      const QString& out, BootloaderStages* stages) {
  QDir().mkpath(dir);
  *stages = {dir + "/bl2.bin", dir + "/bl31.bin", dir + "/bl33.bin", dir + "/ddr.bin"};
  Result r = Python(kWriteStages, {dir});
  if (r.status != 0) return QStringLiteral("stages: ") + QString::fromUtf8(r.out);
  const QList<QStringList> steps = {
      {"--bl2sig", "--input", stages->bl2, "--output", dir + "/bl2.pkg"},
      {"--bl3sig3", "--input", stages->bl31, "--type", "bl31", "--output", dir + "/bl31.pkg"},
      {"--bl3sig3", "--input", stages->bl33, "--type", "bl33", "--output", dir + "/bl33.pkg"},
      {"--bootmk3", "--bl2", dir + "/bl2.pkg", "--bl31", dir + "/bl31.pkg", "--bl33",
       dir + "/bl33.pkg", "--ddrfw0", stages->ddr, "--output", dir + "/bootloader.pkg"}};
  for (const QStringList& args : steps) {
    r = RunProcess(engine, args, dir);
    if (r.status != 0) return args.first() + QStringLiteral(": ") + QString::fromUtf8(r.out);
  }
  // The image alone: the assembler's companions stay in the stage folder.
  QFile::remove(out);
  if (!QFile::copy(dir + "/bootloader.pkg", out)) return QStringLiteral("copy to ") + out;
  r = Python(kCheckUnsignedBootloader, {out});
  return r.status == 0 ? QString() : QStringLiteral("unsigned image: ") + QString::fromUtf8(r.out);
}

// An Android boot image (header version 0) from Debian's mkbootimg, with a
// kernel and a ramdisk of random bytes.
inline QString MakeBootImage(const QString& appBin, const QString& scratch, const QString& out) {
  QDir().mkpath(scratch);
  const QString kernel = scratch + "/kernel", ramdisk = scratch + "/ramdisk";
  Result r = Python("import os,sys\nfor p,n in zip(sys.argv[1::2],sys.argv[2::2]): "
                    "open(p,'wb').write(os.urandom(int(n)))",
                    {kernel, "3000", ramdisk, "2000"});
  if (r.status != 0) return QString::fromUtf8(r.out);
  r = RunProcess(appBin + "/mkbootimg.exe", {"--kernel", kernel, "--ramdisk", ramdisk, "--cmdline",
                                          "console=ttyS0", "--output", out});
  return r.status == 0 && QFile::exists(out) ? QString()
                                           : QStringLiteral("mkbootimg: ") + QString::fromUtf8(r.out);
}

// A flattened device tree: the FDT header, a root node with "model" and
// "compatible", and the strings block.
const char kWriteDeviceTree[] = R"(
import struct, sys
def prop(nameoff, value):
    value += b'\0' * (-len(value) % 4)
    return struct.pack('>III', 3, len(value.rstrip(b'\0')) + 1, nameoff) + value
strings = b'model\0compatible\0'
body = struct.pack('>I', 1) + b'\0\0\0\0' + prop(0, b'keystamp test board\0') + \
       prop(6, b'quarvel,sn4e\0') + struct.pack('>II', 2, 9)
rsv = bytes(16)
off_rsv = 40; off_struct = off_rsv + len(rsv); off_strings = off_struct + len(body)
total = off_strings + len(strings)
hdr = struct.pack('>10I', 0xd00dfeed, total, off_struct, off_strings, off_rsv, 17, 16, 0,
                  len(strings), len(body))
open(sys.argv[1], 'wb').write(hdr + rsv + body + strings)
)";

inline QString MakeDeviceTree(const QString& out) {
  const Result r = Python(kWriteDeviceTree, {out});
  return r.status == 0 ? QString() : QString::fromUtf8(r.out);
}

// A secured bootloader against its raw stages, with openssl as the only
// decrypter (AES-256-CBC, zero IV, the package's last 32 bytes as the key)
// and verifier (the user key's PEM):
//   python3 - image key-package user-key-pem bl2 bl31 bl33 ddr
// The image ends with its 512-byte upgrade trailer. Its BL2 area decrypts
// to the signed BL2 package: the keymax of the key package (but for its
// random first 16 bytes) and the raw BL2 at 4096. The FIP header decrypts
// to the table of contents and is signed by the user key; the BL31 and BL33
// areas decrypt to their signed headers and the raw payloads; the DDR
// payload decrypts to the blob's.
const char kCheckSecuredBootloader[] = R"(
import atexit, os, shutil, struct, subprocess, sys, tempfile
img = open(sys.argv[1], 'rb').read()
pkg = open(sys.argv[2], 'rb').read()
pem = sys.argv[3]
bl2, bl31, bl33, ddr = (open(p, 'rb').read() for p in sys.argv[4:8])
key = pkg[-32:].hex()
def run(args, data=None):
    return subprocess.run(args, input=data, capture_output=True, check=True).stdout
def dec(data):
    return run(['openssl', 'enc', '-d', '-aes-256-cbc', '-nopad', '-K', key, '-iv', '00' * 16], data)
tmp = tempfile.mkdtemp()
atexit.register(shutil.rmtree, tmp)
pub = os.path.join(tmp, 'user.pub')
run(['openssl', 'rsa', '-in', pem, '-pubout', '-out', pub])
L = len(run(['openssl', 'rsa', '-in', pem, '-noout', '-modulus']).strip().split(b'=')[1]) // 2
def verify(what, data, sig):
    open(os.path.join(tmp, 'data'), 'wb').write(data)
    open(os.path.join(tmp, 'sig'), 'wb').write(sig)
    r = subprocess.run(['openssl', 'dgst', '-sha256', '-verify', pub, '-signature',
                        os.path.join(tmp, 'sig'), os.path.join(tmp, 'data')], capture_output=True)
    assert r.returncode == 0, what + ': signature does not verify with the user key'
b = img[:-512]
area = dec(b[:0x10000])
assert area[16:2264] == pkg[4680 + 16:4680 + 2264], 'the BL2 area does not start with the keymax'
assert area[4096:4096 + 0xF000] == bl2, 'BL2 payload differs from the input BL2'
h = dec(b[0x10000:0x14000])
assert struct.unpack_from('<II', h, 16) == (0xAA640001, 0x12345678), 'FIP header'
verify('FIP header', h[16:16384 - L], h[16384 - L:])
entries = [struct.unpack_from('<QQ', h, 32 + 40 * i + 16) for i in range(4)]
assert entries[0][1] == 0 and entries[2][1] == 0, entries
for name, (off, size), raw in (('BL31', entries[1], bl31[512:]), ('BL33', entries[3], bl33)):
    part = dec(b[0x10000 + off:0x10000 + off + size])
    assert part[16:20] == b'@QVL', name + ' header'
    verify(name, part[16:656 - L], part[656 - L:656])
    assert part[656:656 + len(raw)] == raw, name + ' payload differs from its input'
assert h[6032:6036] == b'@DFM' and struct.unpack_from('<H', h, 6036)[0] == 1, 'DDR table'
doff, dsize = struct.unpack_from('<II', h, 6048 + 8)
payload = dec(b[0x10000 + doff:0x10000 + doff + dsize])
assert payload == ddr[96:] + bytes(dsize - len(ddr) + 96), 'DDR payload'
)";

// Empty when the secured bootloader passes kCheckSecuredBootloader and the
// engine's own host-side check against `efuse`, the protected efuse
// pattern of its key package; else what they answered.
// The key package is the one-step batch's "qvl-user-key.sig", with the
// user key's PEM "qvl-user-key.k2a.pem" beside it.
inline QString CheckSecuredBootloader(const QString& engine, const QString& image,
                                      const QString& keyPackage, const QString& efuse,
                                      const BootloaderStages& s) {
  QString problem;
  const QString pem = QFileInfo(keyPackage).absolutePath() + "/qvl-user-key.k2a.pem";
  Result r =
      Python(kCheckSecuredBootloader, {image, keyPackage, pem, s.bl2, s.bl31, s.bl33, s.ddr});
  if (r.status != 0) problem += QStringLiteral("layout: ") + QString::fromUtf8(r.out);
  r = RunProcess(engine, {"--sigchk", "--level", "v3", "--efuse", efuse, "--uboot", image});
  if (r.status != 0) problem += QStringLiteral("sigchk: ") + QString::fromUtf8(r.out);
  return problem;
}

// The partition files of a release, by file name in one folder; an empty
// name is not made. Scratch folders for their inputs go under `scratch`.
struct PartitionFiles {
  QString bootloader, boot, recovery, dtb;
};

inline QString MakePartitionFiles(const QString& appBin, const QString& engine,
                                  const QString& scratch, const QString& dir,
                                  const PartitionFiles& names, BootloaderStages* stages) {
  QString problem;
  if (!names.bootloader.isEmpty())
    problem += MakeUnsignedBootloader(engine, scratch + "/stages", dir + "/" + names.bootloader,
                                      stages);
  if (!names.boot.isEmpty())
    problem += MakeBootImage(appBin, scratch + "/boot", dir + "/" + names.boot);
  if (!names.recovery.isEmpty())
    problem += MakeBootImage(appBin, scratch + "/recovery", dir + "/" + names.recovery);
  if (!names.dtb.isEmpty()) problem += MakeDeviceTree(dir + "/" + names.dtb);
  return problem;
}

// The size of what binsig makes of n bytes: the key hash, the control
// block, the payload padded to 512 bytes, the upgrade trailer.
inline qint64 SecuredBinarySize(qint64 n) { return 32 + 512 + (n + 511) / 512 * 512 + 512; }

// A secured kernel or recovery: still an Android boot image, with the
// marker of its secure area at 1024 of the header page.
inline bool IsSecuredKernel(const QByteArray& image) {
  return image.startsWith("ANDROID!") && image.mid(1024, 8) == "QVLSECU!";
}

// The bytes of each file, by path.
inline QMap<QString, QByteArray> Snapshot(const QStringList& files) {
  QMap<QString, QByteArray> out;
  for (const QString& f : files) {
    QFile file(f);
    out[f] = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
  }
  return out;
}

}  // namespace real
