// Stand-ins of the engine, the image packer, the AVB script and Java for the
// image and partition workflow tests, written as small shell scripts into a
// temporary bin folder, and the call log they append to.
//
// Every stand-in appends one line per run to the file named by KS_TOOL_LOG:
// its name, its working folder and each argument, separated by tabs (the
// format of the bin folder's own stand-ins). Behaviour is steered through the
// environment:
//   KS_FAIL       blank-separated words of the calls that fail with status 7:
//                 engine command words ("bootsig", "imgsig", "binsig",
//                 "efsgen"), "unpack", "repack", "after_sign", "java".
//   KS_NO_OUTPUT  a suffix: after a successful engine run the output file
//                 with that suffix appended is removed ("" = the output
//                 itself, ".usb.tpl" = that companion).
//   KS_AVB_PROBE  exit status of "before_sign" (16 when unset).
#pragma once

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QtTest>

#include "entire_page.h"
#include "files.h"
#include "keystamp_rdn.h"
#include "partition_page.h"
#include "process_runner.h"
#include "quick_waiting.h"
#include "scripted_seams.h"
#include "stub_tools.h"
#include "tool_calls.h"

namespace fixture {

// The secured forms the engine stand-in writes: a marker line, then the input.
constexpr char kBootloaderMarker[] = "SECURED-BOOTLOADER\n";
constexpr char kKernelMarker[] = "QVLSECU!\n";
constexpr char kBinaryMarker[] = "SECURED-BINARY\n";
constexpr char kEfuseContent[] = "PROTECTED-EFUSE-PATTERN\n";
constexpr char kAvbResignedMarker[] = "AVB-RESIGNED\n";

// Every stand-in logs through the bin folder's own ks_tool_log, so the call
// log escapes a backslash, a tab or a newline inside an argument exactly as
// the real tools' log does.
inline QString LogFunction(const char* tool) {
  return QStringLiteral(
             ". '" KS_SOURCE_DIR
             "/tools/wrappers/ks_tool_log.sh'\n"
             "log() { ks_tool_log '%1' \"$@\"; }\n"
             "fails() { case \" $KS_FAIL \" in *\" $1 \"*) echo \"stand-in: $1 fails\" >&2; "
             "echo \"stand-in: $1 fails (stdout)\"; exit 7;; esac; }\n")
      .arg(QLatin1String(tool));
}

inline QString EngineBody() {
  return LogFunction("qvl_encrypt_sn4e.exe") +
         QStringLiteral(
             "log \"$@\"\n"
             // A secured image is new data: an AVB footer of the input is not kept.
             "data() { if [ \"$(tail -c 64 \"$1\" | head -c 8)\" = QVLAVBF1 ]; then head -c -64 "
             "\"$1\"; "
             "else cat \"$1\"; fi; }\n"
             "word=${1#--}; shift\n"
             "while [ $# -ge 2 ]; do case $1 in --input) in=$2;; --output) out=$2;; "
             "--qvluserkey) key=$2;; esac; shift 2; done\n"
             "[ -f \"$key\" ] || { echo \"qvl log: error! Illegal [qvluserkey] $key\" >&2; exit 5; "
             "}\n"
             "fails \"$word\"\n"
             "case $word in\n"
             "bootsig) { printf '%1'; cat \"$in\"; } > \"$out\"\n"
             "  head -c 16 \"$out\" > \"$out.usb.bl2\"; tail -c +17 \"$out\" > \"$out.usb.tpl\"\n"
             "  { printf 'RANDOM'; cat \"$out\"; } > \"$out.sd.bin\"; printf 'TRAILER' >> "
             "\"$out\";;\n"
             "imgsig) { printf '%2'; data \"$in\"; } > \"$out\";;\n"
             "binsig) { printf '%3'; data \"$in\"; } > \"$out\";;\n"
             "efsgen) printf '%4' > \"$out\";;\n"
             "*) echo \"unknown command $word\" >&2; exit 1;;\n"
             "esac\n"
             "[ -n \"${KS_NO_OUTPUT+set}\" ] && rm -f \"$out$KS_NO_OUTPUT\"\n"
             "echo \"engine stand-in: $word done\" >&2\n"
             "echo \"qvl log : progress on standard output\"\n")
             .arg(QLatin1String(kBootloaderMarker).chopped(1) + QStringLiteral("\\n"),
                  QLatin1String(kKernelMarker).chopped(1) + QStringLiteral("\\n"),
                  QLatin1String(kBinaryMarker).chopped(1) + QStringLiteral("\\n"),
                  QLatin1String(kEfuseContent).chopped(1) + QStringLiteral("\\n"));
}

// A burning image here is a tar of its partition files; "-d" writes them and
// an image.cfg naming them, "-r" packs what image.cfg names.
inline QString PackerBody() {
  return LogFunction("QvlImagePack.exe") +
         QStringLiteral(
             "log \"$@\"\n"
             "case $1 in\n"
             "-d) fails unpack; mkdir -p \"$3\" && tar -xf \"$2\" -C \"$3\" || exit 2\n"
             "    (cd \"$3\" && ls *.PARTITION > image.cfg); echo \"unpacked $2\";;\n"
             "-r) fails repack; cd \"$3\" && tar -cf \"$4\" $(cat \"$2\") || exit 2; echo \"packed "
             "$4\";;\n"
             "*) exit 1;;\n"
             "esac\n");
}

// before_sign answers KS_AVB_PROBE; after_sign appends a marker to the
// folder's vbmeta.
inline QString LuaBody() {
  return LogFunction("lua53.exe") +
         QStringLiteral(
             "log \"$@\"\n"
             "case $2 in\n"
             "before_sign) echo \"probe $3 $4\" >&2; exit ${KS_AVB_PROBE:-16};;\n"
             "after_sign) fails after_sign; [ -f \"$5\" ] || exit 3\n"
             "  for v in \"$4/vbmeta.img\" \"$4/vbmeta.PARTITION\"; do [ -f \"$v\" ] && printf "
             "'%1' >> "
             "\"$v\"; done\n"
             "  echo \"re-signed $4\";;\n"
             "*) exit 1;;\n"
             "esac\n")
             .arg(QLatin1String(kAvbResignedMarker).chopped(1) + QStringLiteral("\\n"));
}

// "java -Xmx... -jar <jar> -w <pem> <pk8> <in> <out>": the signed package is
// a copy of the input.
inline QString JavaBody() {
  return LogFunction("java") + QStringLiteral(
                                   "log \"$@\"\n"
                                   "fails java\n"
                                   "[ \"$2\" = -jar ] && [ \"$4\" = -w ] || exit 1\n"
                                   "cp \"$7\" \"$8\"\n");
}

// A 7-Zip that logs and then runs Debian's.
inline QString SevenZipBody() {
  return LogFunction("7z.exe") + QStringLiteral("log \"$@\"\nexec 7z \"$@\"\n");
}

// One run of a stand-in, as the call log holds it.
using Call = qtsupport::ToolCall;
using qtsupport::Tools;

// The temporary bin folder with every stand-in, and the window pointed at it.
class Bench {
 public:
  // bFakeJava: a "java" stand-in goes first on the search path of the test
  // (and so of every Java step); without it the real runtime runs.
  explicit Bench(bool bFakeJava = true) {
    bin_ = root_.filePath(QStringLiteral("bin"));
    engine_ = stubs::WriteStub(bin_, QStringLiteral("qvl_encrypt_sn4e.exe"), EngineBody());
    packer_ = stubs::WriteStub(bin_, QStringLiteral("QvlImagePack.exe"), PackerBody());
    lua_ = stubs::WriteStub(bin_, QStringLiteral("lua53.exe"), LuaBody());
    sevenZip_ = stubs::WriteStub(bin_, QStringLiteral("7z.exe"), SevenZipBody());
    if (bFakeJava) stubs::WriteStub(bin_, QStringLiteral("java"), JavaBody());
    QDir().mkpath(bin_ + QStringLiteral("/avb"));
    script_ = bin_ + QStringLiteral("/avb/qvl_avb_enc.lua");
    jar_ = bin_ + QStringLiteral("/signapk.jar");
    log_ = root_.filePath(QStringLiteral("calls.log"));
    qputenv("KS_TOOL_LOG", log_.toUtf8());
    // Java steps find "java" on the search path keystamp hands its child.
    if (bFakeJava) qputenv("PATH", bin_.toUtf8() + ':' + qgetenv("PATH"));
  }

