// The verity blob that the image packer installs into a system image: the
// merged (signed) verity table followed directly by the hash tree, nothing
// before, between or after them.
#pragma once

#include <QString>

namespace verity {

enum class BlobResult {
  kOk,
  kOpenBlob,     // the blob cannot be created
  kOpenTable,    // the merged table cannot be opened
  kReadTable,    // ... or not read whole
  kOpenHash,     // the hash tree cannot be opened
  kReadHash,     // ... or not read whole
  kWriteBlob,    // a write to the blob (or its close) fell short
};

// Writes `blob` from `mergedTable` and `hashTree`, each read whole and
// written in one piece. Every read and write is checked; on any failure the
// partial blob is removed.
BlobResult WriteVerityBlob(const QString& blob, const QString& mergedTable,
                           const QString& hashTree);

}  // namespace verity
