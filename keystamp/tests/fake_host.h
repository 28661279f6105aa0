// A page host and a session of steps of a test's own: they record what a
// page phase logs, shows and runs, without the main window.
#pragma once

#include <QStringList>
#include <memory>

#include "page_host.h"

namespace pagetest {

// Records every step of a session; each step ends with the next code of
// `codes` (0 once they run out).
class FakeSession : public wf::StepSession {
 public:
  struct Ran {
    wf::ToolStep step;
    QString failTitle, failText;
    QList<int> accepted;
  };
  QList<int> codes;
  QList<Ran> ran;

  int Run(const wf::ToolStep& step, const QString& failTitle, const QString& failText,
          const QList<int>& accepted) override {
    ran.append({step, failTitle, failText, accepted});
    return codes.isEmpty() ? 0 : codes.takeFirst();
  }
  int Copy(const QString&, const QString&) override { return 0; }
  QString WorkingDirectory() const override { return QString(); }
  void SetWorkingDirectory(const QString&) override {}
};

// Records every log line and box; its tools lie in /app/bin.
class FakeHost : public wf::PageHost {
 public:
  QStringList log, boxes;

  void Log(const QString& text) override { log << text; }
  void LogRed(const QString& text) override { log << QStringLiteral("red: ") + text; }
  void Critical(const QString& title, const QString& text) override {
    boxes << title + QStringLiteral(" | ") + text;
  }
  void Information(const QString& title, const QString& text) override {
    boxes << title + QStringLiteral(" | ") + text;
  }
  bool ChooseFile(QString&, const QString&, const QString&, const QString&) override {
    return false;
  }
  wf::PackageChoice AskPackage(const QString&, const QString&) override { return {}; }
  void SetDialogFolder(const QString&) override {}
  std::unique_ptr<wf::StepSession> OpenSession(const QString&) override {
    return std::make_unique<FakeSession>();
  }
  int RunCommand(const wf::ToolStep&, const QString&) override { return 0; }
  bool RunDirect(const wf::ToolStep&, const QString&, const QString&, const QString&) override {
    return true;
  }
  bool RemoveTree(const QString&) override { return true; }
  QString TimeStamp() const override { return QString(); }
  void SetTimeStamp(const QString&) override {}
  wf::ToolPaths Tools() const override {
    wf::ToolPaths t;
    t.engine = QStringLiteral("/app/bin/engine.exe");
    t.lua = QStringLiteral("/app/bin/lua53.exe");
    t.avbScript = QStringLiteral("/app/bin/avb/qvl_avb_enc.lua");
    return t;
  }
  QString KeyFolder() const override { return QString(); }
};

}  // namespace pagetest