  void Point(Keystamp_RDN& w) const {
    w.m_tools.engine = engine_;
    w.m_tools.imagePack = packer_;
    w.m_tools.lua = lua_;
    w.m_tools.avbScript = script_;
    w.m_tools.sevenZip = sevenZip_;
    w.m_tools.signApk = jar_;
    // The real openssl of the application's bin folder (it logs its calls
    // as the stand-ins do).
    w.m_tools.openssl = QStringLiteral(KS_APP_DIR "/bin/openssl.exe");
  }

  // Forgets the calls so far and every steering variable.
  void Reset() const {
    QFile::remove(log_);
    qunsetenv("KS_FAIL");
    qunsetenv("KS_NO_OUTPUT");
    qunsetenv("KS_AVB_PROBE");
  }

  QList<Call> Calls() const { return qtsupport::ReadToolCalls(log_); }
  QString Folder(const QString& name) const {
    const QString dir = root_.filePath(name);
    QDir().mkpath(dir);
    return dir;
  }
  QString root() const { return root_.path(); }
  QString engine() const { return engine_; }
  QString packer() const { return packer_; }
  QString lua() const { return lua_; }
  QString script() const { return script_; }
  QString sevenZip() const { return sevenZip_; }
  QString jar() const { return jar_; }
  QString bin() const { return bin_; }

