// The call log of the bin-folder tools (see tool_log_reader.h), read into Qt
// strings for the keystamp workflow tests.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace qtsupport {

// One run of a tool, as the call log holds it.
struct ToolCall {
  QString tool, cwd;
  QStringList args;
};

// The runs logged in `logFile`; none when the file does not exist (no tool
// ran).
QList<ToolCall> ReadToolCalls(const QString& logFile);

// The tool names of `calls`, in order.
QStringList Tools(const QList<ToolCall>& calls);

}  // namespace qtsupport
