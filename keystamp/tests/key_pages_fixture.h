// What the key-page tests share: a main window whose engine, key generator
// and key folder lie in a temporary folder, scripted file dialogs and message
// boxes, an engine stand-in that records its arguments, and the slots of the
// pages the default model hides, called by name.
#pragma once

#include <sys/stat.h>

#include <QDir>
#include <QFileInfo>
#include <QMetaObject>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QtTest>

#include "bind_page.h"
#include "key_page.h"
#include "keystamp_rdn.h"
#include "log_pane.h"
#include "quick_waiting.h"
#include "scripted_seams.h"
#include "sign_page.h"
#include "stub_tools.h"
#include "tool_step.h"

namespace keytest {

// Shell helpers at the top of every engine stand-in: its arguments are
// recorded, one a line, in argv<command word>.txt beside it ("argv--keysig.txt"),
// and opt prints the value of an option: out=$(opt --output "$@").
inline QString StandInPrelude(const QString& dir) {
  return QStringLiteral(
             "d='%1'\n"
             ": > \"$d/argv$1.txt\"\n"
             "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"$d/argv$1.txt\"; done\n"
             "opt() { w=\"$1\"; shift; while [ $# -gt 0 ]; do\n"
             "  if [ \"$1\" = \"$w\" ]; then printf '%s' \"$2\"; return; fi; shift; done; }\n")
      .arg(dir);
}

// Octal permission bits of a file or folder.
inline int Mode(const QString& path) {
  struct stat st {};
  if (::stat(QFile::encodeName(path).constData(), &st) != 0) return -1;
  return st.st_mode & 07777;
}

inline void WriteFileBytes(const QString& path, const QByteArray& data) {
  QVERIFY2(qtsupport::WriteAll(path, data), qPrintable(path));
}

// "title | text" of every box shown, in order.
inline QStringList Boxes(const seams::ScriptedSeams& s) {
  QStringList out;
  for (const auto& box : s.boxes) out << box.title + QStringLiteral(" | ") + box.text;
  return out;
}

class Fixture {
 public:
  Fixture() : scoped(&dialogs) { window.m_strKeyDir = dir.path() + QStringLiteral("/app/./key"); }

  // Makes the engine stand-in of this test, with `body` after the prelude,
  // and makes it the engine and key generator of the window.
  QString SetEngine(const QString& body) {
    const QString bin = dir.path() + QStringLiteral("/app/bin");
    engine =
        stubs::WriteStub(bin, QStringLiteral("qvl_encrypt_sn4e.exe"), StandInPrelude(bin) + body);
    window.m_tools.engine = engine;
    window.m_tools.keyGen = engine;
    return engine;
  }
  // The arguments the stand-in got for a command word ("--keysig").
  QStringList Argv(const QString& word) const {
    return stubs::ReadLines(dir.path() + QStringLiteral("/app/bin/argv") + word +
                            QStringLiteral(".txt"));
  }
  bool Ran(const QString& word) const {
    return QFileInfo::exists(dir.path() + QStringLiteral("/app/bin/argv") + word +
                             QStringLiteral(".txt"));
  }

  void Call(const char* slot) {
    QVERIFY2(QMetaObject::invokeMethod(&window, slot, Qt::DirectConnection), slot);
  }
  QString Log() const { return window.ui.outMsgEdit->toPlainText(); }
  QStringList BoxList() const { return Boxes(dialogs); }
  // Text of the log lines that were written in red.
  QStringList RedLines() const {
    QStringList out;
    for (QTextBlock b = window.ui.outMsgEdit->document()->begin(); b.isValid(); b = b.next())
      for (auto it = b.begin(); !it.atEnd(); ++it)
        if (it.fragment().charFormat().foreground().color() == g_colorRed)
          out << it.fragment().text();
    return out;
  }

  QTemporaryDir dir;
  seams::ScriptedSeams dialogs;
  seams::ScopedSeams scoped;
  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks;
  // Every test starts with the program's limit for a direct step.
  testsupport::ScopedOverride<int> directStepLimit{steps::g_nDirectStepLimitMs, 30000};
  Keystamp_RDN window;
  QString engine;
};

}  // namespace keytest
