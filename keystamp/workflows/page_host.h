// What a page needs from the window it runs in: the log pane, its tool
// steps under the slot's waiting dialog, the operator's boxes and file
// questions, and the tool paths. A page phase written against this runs
// without the window (a test gives it a host of its own).
#pragma once

#include <QList>
#include <QString>

#include "tool_commands.h"

class Keystamp_RDN;
class QProcess;
class QQvlWaiting;

namespace wf {

class StepContext;

class PageHost {
 public:
  virtual ~PageHost() = default;

  // Appends a paragraph to the log, in the current colour or in red.
  virtual void Log(const QString& text) = 0;
  virtual void LogRed(const QString& text) = 0;
  // Runs a tool, Java or command step and reports its failure (RunStep).
  virtual int Run(const ToolStep& step, const QString& failTitle, const QString& failText,
                  const QList<int>& accepted = {}) = 0;
  // Copies src to dst under the waiting dialog; 0 on success (CopyWithWaiting).
  virtual int Copy(const QString& src, const QString& dst) = 0;
  // The critical and the information box.
  virtual void Critical(const QString& title, const QString& text) = 0;
  virtual void Information(const QString& title, const QString& text) = 0;
  // The input question of the pages (Keystamp_RDN::ChooseInputFile).
  virtual bool ChooseFile(QString& member, const QString& caption, const QString& filter,
                          const QString& refuseTitle) = 0;
  virtual ToolPaths Tools() const = 0;
};

// The main window as the host of one slot: its tool steps share the slot's
// process and waiting dialog.
class WindowHost : public PageHost {
 public:
  WindowHost(Keystamp_RDN& w, QProcess* proc, QQvlWaiting* waiting)
      : w_(w), proc_(proc), waiting_(waiting) {}
  WindowHost(Keystamp_RDN& w, StepContext& ctx);

  void Log(const QString& text) override;
  void LogRed(const QString& text) override;
  int Run(const ToolStep& step, const QString& failTitle, const QString& failText,
          const QList<int>& accepted = {}) override;
  int Copy(const QString& src, const QString& dst) override;
  void Critical(const QString& title, const QString& text) override;
  void Information(const QString& title, const QString& text) override;
  bool ChooseFile(QString& member, const QString& caption, const QString& filter,
                  const QString& refuseTitle) override;
  ToolPaths Tools() const override;

 private:
  Keystamp_RDN& w_;
  QProcess* proc_;
  QQvlWaiting* waiting_;
};

}  // namespace wf
