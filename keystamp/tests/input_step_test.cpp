// The input step of every page's file inputs: only existing regular files
// that can be read, by plain ASCII paths, are taken, and a refused answer
// never gets into the page. Its member keeps the earlier choice (or is emptied together
// with its field), so the field always shows what the page runs on.
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "bind_page.h"
#include "entire_page.h"
#include "key_page.h"
#include "key_pages_fixture.h"
#include "partition_page.h"
#include "sign_page.h"
#include "verity_page.h"

namespace {

using Member = std::function<QString(Keystamp_RDN&)>;

struct Input {
  const char* slot;
  const char* refuseTitle;
  QLineEdit* Ui_Keystamp_RDNClass::*edit;
  Member member;
  bool bEmptiedOnRefusal;  // else the earlier choice stays
};

// The table is built once, on the first call, as a function-local static. The data function and
// the test both index it by position, so a row's place in the list is its test row number. A new
// file input needs only a new row here.
const QList<Input>& Inputs() {
  using U = Ui_Keystamp_RDNClass;
  // 22 rows: Entire 4, Partition 3, Sign 6, Bind 3 and the two verity pages 3 each. Only the three
  // Partition rows set the last field to true.
  static const QList<Input> inputs = {
      // Entire page
      {"InputUserKeyPath", "Input User Key File", &U::inEntireKeyPath,
       [](Keystamp_RDN& w) { return w.Entire().State().userKeyPath; }, false},
      {"InputPemPath", "Input pem key file", &U::inEntirePemPath,
       [](Keystamp_RDN& w) { return w.Entire().State().otaPemPath; }, false},
      {"InputPk8Path", "Input pk8 key file", &U::inEntirePk8Path,
       [](Keystamp_RDN& w) { return w.Entire().State().otaPk8Path; }, false},
      {"HandleAvbKeyPath", "Input Avb Key File", &U::AvbKeyPath,
       [](Keystamp_RDN& w) { return w.Entire().State().avbKeyPath; }, false},
      // Partition page: a row or key without an acceptable file is emptied
      {"InputPartitionKernelPath", "Input kernel File", &U::inPartitionKernelPath,
       [](Keystamp_RDN& w) { return w.Partition().State().kernel; }, true},
      {"InputPartitionAvbPath", "Input avb File", &U::inPartition_AVBKeyPath,
       [](Keystamp_RDN& w) { return w.Partition().State().avbKey; }, true},
      {"InputPartitionUserKeyPath", "Input User Key File", &U::inPartitionKeyPath,
       [](Keystamp_RDN& w) { return w.Partition().State().userKey; }, true},
      // Sign page
      {"InputRKey1", "Input RSA Key 1", &U::inRKey1,
       [](Keystamp_RDN& w) { return w.Sign().State().rKey1; }, false},
      {"InputRKey2", "Input RSA Key 2", &U::inRKey2,
       [](Keystamp_RDN& w) { return w.Sign().State().rKey2; }, false},
      {"InputRKey3", "Input RSA Key 3", &U::inRKey3,
       [](Keystamp_RDN& w) { return w.Sign().State().rKey3; }, false},
      {"InputRKey4", "Input RSA Key 4", &U::inRKey4,
       [](Keystamp_RDN& w) { return w.Sign().State().rKey4; }, false},
      {"InputSKey", "Input signed user Key", &U::inSKey,
       [](Keystamp_RDN& w) { return w.Sign().State().sKey; }, false},
      {"InputUKey", "Input user Key", &U::inUKey,
       [](Keystamp_RDN& w) { return w.Sign().State().uKey; }, false},
      // Bind page
      {"InputUserKey", "Input user Key", &U::inUserKey,
       [](Keystamp_RDN& w) { return w.Bind().State().userKey; }, false},
      {"InputAesKey", "Input Aes Key", &U::inAesUserKey,
       [](Keystamp_RDN& w) { return w.Bind().State().aesKey; }, false},
      {"InputSignedKey", "Input singed user Key", &U::inSignedUserKey,
       [](Keystamp_RDN& w) { return w.Bind().State().signedKey; }, false},
      // Dm-verity pages
      {"InputPemKey", "Input RSA pem Key", &U::inVerityKey,
       [](Keystamp_RDN& w) { return w.Verity44().State().keyPath; }, false},
      {"InputSignPemKey", "Input pem key file", &U::inVeritySignPem,
       [](Keystamp_RDN& w) { return w.Verity44().State().otaPemPath; }, false},
      {"InputSignPk8Key", "Input pk8 key file", &U::inVeritySignPk8,
       [](Keystamp_RDN& w) { return w.Verity44().State().otaPk8Path; }, false},
      {"InputPem51Key", "Input RSA pem Key", &U::in51VerityKey,
       [](Keystamp_RDN& w) { return w.Verity51().State().keyPath; }, false},
      {"InputSignPem51Key", "Input pem key file", &U::in51VeritySignPem,
       [](Keystamp_RDN& w) { return w.Verity51().State().otaPemPath; }, false},
      {"InputSignPk851Key", "Input pk8 key file", &U::in51VeritySignPk8,
       [](Keystamp_RDN& w) { return w.Verity51().State().otaPk8Path; }, false},
  };
  return inputs;
}

// What is answered in place of an acceptable file, made under `dir`; the
// path and the text of the box that refuses it.
struct Refused {
  QString path;
  QString text;
};
// Builds the thing named by `kind`. The only case that returns an empty path is a failing mkfifo,
// and the test checks for that before using the path.
Refused MakeRefused(const QString& kind, const QString& dir) {
  // A real, readable file is written here, so the refusal can come only from the non-ASCII
  // characters in its path. It is also the one kind with its own box text.
  if (kind == "non-ASCII") {
    const QString path = dir + QString::fromUtf8("/\xe5\xaf\x86\xe9\x92\xa5/key.pem");
    keytest::WriteFileBytes(path, "key");
    return {path, "Do not use non-english file path!"};
  }
  // The kind string itself becomes the file name, so "link to a folder" gives `<dir>/refused/link
  // to a folder`.
  const QString path = dir + "/refused/" + kind;
  // Made for every other kind. For "missing" nothing more is created, so the path under it does
  // not exist.
  QDir().mkpath(dir + "/refused");
  if (kind == "FIFO") {
    // A tool reading it would wait for a writer for ever.
    if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) return {};
  } else if (kind == "folder") {
    QDir().mkpath(path);
  } else if (kind == "link to a folder") {
    // The target is made before the link, so the link resolves to a directory rather than
    // dangling.
    QDir().mkpath(dir + "/refused/target");
    QFile::link(dir + "/refused/target", path);
  } else if (kind == "unreadable") {
    keytest::WriteFileBytes(path, "key");
    // Leaves only the owner's write bit, which takes away read permission. Root would still read
    // the file, which is why the test skips this kind when euid is 0.
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    return {path, "Cannot read the file " + path};
  }  // "missing": nothing there
  // Folder, link to a folder, FIFO and missing all expect this same text.
  return {path, "Not an existing regular file: " + path};
}

}  // namespace

