// Whole-file reads and writes of the keystamp test fixtures.
#pragma once

#include <QByteArray>
#include <QString>

namespace qtsupport {

// The file's bytes; empty when it cannot be read.
QByteArray ReadAll(const QString& path);
// Writes `data` as the whole file, making its folder first; true when all of
// it was written.
bool WriteAll(const QString& path, const QByteArray& data);

}  // namespace qtsupport
