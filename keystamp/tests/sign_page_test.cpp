// The Sign page with an engine stand-in: the six inputs (dialog captions,
// filters, start folders, Cancel, refused paths, when the output is named),
// keysig's argument list, an earlier keymax never replaced, and the failures.
#include "key_names.h"
#include "key_pages_fixture.h"
#include "quick_waiting.h"

namespace {

// keysig that writes its output (when it has one) and exits with `code`.
QString Signer(bool bWrite, int code) {
  return QStringLiteral("%1\necho 'qvl log : signed'\nexit %2\n")
      .arg(bWrite ? "o=$(opt --output \"$@\"); [ -n \"$o\" ] && printf 'keymax' > \"$o\"" : "")
      .arg(code);
}

struct Input {
  const char* slot;
  QString wf::SignPageState::*member;
  QLineEdit* Ui_Keystamp_RDNClass::*edit;
  const char* caption;
  const char* file;
};

const QString kPublicFilter =
    QStringLiteral("RSA1024 public key file (*.k1e);;RSA2048 public key file (*.k2e)");
const QString kPrivateFilter =
    QStringLiteral("RSA1024 private key file (*.k1a);;RSA2048 private key file (*.k2a)");

const Input kInputs[] = {
    {"InputRKey1", &wf::SignPageState::rKey1, &Ui_Keystamp_RDNClass::inRKey1, "Input RSA Key 1",
     "/root/r1.k2e"},
    {"InputRKey2", &wf::SignPageState::rKey2, &Ui_Keystamp_RDNClass::inRKey2, "Input RSA Key 2",
     "/root/r2.k2e"},
    {"InputRKey3", &wf::SignPageState::rKey3, &Ui_Keystamp_RDNClass::inRKey3, "Input RSA Key 3",
     "/root/r3.k2e"},
    {"InputRKey4", &wf::SignPageState::rKey4, &Ui_Keystamp_RDNClass::inRKey4, "Input RSA Key 4",
     "/root/r4.k2e"},
    {"InputSKey", &wf::SignPageState::sKey, &Ui_Keystamp_RDNClass::inSKey, "Input signed user Key",
     "/root/r1.k2a"},
    {"InputUKey", &wf::SignPageState::uKey, &Ui_Keystamp_RDNClass::inUKey, "Input user Key",
     "/user/u.k2e"},
};

// Chooses the six keys (files under the fixture's folder), in table order.
void ChooseAll(keytest::Fixture& f) {
  for (const Input& in : kInputs) {
    keytest::WriteFileBytes(f.dir.path() + in.file, "key");
    f.dialogs.fileAnswers << f.dir.path() + in.file;
    f.Call(in.slot);
  }
}

}  // namespace

class SignPageTest : public QObject {
  Q_OBJECT

  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;

 private slots:
  void outputNamedOnceAllSixAreChosen() {
    keytest::Fixture f;
    Keystamp_RDN& w = f.window;
    QVERIFY(w.ui.signBtn->isEnabled());
    for (const Input& in : kInputs) {
      QVERIFY2(w.Sign().State().signedKey.isEmpty(), in.slot);
      QVERIFY(w.ui.outSignKey->text().isEmpty());
      const QString path = f.dir.path() + in.file;
      keytest::WriteFileBytes(path, "key");
      f.dialogs.fileAnswers << path;
      f.Call(in.slot);
      QCOMPARE(w.Sign().State().*in.member, path);
      QCOMPARE((w.ui.*in.edit)->text(), path);
      // The chosen file's folder is the one entry of the history.
      QCOMPARE(f.dialogs.history, QStringList{QFileInfo(path).path()});
    }
    QCOMPARE(w.Sign().State().signedKey, w.m_strKeyDir + "/" + w.m_strTimeStamp + ".keymax.sig");
    QVERIFY(QRegularExpression("^\\d{14}$").match(w.m_strTimeStamp).hasMatch());
    QCOMPARE(w.ui.outSignKey->text(), w.Sign().State().signedKey);

    QCOMPARE(f.dialogs.fileQuestions.size(), 6);
    for (int i = 0; i < 6; ++i) {
      const auto& q = f.dialogs.fileQuestions[i];
      QCOMPARE(q.caption, QString(kInputs[i].caption));
      QCOMPARE(q.filter, i == 4 ? kPrivateFilter : kPublicFilter);
      // The first dialog starts in "./", each later one where the last file was.
      QCOMPARE(q.dir, i == 0 ? QStringLiteral("./")
                             : QFileInfo(f.dir.path() + kInputs[i - 1].file).path());
    }
    QVERIFY(f.dialogs.boxes.isEmpty());
  }