class InputStepTest : public QObject {
  Q_OBJECT

 private slots:
  void refusedAnswerNeverGetsIn_data() {
    QTest::addColumn<int>("input");
    QTest::addColumn<QString>("kind");
    // 22 inputs times 6 kinds gives 132 rows, named like "InputRKey1 FIFO"; each row carries the
    // table index and the kind.
    for (int i = 0; i < Inputs().size(); ++i)
      for (const char* kind :
           {"non-ASCII", "FIFO", "folder", "link to a folder", "missing", "unreadable"})
        QTest::addRow("%s %s", Inputs()[i].slot, kind) << i << QString(kind);
  }
  void refusedAnswerNeverGetsIn() {
    QFETCH(int, input);
    QFETCH(QString, kind);
    const Input& in = Inputs()[input];
    if (kind == "unreadable" && ::geteuid() == 0) QSKIP("root reads every file");
    // Each row gets a fresh fixture, so queued answers and boxes from another row cannot reach
    // this one.
    keytest::Fixture f;
    Keystamp_RDN& w = f.window;
    QLineEdit* edit = w.ui.*in.edit;

    // The first pass sets up the earlier choice. A good file is accepted with no box, and both the
    // page member and the field hold it.
    const QString good = f.dir.path() + "/keys/chosen.key";
    keytest::WriteFileBytes(good, "key");
    f.dialogs.fileAnswers << good;
    f.Call(in.slot);
    QVERIFY(f.dialogs.boxes.isEmpty());
    QCOMPARE(in.member(w), good);
    QCOMPARE(edit->text(), good);

    // The second pass answers the same input's dialog with the refused path.
    const Refused refused = MakeRefused(kind, f.dir.path());
    QVERIFY(!refused.path.isEmpty());
    f.dialogs.fileAnswers << refused.path;
    f.Call(in.slot);
    // Exactly one box, formatted "title | text". For example, "Input RSA Key 1 | Not an existing
    // regular file: <dir>/refused/folder".
    QCOMPARE(f.BoxList(), QStringList{QString(in.refuseTitle) + " | " + refused.text});
    // Partition rows expect an empty member and an empty field. Every other row expects the good
    // path from the first pass in both.
    const QString kept = in.bEmptiedOnRefusal ? QString() : good;
    QCOMPARE(in.member(w), kept);
    QCOMPARE(edit->text(), kept);
  }
};

QTEST_MAIN(InputStepTest)
#include "input_step_test.moc"
