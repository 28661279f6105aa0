// Runs a program from an argument list (no shell) for the keystamp tests:
// fixture builders, outside checkers and python3 oracles.
#pragma once

#include <QByteArray>
#include <QList>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

namespace qtsupport {

struct ProcessResult {
  // exit code; -1 when it did not start, crashed or outlived the children's
  // limit (testsupport::kChildLimitSeconds, then it was killed)
  int status = -1;
  QByteArray out;   // standard output (both channels when they were merged)
  QByteArray err;   // standard error (empty when merged)
  bool Succeeded() const { return status == 0; }
};

enum class Channels { kMerged, kSeparate };

// Standard input is the null device; `cwd` empty keeps the current folder;
// `env` empty: the test's own environment.
ProcessResult RunProcess(const QString& program, const QStringList& args,
                         const QString& cwd = QString(), Channels channels = Channels::kMerged,
                         const QProcessEnvironment& env = QProcessEnvironment());

// python3 -c script args..., both channels merged.
ProcessResult Python(const QString& script, const QStringList& args = {});
// python3 script-file args...
ProcessResult PythonScript(const QString& scriptFile, const QStringList& args = {},
                           Channels channels = Channels::kMerged);

}  // namespace qtsupport
