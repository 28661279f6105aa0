// The placement of a run's outputs on real files: an earlier output or an
// original survives byte for byte whatever a failed run did under its name,
// a successful run leaves nothing set aside, and nothing stands in the way
// of a folder or behind a link.
#include "run_outputs.h"

#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

#include "fake_host.h"
#include "files.h"

namespace {

const QString kStamp = QStringLiteral("20261217070000");

QByteArray Read(const QString& path) { return qtsupport::ReadAll(path); }

// Writes into the file under `path` the way a tool does that truncates and
// writes instead of replacing it: the same inode gets the new bytes.
void WriteInPlace(const QString& path, const QByteArray& data) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  QCOMPARE(f.write(data), qint64(data.size()));
}

// Every entry of the folder, with what a file holds ("<dir>" for a folder).
QMap<QString, QByteArray> Contents(const QString& dir) {
  QMap<QString, QByteArray> out;
  for (const QFileInfo& e : QDir(dir).entryInfoList(QDir::AllEntries | QDir::System | QDir::Hidden |
                                                    QDir::NoDotAndDotDot))
    out[e.fileName()] = e.isSymLink() ? "-> " + QFile::encodeName(e.symLinkTarget())
                        : e.isDir()   ? QByteArray("<dir>")
                                      : Read(e.filePath());
  return out;
}

}  // namespace

class RunOutputsTest : public QObject {
  Q_OBJECT

  QTemporaryDir dir_;
  QString Path(const QString& name) const { return dir_.filePath(name); }
  void Write(const QString& name, const QByteArray& data) {
    QVERIFY(qtsupport::WriteAll(Path(name), data));
  }

 private slots:
  void init() {
    QDir(dir_.path()).removeRecursively();
    QVERIFY(QDir().mkpath(dir_.path()));
  }

  // An output a step writes itself: a failed run gives back the earlier
  // output however the step wrote (in place or by a new file), a successful
  // one keeps the new output and drops the set-aside.
  void reservedOutputComesBackOnFailure_data() {
    QTest::addColumn<bool>("bInPlace");
    QTest::addColumn<bool>("bCommit");
    QTest::newRow("written in place, run fails") << true << false;
    QTest::newRow("replaced, run fails") << false << false;
    QTest::newRow("written in place, run succeeds") << true << true;
  }
  void reservedOutputComesBackOnFailure() {
    QFETCH(bool, bInPlace);
    QFETCH(bool, bCommit);
    Write("k.img.encrypt", "earlier output");
    Write("other", "the operator's");
    pagetest::FakeHost host;
    {
      wf::RunOutputs outputs(host, kStamp);
      QVERIFY(outputs.Reserve(Path("k.img.encrypt")));
      QVERIFY(outputs.Reserve(Path("new.encrypt")));  // nothing there yet
      if (bInPlace && QFileInfo::exists(Path("k.img.encrypt"))) {
        WriteInPlace(Path("k.img.encrypt"), "this run's");
      } else {
        Write("k.img.encrypt", "this run's");
      }
      Write("new.encrypt", "this run's too");
      if (bCommit) QVERIFY(outputs.Commit());
    }
    QMap<QString, QByteArray> expected = {{"other", "the operator's"}};
    if (bCommit) {
      expected["k.img.encrypt"] = "this run's";
      expected["new.encrypt"] = "this run's too";
    } else {
      expected["k.img.encrypt"] = "earlier output";
      QVERIFY(host.log.contains(QStringLiteral("Restored earlier output:")));
    }
    QCOMPARE(Contents(dir_.path()), expected);
  }

  // Staged outputs go in place together; when one cannot, the ones put in
  // place before it are taken back, and the failure names the target.
  void stagedOutputsAllOrNone() {
    Write("image.secureboot.img", "earlier image");
    Write("staged.img", "new image");
    Write("staged.efuse", "new pattern");
    QVERIFY(QDir().mkpath(Path("SECURE_BOOT_SET/in the way")));
    pagetest::FakeHost host;
    wf::RunOutputs outputs(host, kStamp);
    outputs.Stage(Path("staged.img"), Path("image.secureboot.img"), "Pack", "Pack failed!");
    outputs.Stage(Path("staged.efuse"), Path("SECURE_BOOT_SET"), "Copy efuse", "Failed!");
    QVERIFY(!outputs.Commit());
    QCOMPARE(host.boxes, QStringList{"Copy efuse | Failed!"});
    QVERIFY(host.log.contains("red: Cannot put " + Path("SECURE_BOOT_SET") + " in place"));
    const QMap<QString, QByteArray> expected = {{"image.secureboot.img", "earlier image"},
                                                {"staged.efuse", "new pattern"},
                                                {"SECURE_BOOT_SET", "<dir>"}};
    QCOMPARE(Contents(dir_.path()), expected);
    QCOMPARE(Contents(Path("SECURE_BOOT_SET")),
             (QMap<QString, QByteArray>{{"in the way", "<dir>"}}));
  }

