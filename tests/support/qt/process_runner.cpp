/*
 * Runs one QProcess to its end and packs its exit code and output into a ProcessResult; the Python
 * helpers only supply kPython and the arguments. The environment, working folder and merged
 * channels are set only when asked for. Standard input is the null device, so a child that reads
 * sees end of file instead of waiting.
 */
#include "process_runner.h"

#include <QProcess>

#include "python_runner.h"

namespace qtsupport {

ProcessResult RunProcess(const QString& program, const QStringList& args, const QString& cwd,
                         Channels channels, const QProcessEnvironment& env) {
  QProcess p;
  if (!env.isEmpty()) p.setProcessEnvironment(env);
  if (channels == Channels::kMerged) p.setProcessChannelMode(QProcess::MergedChannels);
  if (!cwd.isEmpty()) p.setWorkingDirectory(cwd);
  p.setStandardInputFile(QProcess::nullDevice());
  p.start(program, args);
  ProcessResult r;
  // Generous limits: a fixture build on a loaded machine, not a timing check.
  // A child that outlives them is killed, and the test fails naming it.
  if (!p.waitForStarted(30000)) return r;
  if (!p.waitForFinished(testsupport::kChildLimitSeconds * 1000)) {
    p.kill();
    p.waitForFinished(30000);
    r.err = QStringLiteral("[test support: %1 killed after %2 s]\n")
                .arg(program)
                .arg(testsupport::kChildLimitSeconds)
                .toUtf8();
    // The notice goes into both fields because with merged channels a caller reads only `out`.
    r.out = r.err;
    return r;
  }
  // A crash leaves status at -1 whatever exitCode holds.
  if (p.exitStatus() == QProcess::NormalExit) r.status = p.exitCode();
  r.out = p.readAllStandardOutput();
  r.err = p.readAllStandardError();
  return r;
}

ProcessResult Python(const QString& script, const QStringList& args) {
  return RunProcess(QString::fromLatin1(testsupport::kPython),
                    QStringList{QStringLiteral("-c"), script} + args);
}

ProcessResult PythonScript(const QString& scriptFile, const QStringList& args, Channels channels) {
  return RunProcess(QString::fromLatin1(testsupport::kPython), QStringList{scriptFile} + args,
                    QString(), channels);
}

}  // namespace qtsupport
