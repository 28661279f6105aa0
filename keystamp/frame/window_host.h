// The main window as the host of its pages: the one place where a page's
// log lines, boxes, questions and steps meet the window, its log pane, its
// time stamp and its tool paths.
#pragma once

#include "log_pane.h"
#include "page_host.h"
#include "tool_step.h"

class Keystamp_RDN;

class WindowHost : public wf::PageHost {
 public:
  explicit WindowHost(Keystamp_RDN& w);

  void Log(const QString& text) override;
  void LogRed(const QString& text) override;
  void Critical(const QString& title, const QString& text) override;
  void Information(const QString& title, const QString& text) override;
  bool ChooseFile(QString& member, const QString& caption, const QString& filter,
                  const QString& refuseTitle) override;
  wf::PackageChoice AskPackage(const QString& caption, const QString& filters) override;
  void SetDialogFolder(const QString& folder) override;
  std::unique_ptr<wf::StepSession> OpenSession(const QString& title) override;
  int RunCommand(const wf::ToolStep& step, const QString& failTitle) override;
  bool RunDirect(const wf::ToolStep& step, const QString& startTitle, const QString& startText,
                 const QString& failTitle) override;
  bool RemoveTree(const QString& path) override;
  QString TimeStamp() const override;
  void SetTimeStamp(const QString& stamp) override;
  wf::ToolPaths Tools() const override;
  QString KeyFolder() const override;

  // What the steps write to and are shown over.
  const steps::StepFrame& Frame() const { return frame_; }

 private:
  Keystamp_RDN& w_;
  LogPane log_;
  steps::StepFrame frame_;
};
