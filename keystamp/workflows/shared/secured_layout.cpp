#include "secured_layout.h"

#include <QFile>
#include <array>
#include <cstring>

namespace wf {

namespace {

constexpr qint64 kKeyHashSize = 32;
constexpr qint64 kBlockSize = 512;  // control block, payload step, upgrade trailer
// The AVB script's footer: "QVLAVBF1", the size of the data before it, ...
constexpr qint64 kAvbFooterSize = 64;
constexpr char kAvbFooterMagic[] = "QVLAVBF1";
// How much of a large file the byte count looks at.
constexpr qint64 kSampleLimit = 1 << 20;

quint64 Le(const QByteArray& b, int at, int size) {
  quint64 v = 0;
  for (int i = size - 1; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(b[at + i]);
  return v;
}

// The size of the data before the AVB footer, or the whole size.
qint64 SizeBeforeFooter(QFile& f) {
  const qint64 size = f.size();
  if (size < kAvbFooterSize || !f.seek(size - kAvbFooterSize)) return size;
  const QByteArray footer = f.read(kAvbFooterSize);
  if (footer.size() == kAvbFooterSize && footer.startsWith(kAvbFooterMagic) &&
      Le(footer, 8, 8) == static_cast<quint64>(size - kAvbFooterSize))
    return size - kAvbFooterSize;
  return size;
}

// Magic numbers of the compressed forms a plain partition may come in.
bool StartsCompressed(const QByteArray& head) {
  static const QByteArray kMagics[] = {
      QByteArray("\x1f\x8b", 2),                  // gzip
      QByteArray("\x04\x22\x4d\x18", 4),          // LZ4 frame
      QByteArray("\xfd\x37\x7a\x58\x5a\x00", 6),  // xz
      QByteArray("BZh", 3),                       // bzip2
      QByteArray("\x28\xb5\x2f\xfd", 4),          // zstd
  };
  for (const QByteArray& m : kMagics)
    if (head.startsWith(m)) return true;
  return false;
}

// Pearson's statistic of the byte counts against even counts. For bytes
// spread evenly it is about 255 (its standard deviation about 23); plain
// data, with its zeros and text, is far above.
bool LooksEvenlySpread(const QByteArray& data) {
  std::array<qint64, 256> count{};
  for (char c : data) ++count[static_cast<unsigned char>(c)];
  const double expected = static_cast<double>(data.size()) / 256.0;
  double chi2 = 0;
  for (qint64 n : count) chi2 += (n - expected) * (n - expected) / expected;
  return chi2 < 512.0;
}

}  // namespace

bool IsSecuredKernelImage(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const QByteArray head = f.read(2048 + 8);
  if (head.size() < 1024 + 8 || !head.startsWith("ANDROID!")) return false;
  const int at = head.size() >= 44 && Le(head, 40, 4) == 1 ? 2048 : 1024;
  return head.size() >= at + 8 && std::memcmp(head.constData() + at, "QVLSECU!", 8) == 0;
}

bool IsSecuredBinary(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  const qint64 size = SizeBeforeFooter(f);
  // The smallest: the key hash, the control block, one payload step, the trailer.
  if (size < kKeyHashSize + 3 * kBlockSize || (size - kKeyHashSize) % kBlockSize != 0) return false;
  if (!f.seek(0)) return false;
  const QByteArray head = f.read(kKeyHashSize);
  if (head.size() != kKeyHashSize || StartsCompressed(head)) return false;
  const QByteArray sample = f.read(qMin(size - kKeyHashSize, kSampleLimit));
  return sample.size() >= 2 * kBlockSize && LooksEvenlySpread(sample);
}

}  // namespace wf