 private:
  QTemporaryDir root_;
  QString bin_, engine_, packer_, lua_, sevenZip_, script_, jar_, log_;
};

// Runs a program to build a fixture; true on exit status 0.
inline bool Run(const QString& program, const QStringList& args, const QString& cwd = QString()) {
  return qtsupport::RunProcess(program, args, cwd).Succeeded();
}

// The lines of the log pane.
inline QStringList LogLines(const Keystamp_RDN& w) {
  return w.ui.outMsgEdit->toPlainText().split(QLatin1Char('\n'));
}

// What a page test does with the window: run a slot, answer its file
// dialog, read the boxes it showed and the lines it logged.
class PageDriver {
 protected:
  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;
  seams::ScriptedSeams seams_;
  QScopedPointer<seams::ScopedSeams> scope_;
  QScopedPointer<Keystamp_RDN> w_;

  // A new window on the bench's stand-ins, answering through seams_ (the
  // test's init); Done (its cleanup) puts the seams back.
  void Fresh(const Bench& bench) {
    bench.Reset();
    seams_ = seams::ScriptedSeams();
    scope_.reset(new seams::ScopedSeams(&seams_));
    w_.reset(new Keystamp_RDN);
    bench.Point(*w_);
  }
  void Done() {
    w_.reset();
    scope_.reset();
  }

  void Invoke(const char* slot) { QVERIFY(QMetaObject::invokeMethod(w_.data(), slot)); }
  void ChooseFile(const char* slot, const QString& file) {
    seams_.fileAnswers << file;
    Invoke(slot);
  }
  // "title / text" of every box so far.
  QStringList BoxTexts() const {
    QStringList out;
    for (const auto& b : seams_.boxes) out << b.title + QStringLiteral(" / ") + b.text;
    return out;
  }
  bool HasLine(const QString& line) const { return LogLines(*w_).contains(line); }
};

}  // namespace fixture