  // A link at a target is replaced as the link: what it pointed to keeps
  // its bytes. An earlier file is replaced, and nothing is left aside.
  void stagedOutputReplacesALinkNotItsTarget() {
    Write("elsewhere", "someone's file");
    QVERIFY(QFile::link(Path("elsewhere"), Path("SECURE_BOOT_SET")));
    Write("out.img", "earlier image");
    Write("staged.img", "new image");
    Write("staged.efuse", "new pattern");
    pagetest::FakeHost host;
    wf::RunOutputs outputs(host, kStamp);
    outputs.Stage(Path("staged.img"), Path("out.img"), "Pack", "Pack failed!");
    outputs.Stage(Path("staged.efuse"), Path("SECURE_BOOT_SET"), "Copy efuse", "Failed!");
    QVERIFY(outputs.Commit());
    QVERIFY(host.boxes.isEmpty());
    const QMap<QString, QByteArray> expected = {{"elsewhere", "someone's file"},
                                                {"out.img", "new image"},
                                                {"SECURE_BOOT_SET", "new pattern"}};
    QCOMPARE(Contents(dir_.path()), expected);
    QVERIFY(!QFileInfo(Path("SECURE_BOOT_SET")).isSymLink());
  }

  // The secured file takes the original's name; a failed run puts the
  // original back under it, a successful one drops it.
  void replacedOriginalComesBackOnFailure_data() {
    QTest::addColumn<bool>("bCommit");
    QTest::newRow("run fails") << false;
    QTest::newRow("run succeeds") << true;
  }
  void replacedOriginalComesBackOnFailure() {
    QFETCH(bool, bCommit);
    Write("boot.img", "plain kernel");
    Write("boot.img.x.encrypt", "secured kernel");
    pagetest::FakeHost host;
    {
      wf::RunOutputs outputs(host, kStamp);
      QCOMPARE(outputs.ReplaceOriginal(Path("boot.img.x.encrypt"), Path("boot.img")),
               wf::RunOutputs::Replaced::kDone);
      // A tool that re-signs the folder writes into the secured file.
      WriteInPlace(Path("boot.img"), "secured and re-signed kernel");
      QCOMPARE(outputs.ReplaceOriginal(Path("missing.encrypt"), Path("missing")),
               wf::RunOutputs::Replaced::kNotSetAside);
      if (bCommit) QVERIFY(outputs.Commit());
    }
    const QMap<QString, QByteArray> expected = {
        {"boot.img", bCommit ? "secured and re-signed kernel" : "plain kernel"}};
    QCOMPARE(Contents(dir_.path()), expected);
    QCOMPARE(host.log.contains(QStringLiteral("Restored origin file:")), !bCommit);
  }

  // A name "<file>.<stamp>.orig" that is someone's is never taken: the
  // set-aside takes the next free name, and the foreign file stays.
  void takenSetAsideNameIsLeftAlone() {
    Write("k.encrypt", "earlier output");
    Write("k.encrypt." + kStamp + ".orig", "someone's");
    pagetest::FakeHost host;
    {
      wf::RunOutputs outputs(host, kStamp);
      QVERIFY(outputs.Reserve(Path("k.encrypt")));
      QVERIFY(QFileInfo::exists(Path("k.encrypt." + kStamp + "-1.orig")));
      Write("k.encrypt", "this run's");
    }
    const QMap<QString, QByteArray> expected = {{"k.encrypt", "earlier output"},
                                                {"k.encrypt." + kStamp + ".orig", "someone's"}};
    QCOMPARE(Contents(dir_.path()), expected);
  }

  // A folder at a name a step writes is nobody's output: it is not moved.
  void folderAtAReservedNameIsRefused() {
    QVERIFY(QDir().mkpath(Path("k.encrypt/inside")));
    pagetest::FakeHost host;
    wf::RunOutputs outputs(host, kStamp);
    QVERIFY(!outputs.Reserve(Path("k.encrypt")));
    QCOMPARE(Contents(dir_.path()), (QMap<QString, QByteArray>{{"k.encrypt", "<dir>"}}));
  }

  // A run's temporaries go however it ends, or as soon as they served.
  void temporariesGoWithTheRun_data() {
    QTest::addColumn<bool>("bCommit");
    QTest::newRow("run fails") << false;
    QTest::newRow("run succeeds") << true;
  }
  void temporariesGoWithTheRun() {
    QFETCH(bool, bCommit);
    Write("key.pk8", "clear key");
    Write("unsigned.zip", "package");
    pagetest::FakeHost host;
    {
      wf::RunOutputs outputs(host, kStamp);
      outputs.AddTemporary(Path("key.pk8"));
      outputs.AddTemporary(Path("unsigned.zip"));
      outputs.RemoveTemporary(Path("key.pk8"));
      QVERIFY(!QFileInfo::exists(Path("key.pk8")));
      QVERIFY(QFileInfo::exists(Path("unsigned.zip")));
      if (bCommit) QVERIFY(outputs.Commit());
    }
    QVERIFY(Contents(dir_.path()).isEmpty());
  }
};

QTEST_GUILESS_MAIN(RunOutputsTest)
#include "run_outputs_test.moc"