  void cancelEmptiesTheKeyOnly() {
    keytest::Fixture f;
    ChooseAll(f);
    const QString output = f.window.Sign().State().signedKey;
    f.Call("InputRKey2");  // no answer queued: Cancel
    QVERIFY(f.window.Sign().State().rKey2.isEmpty());
    QVERIFY(f.window.ui.inRKey2->text().isEmpty());
    QCOMPARE(f.window.Sign().State().signedKey, output);
    QCOMPARE(f.window.ui.outSignKey->text(), output);
  }

  // A refused key never reaches keysig: the field and the member keep the
  // key chosen before, and Sign signs that one.
  void nonEnglishPathIsRefused() {
    keytest::Fixture f;
    f.SetEngine(Signer(true, 0));
    ChooseAll(f);
    const QString good = f.dir.path() + "/root/r2.k2e";
    const QString bad = f.dir.path() + QString::fromUtf8("/\xe5\xaf\x86\xe9\x92\xa5/r5.k2e");
    f.dialogs.fileAnswers << bad;
    f.Call("InputRKey2");
    QCOMPARE(f.BoxList(), QStringList{"Input RSA Key 2 | Do not use non-english file path!"});
    QCOMPARE(f.window.Sign().State().rKey2, good);
    QCOMPARE(f.window.ui.inRKey2->text(), good);
    f.Call("SignKey");
    QCOMPARE(f.Argv("--keysig").mid(3, 2), QStringList({"--rkey2", good}));
    QVERIFY(!f.Argv("--keysig").contains(bad));
  }

  void signRunsKeysigAndNamesTheNextFile() {
    keytest::Fixture f;
    f.SetEngine(Signer(true, 0));
    ChooseAll(f);
    Keystamp_RDN& w = f.window;
    const QString output = w.Sign().State().signedKey;
    f.Call("SignKey");
    const QString d = f.dir.path();
    QCOMPARE(f.Argv("--keysig"),
             QStringList({"--keysig", "--rkey1", d + "/root/r1.k2e", "--rkey2", d + "/root/r2.k2e",
                          "--rkey3", d + "/root/r3.k2e", "--rkey4", d + "/root/r4.k2e", "--ukey1",
                          d + "/user/u.k2e", "--skey", d + "/root/r1.k2a", "--output", output}));
    QCOMPARE(f.BoxList(), QStringList{"Sign key | Success!"});
    QCOMPARE(stubs::ReadAll(output), QByteArray("keymax"));
    const QString log = f.Log();
    QVERIFY2(
        log.startsWith(QStringLiteral("CMD: %1 --keysig --rkey1 %2/root/r1.k2e").arg(f.engine, d)),
        qPrintable(log));
    QVERIFY(log.contains("qvl log : signed\n"));
    QVERIFY(log.contains("SignKey:\n" + output));
    QCOMPARE(keytest::Mode(w.m_strKeyDir), 0700);
    // The next Sign is named after a later second: this keymax stays.
    QVERIFY(w.Sign().State().signedKey != output);
    QVERIFY(!QFileInfo::exists(w.Sign().State().signedKey));
    QCOMPARE(w.ui.outSignKey->text(), w.Sign().State().signedKey);
  }

  void earlierKeymaxIsNeverReplaced() {
    keytest::Fixture f;
    f.SetEngine(Signer(true, 0));
    ChooseAll(f);
    const QString earlier = f.window.Sign().State().signedKey;
    keytest::WriteFileBytes(earlier, "earlier keymax");
    f.Call("SignKey");
    QCOMPARE(stubs::ReadAll(earlier), QByteArray("earlier keymax"));
    const QString written = f.Argv("--keysig").value(14);
    QVERIFY(written != earlier);
    QCOMPARE(stubs::ReadAll(written), QByteArray("keymax"));
    QCOMPARE(f.BoxList(), QStringList{"Sign key | Success!"});
  }

