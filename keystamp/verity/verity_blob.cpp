/*
 * Builds the verity blob by creating the output with truncation, then reading the merged table and
 * the hash tree each whole and appending them in that order. The parts table gives each source its
 * own open and read failure codes, so ReadWhole reports which input failed. Every failure goes
 * through Fail, which closes and deletes the partial output.
 */
#include "verity_blob.h"

#include <QFile>

namespace verity {

namespace {

// Reads `path` whole: kOk, or the open or read failure.
BlobResult ReadWhole(const QString& path, BlobResult openFailure, BlobResult readFailure,
                     QByteArray* data) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return openFailure;
  // QFile::size returns a negative value when the size cannot be found.
  const qint64 size = file.size();
  if (size < 0) return readFailure;
  *data = file.read(size);
  // A file that changed its size meanwhile is not read whole.
  if (data->size() != size || !file.atEnd()) return readFailure;
  return BlobResult::kOk;
}

BlobResult Fail(QFile* blob, BlobResult result) {
  blob->close();
  blob->remove();
  return result;
}

}  // namespace

BlobResult WriteVerityBlob(const QString& blob, const QString& mergedTable,
                           const QString& hashTree) {
  QFile out(blob);
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) return BlobResult::kOpenBlob;
  const struct {
    const QString& path;
    BlobResult openFailure, readFailure;
  } parts[] = {{mergedTable, BlobResult::kOpenTable, BlobResult::kReadTable},
               {hashTree, BlobResult::kOpenHash, BlobResult::kReadHash}};
  for (const auto& part : parts) {
    QByteArray data;
    const BlobResult read = ReadWhole(part.path, part.openFailure, part.readFailure, &data);
    if (read != BlobResult::kOk) return Fail(&out, read);
    if (out.write(data) != data.size()) return Fail(&out, BlobResult::kWriteBlob);
  }
  if (!out.flush()) return Fail(&out, BlobResult::kWriteBlob);
  out.close();
  // QFile::close returns nothing, so a write failing only at close shows up in error().
  if (out.error() != QFileDevice::NoError) return Fail(&out, BlobResult::kWriteBlob);
  return BlobResult::kOk;
}

}  // namespace verity
