/*
 * Converts the std::string records of testsupport::ReadToolLog into Qt ToolCall values, keeping
 * the reader's order.
 */
#include "tool_calls.h"

#include <QFile>

#include "tool_log_reader.h"

namespace qtsupport {

QList<ToolCall> ReadToolCalls(const QString& logFile) {
  QList<ToolCall> calls;
  // A missing log means no tool ran, so the reader is never called on it.
  if (!QFile::exists(logFile)) return calls;
  for (const testsupport::ToolCall& c : testsupport::ReadToolLog(logFile.toStdString())) {
    ToolCall call;
    call.tool = QString::fromStdString(c.tool);
    call.cwd = QString::fromStdString(c.cwd);
    for (const std::string& a : c.args) call.args << QString::fromStdString(a);
    calls.append(call);
  }
  return calls;
}

QStringList Tools(const QList<ToolCall>& calls) {
  QStringList tools;
  for (const ToolCall& c : calls) tools << c.tool;
  return tools;
}

}  // namespace qtsupport