  void failures_data() {
    QTest::addColumn<QString>("body");  // empty: no engine at all
    QTest::addColumn<bool>("chooseKeys");
    QTest::addColumn<QString>("box");
    QTest::newRow("non-zero exit, output written")
        << Signer(true, 2) << true << "Sign key | Failed!";
    QTest::newRow("exit 0, no output")
        << Signer(false, 0) << true << "Sign key | Failed! Signed key file is not exist!";
    QTest::newRow("pressed before any choice")
        << Signer(true, 0) << false << "Sign key | Failed! rkey1 is not chosen!";
    QTest::newRow("does not start") << "" << true << "Sign key | Start sign process failed!";
  }
  void failures() {
    QFETCH(QString, body);
    QFETCH(bool, chooseKeys);
    QFETCH(QString, box);
    keytest::Fixture f;
    if (body.isEmpty())
      f.window.m_tools.engine = f.dir.path() + "/app/bin/none.exe";
    else
      f.SetEngine(body);
    if (chooseKeys) ChooseAll(f);
    f.Call("SignKey");
    QCOMPARE(f.BoxList(), QStringList{box});
    QVERIFY(!f.Log().contains("SignKey:"));
  }

  // A key cancelled after all six were chosen: keysig would sign rkey1 in its
  // place, so Sign refuses and names the empty field, whichever it is.
  void emptyFieldIsRefused_data() {
    QTest::addColumn<int>("field");
    QTest::addColumn<QString>("label");
    const char* labels[] = {"rkey1", "rkey2", "rkey3", "rkey4", "skey", "ukey"};
    for (int i = 0; i < 6; ++i) QTest::newRow(kInputs[i].slot) << i << labels[i];
  }
  void emptyFieldIsRefused() {
    QFETCH(int, field);
    QFETCH(QString, label);
    keytest::Fixture f;
    f.SetEngine(Signer(true, 0));
    ChooseAll(f);
    const QString output = f.window.Sign().State().signedKey;
    f.Call(kInputs[field].slot);  // no answer queued: Cancel
    QVERIFY((f.window.ui.*kInputs[field].edit)->text().isEmpty());
    f.Call("SignKey");
    QCOMPARE(f.BoxList(), QStringList{"Sign key | Failed! " + label + " is not chosen!"});
    QVERIFY(!f.Ran("--keysig"));
    QVERIFY(!QFileInfo::exists(output));
    QVERIFY(!f.Log().contains("SignKey:"));
  }

  // The clock set back an hour after a Sign (as at the end of daylight-saving
  // time): the next Sign and the name after it come at once, named by the
  // clock as it reads now, and the earlier keymax stays.
  void clockSetBackNeverHoldsTheWindow() {
    keytest::Fixture f;
    f.SetEngine(Signer(true, 0));
    ChooseAll(f);
    f.Call("SignKey");
    const QString first = f.Argv("--keysig").value(14);
    const QString firstStamp = QFileInfo(first).fileName().left(14);
    testsupport::ScopedOverride<qint64> back(keys::g_nClockShiftSecs, -3600);
    const QString before = keys::CurrentTimeStamp();
    f.Call("SignKey");
    const QString after = keys::CurrentTimeStamp();
    QCOMPARE(f.BoxList(), QStringList({"Sign key | Success!", "Sign key | Success!"}));
    const QString next = f.window.m_strTimeStamp;
    QVERIFY2(next >= before && next <= after && next < firstStamp, qPrintable(next));
    QCOMPARE(f.window.Sign().State().signedKey, f.window.m_strKeyDir + "/" + next + ".keymax.sig");
    QVERIFY(!QFileInfo::exists(f.window.Sign().State().signedKey));
    QCOMPARE(stubs::ReadAll(first), QByteArray("keymax"));
  }

  // A chosen key that has gone by the time Sign is pressed: Sign names it
  // and runs nothing.
  void chosenKeyGoneIsRefused() {
    keytest::Fixture f;
    f.SetEngine(Signer(true, 0));
    ChooseAll(f);
    const QString gone = f.dir.path() + kInputs[2].file;
    QVERIFY(QFile::remove(gone));
    f.Call("SignKey");
    QCOMPARE(f.BoxList(), QStringList{"Sign key | Not an existing regular file: " + gone});
    QCOMPARE(f.RedLines(), QStringList{"Not an existing regular file: " + gone});
    QVERIFY(!f.Ran("--keysig"));
  }

  void keyFolderThatCannotBeMade() {
    keytest::Fixture f;
    f.SetEngine(Signer(true, 0));
    keytest::WriteFileBytes(f.dir.path() + "/plain-file", "x");
    f.window.m_strKeyDir = f.dir.path() + "/plain-file/key";
    ChooseAll(f);
    f.Call("SignKey");
    QCOMPARE(f.BoxList(), QStringList{"Sign key | Create signed key path failed!"});
    QVERIFY(!f.Ran("--keysig"));
  }
};

QTEST_MAIN(SignPageTest)
#include "sign_page_test.moc"
