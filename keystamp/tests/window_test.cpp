// The main window: construction without Qt warnings (a failed connect would
// show as one), tool paths, the slot table from the meta-object, the 50
// connections, start states, the SoC model table, language switching through
// Language.ini, the about box and the log pane. With KS_SCREENSHOT_DIR set,
// also writes a PNG of the window and of each page in both languages.
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaMethod>
#include <QProcess>
#include <QPushButton>
#include <QStatusBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <memory>

#include "bind_page.h"
#include "entire_page.h"
#include "gui_fixture.h"
#include "key_page.h"
#include "keystamp_rdn.h"
#include "process_runner.h"
#include "quick_waiting.h"
#include "sign_page.h"
#include "verity_page.h"

namespace {

// Holds the messages of the latest construction only: NewWindow clears it before each window and
// copies it out after. It is a global because a Qt message handler is a plain function with no
// context pointer.
QStringList g_warnings;

// Keeps every message above debug and info, that is warnings, criticals and fatals. While this
// handler is installed nothing reaches the usual output, so a warning during construction is seen
// only through this list.
void CollectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) g_warnings << message;
}

// A window built under a message handler that keeps every warning.
std::unique_ptr<Keystamp_RDN> NewWindow(QStringList* warnings = nullptr) {
  g_warnings.clear();
  // The previous handler comes back right after the constructor, so only messages raised while
  // building the window are collected; later messages in a test print as usual.
  QtMessageHandler previous = qInstallMessageHandler(CollectWarnings);
  auto window = std::make_unique<Keystamp_RDN>();
  qInstallMessageHandler(previous);
  // A null pointer means the caller wants only the window and not the messages.
  if (warnings) *warnings = g_warnings;
  return window;
}

// Joins the program folder and the relative path with '/' and keeps the "./" in it: folder /opt/k
// with "./bin/7z.exe" gives "/opt/k/./bin/7z.exe". The tool-path and model tests compare against
// this exact string, not a cleaned path.
QString AppFile(const char* relative) {
  return QCoreApplication::applicationDirPath() + QLatin1Char('/') + QLatin1String(relative);
}

// Puts the eight pages back in their first order, as the form made them, so a
// model can be applied to an untouched form.
void RestoreUntouchedPages(Keystamp_RDN& w) {
  while (w.ui.tabWidget->count() > 0) w.ui.tabWidget->removeTab(0);
  // Each page is found again by its object name in the fixed order of PageNames. This works
  // because a removed tab's widget stays a child of the window.
  for (const QString& name : ksgui::PageNames()) {
    // The caption stays empty here; retranslateUi below writes the form's texts again, captions
    // included.
    w.ui.tabWidget->addTab(w.findChild<QWidget*>(name), QString());
  }
  w.ui.retranslateUi(&w);
}

// Object names in tab order; the model tests compare them as ordered lists, so order matters as
// much as membership.
QStringList PagesShown(Keystamp_RDN& w) {
  QStringList names;
  for (int i = 0; i < w.ui.tabWidget->count(); ++i)
    names << w.ui.tabWidget->widget(i)->objectName();
  return names;
}

// Two sample texts, one button and the language menu, stand for the whole form. Both must be
// translated, so a half-applied translation does not count as Chinese.
bool ShowsChinese(Keystamp_RDN& w) {
  return w.ui.enEntireBtn->text() == QStringLiteral("加密") &&
         w.ui.menuLanguage->title() == QStringLiteral("语言");
}

// Every form text equals its English source (the window title is the long one).
void VerifyEnglish(Keystamp_RDN& w) {
  for (const ksgui::FormText& t : ksgui::FormTexts()) {
    const QString name = QLatin1String(t.object);
    // The window title is skipped because the window sets its own fixed title, kTitle, not the
    // form's source text.
    if (name == QLatin1String("Keystamp_RDNClass")) continue;
    // These three pages are off the tab widget after the start-up model, so TextOf reports the
    // marker "<no tab>" for them instead of a caption.
    const bool removed = name == QLatin1String("keyTab") || name == QLatin1String("keysignTab") ||
                         name == QLatin1String("bindTab");
    QCOMPARE(ksgui::TextOf(&w, name),
             removed ? QStringLiteral("<no tab>") : QLatin1String(t.source));
  }
}

// The expected title at start, after each language switch and after LoadUILang with any code; no
// translation changes it.
const char kTitle[] = "(SN4E)Keystamp--Feb 15 2019";

// The slot table: access, result, signature, in meta-object order.
const char* const kSlots[] = {
    "private void ShowAbout()",
    "private void handlSwitchToEnglishUI()",
    "private void handlSwitchToChineseUI()",
    "private void LoadUILang(QString)",
    "private void InputImagePath()",
    "private void InputUserKeyPath()",
    "private void InputPemPath()",
    "private void InputPk8Path()",
    "private void ChangeOutputPath()",
    "private void EntireEncrypt()",
    "private bool EntireUnpack()",
    "private void Checked_Dtb()",
    "private void HandleAvbKeyPath()",
    "private void PartitionEncrypt()",
    "private void PartitionUbootStateChanged(int)",
    "private void PartitionKernelStateChanged(int)",
    "private void PartitionRecoveryStateChanged(int)",
    "private void PartitionDTBStateChanged(int)",
    "private void InputPartitionUbootPath()",
    "private void InputPartitionKernelPath()",
    "private void InputPartitionRecoveryPath()",
    "private void InputPartitionUserKeyPath()",
    "private void InputPartitionDTBPath()",
    "private void PartitionAvbStateChanged(int)",
    "private void InputPartitionAvbPath()",
    "private void RSAStrengthSetting(bool)",
    "private void RSAExponetSettting(bool)",
    "private void GenerateKey()",
    "private void InputRKey1()",
    "private void InputRKey2()",
    "private void InputRKey3()",
    "private void InputRKey4()",
    "private void InputSKey()",
    "private void InputUKey()",
    "private void SignKey()",
    "private void InputAesKey()",
    "private void InputUserKey()",
    "private void InputSignedKey()",
    "private void BindKey()",
    "private void oneStepGenerateQvlKey()",
    "private void InputPemKey()",
    "private void InputVerityPackage()",
    "private void InputSignPemKey()",
    "private void InputSignPk8Key()",
    "private void VerityEncrypt()",
    "private void InputPem51Key()",
    "private void InputVerity51Package()",
    "private void InputSignPem51Key()",
    "private void InputSignPk851Key()",
    "private void Verity51Encrypt()",
    "private void HandleModelRDN()",
    "private void HandleModelRDW()",
    "private void HandleModelPLM()",
    "private void HandleModelVQHK()",
    "private void HandleModelSN4E()",
    "private void HandleModelHZ7()",
    "public void ExcProc(QProcess*,QString,QStringList,int&)",
    "public void ExcProc(QProcess*,QString,int&)",
    "public void AfterShow()",
};

// The sender is named by its object name. The signal and slot are bare signatures;
// connectionsOfTheSlotTable adds the macro prefix codes itself.
struct Connection {
  const char* sender;
  const char* signal;
  const char* slot;
};
// In the order the constructor makes them.
const Connection kConnections[] = {
    {"actionEnglish", "triggered()", "handlSwitchToEnglishUI()"},
    {"actionChinese", "triggered()", "handlSwitchToChineseUI()"},
    {"actionabout", "triggered()", "ShowAbout()"},
    {"inEntireImagePathBtn", "clicked()", "InputImagePath()"},
    {"inEntireImageKeyBtn", "clicked()", "InputUserKeyPath()"},
    {"outEntireImagePathBtn", "clicked()", "ChangeOutputPath()"},
    {"AvbKeyPathBtn", "clicked()", "HandleAvbKeyPath()"},
    {"enEntireBtn", "clicked()", "EntireEncrypt()"},
    {"inEntirePemPathBtn", "clicked()", "InputPemPath()"},
    {"inEntirePk8PathBtn", "clicked()", "InputPk8Path()"},
    {"enPartitionBtn", "clicked()", "PartitionEncrypt()"},
    {"paUbootCB", "stateChanged(int)", "PartitionUbootStateChanged(int)"},
    {"paKernelCB", "stateChanged(int)", "PartitionKernelStateChanged(int)"},
    {"paRecoveryCB", "stateChanged(int)", "PartitionRecoveryStateChanged(int)"},
    {"inPartitionUbootBtn", "clicked()", "InputPartitionUbootPath()"},
    {"inPartitionKernelBtn", "clicked()", "InputPartitionKernelPath()"},
    {"inPartitionRecoveryBtn", "clicked()", "InputPartitionRecoveryPath()"},
    {"inPartitionDTBBtn", "clicked()", "InputPartitionDTBPath()"},
    {"inPartitionKeyBtn", "clicked()", "InputPartitionUserKeyPath()"},
    {"paDTBCB", "stateChanged(int)", "PartitionDTBStateChanged(int)"},
    {"Checkbox_AVB", "stateChanged(int)", "PartitionAvbStateChanged(int)"},
    {"inPartition_AVBKeyBtn", "clicked()", "InputPartitionAvbPath()"},
    {"rsa1024radio", "clicked(bool)", "RSAStrengthSetting(bool)"},
    {"rsa2048radio", "clicked(bool)", "RSAStrengthSetting(bool)"},
    {"exponent65537radio", "clicked(bool)", "RSAExponetSettting(bool)"},
    {"exponent79691radio", "clicked(bool)", "RSAExponetSettting(bool)"},
    {"keyGenerateBtn", "clicked()", "GenerateKey()"},
    {"inRKey1Btn", "clicked()", "InputRKey1()"},
    {"inRKey2Btn", "clicked()", "InputRKey2()"},
    {"inRKey3Btn", "clicked()", "InputRKey3()"},
    {"inRKey4Btn", "clicked()", "InputRKey4()"},
    {"inUKeyBtn", "clicked()", "InputUKey()"},
    {"inSKeyBtn", "clicked()", "InputSKey()"},
    {"signBtn", "clicked()", "SignKey()"},
    {"inUserKeyBtn", "clicked()", "InputUserKey()"},
    {"inAesKeyBtn", "clicked()", "InputAesKey()"},
    {"inSignedUserKeyBtn", "clicked()", "InputSignedKey()"},
    {"bindBtn", "clicked()", "BindKey()"},
    {"oneStepGenKeyBtn", "clicked()", "oneStepGenerateQvlKey()"},
    {"inVerityKeyBtn", "clicked()", "InputPemKey()"},
    {"inVerityPackageBtn", "clicked()", "InputVerityPackage()"},
    {"inVeritySignPemBtn", "clicked()", "InputSignPemKey()"},
    {"inVeritySignPk8Btn", "clicked()", "InputSignPk8Key()"},
    {"verityEncryptBtn", "clicked()", "VerityEncrypt()"},
    {"in51VerityKeyBtn", "clicked()", "InputPem51Key()"},
    {"in51VerityPackageBtn", "clicked()", "InputVerity51Package()"},
    {"in51VeritySignPemBtn", "clicked()", "InputSignPem51Key()"},
    {"in51VeritySignPk8Btn", "clicked()", "InputSignPk851Key()"},
    {"verity51EncryptBtn", "clicked()", "Verity51Encrypt()"},
    {"checkBox_Dtb", "clicked()", "Checked_Dtb()"},
};

}  // namespace

// Each test function builds its own window through NewWindow. Tests that write a language code or
// switch languages depend on init resetting the language file and the catalogue first.
class WindowTest : public QObject {
  Q_OBJECT

  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;

 private slots:
  // QTest runs this before every test function and before every data row, so no row inherits the
  // language left by the one before.
  void init() {
    // An empty code is the same case as the "no Language.ini" row: the window starts in English
    // unless a test writes a code itself.
    ksgui::WriteLanguage(QString());
    // The catalogue is made available again, because one row of languageCodes runs with it turned
    // off.
    ksgui::InstallCatalogue(true);
  }

  void constructsWithoutAnyQtWarning() {
    QStringList warnings;
    // The warnings are collected only for this construction; the checks below inspect the list and
    // the window.
    auto w = NewWindow(&warnings);
    // Joins all the collected messages, one per line, as the failure text, so a failed connect
    // shows up with its message.
    QVERIFY2(warnings.isEmpty(), qPrintable(warnings.join(QLatin1Char('\n'))));
    QCOMPARE(w->objectName(), QStringLiteral("Keystamp_RDNClass"));
    // The window is top-level: no parent is passed to it.
    QCOMPARE(w->parent(), nullptr);
  }

  // The same construction in a child run where any Qt warning aborts.
  void constructsUnderFatalWarnings() {
    // Runs this same test program again, with one test function name as its argument. With
    // QT_FATAL_WARNINGS Qt aborts on the first warning even under NewWindow's collecting handler,
    // so the child's exit status shows a warning in its own right.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_FATAL_WARNINGS"), QStringLiteral("1"));
    const qtsupport::ProcessResult child = qtsupport::RunProcess(
        QCoreApplication::applicationFilePath(), {QStringLiteral("constructsWithoutAnyQtWarning")},
        QString(), qtsupport::Channels::kMerged, env);
    // The child's merged stdout and stderr become the failure message, so the aborting warning is
    // shown.
    QVERIFY2(child.status == 0, child.out.constData());
  }

  void toolPathsBesideTheProgram() {
    auto w = NewWindow();
    // Each member is paired with its path relative to the program folder. engine and keyGen start
    // as the SN4E tools because that model is applied at start-up, as modelAppliedAtStartUpIsSN4E
    // checks.
    const QVector<QPair<QString, const char*>> tools = {
        {w->m_tools.imagePack, "./bin/QvlImagePack.exe"},
        {w->m_tools.sevenZip, "./bin/7z.exe"},
        {w->m_tools.signApk, "./bin/signapk.jar"},
        {w->m_strKeyDir, "./key"},
        {w->m_tools.keyConv, "./bin/keyconv.exe"},
        {w->m_tools.unpackBootImg, "./bin/unpackbootimg.exe"},
        {w->m_tools.gzip, "./bin/gzip.exe"},
        {w->m_tools.cpio, "./bin/cpio.exe"},
        {w->m_tools.mkBootFs, "./bin/mkbootfs.exe"},
        {w->m_tools.mkBootImg, "./bin/mkbootimg.exe"},
        {w->m_tools.mkVerity, "./bin/mkverity.exe"},
        {w->m_tools.openssl, "./bin/openssl.exe"},
        {w->m_tools.veritySigner, "./bin/VeritySigner.jar"},
        {w->m_tools.lua, "./bin/lua53.exe"},
        {w->m_tools.avbScript, "./bin/avb/qvl_avb_enc.lua"},
        {w->m_tools.engine, "./bin/qvl_encrypt_sn4e.exe"},
        {w->m_tools.keyGen, "./bin/qvl_encrypt_sn4e.exe"},
    };
    for (const auto& tool : tools) {
      // This is an exact string comparison, so a path normalised by the window, with "./" removed,
      // would fail it.
      QCOMPARE(tool.first, AppFile(tool.second));
      // The path must be absolute and use only forward slashes, so no backslash separator survives
      // in any tool path.
      QVERIFY(QDir::isAbsolutePath(tool.first));
      QVERIFY(!tool.first.contains(QLatin1Char('\\')));
    }
  }

  void membersStartEmpty() {
    auto w = NewWindow();
    // Workspace, timestamp and image path are empty until an image is chosen.
    QVERIFY(w->Entire().State().workPath.isEmpty());
    QVERIFY(w->m_strTimeStamp.isEmpty());
    QVERIFY(w->Entire().State().imagePath.isEmpty());
    QVERIFY(w->Verity51().State().transferListPath.isEmpty());
    QVERIFY(!w->Entire().State().bEncryptDtb && !w->Entire().State().bAvbImage &&
            !w->Entire().State().bAvbSign && !w->Entire().State().bEditOutput);
    // The image type and both verity modes are checked as a single sum expected to be 0.
    QCOMPARE(
        w->Entire().State().imageType + w->Verity44().State().mode + w->Verity51().State().mode, 0);
  }

  void slotTableFromTheMetaObject() {
    const QMetaObject& mo = Keystamp_RDN::staticMetaObject;
    QStringList found;
    // Starting at methodOffset skips the methods inherited from QMainWindow and its bases, so only
    // the class's own methods are listed.
    for (int i = mo.methodOffset(); i < mo.methodCount(); ++i) {
      const QMetaMethod m = mo.method(i);
      // Every method the class declares must be a slot. A signal or Q_INVOKABLE method added to
      // the class would fail here with its signature.
      QVERIFY2(m.methodType() == QMetaMethod::Slot, m.methodSignature().constData());
      // Any access other than public or private is labelled protected.
      const char* access = m.access() == QMetaMethod::Public    ? "public"
                           : m.access() == QMetaMethod::Private ? "private"
                                                                : "protected";
      // Builds strings of the form "access result signature", for example "private bool
      // EntireUnpack()"; typeName gives "void" for slots with no result.
      found << QStringLiteral("%1 %2 %3")
                   .arg(QLatin1String(access), QLatin1String(m.typeName()),
                        QLatin1String(m.methodSignature()));
    }
    QStringList expected;
    for (const char* s : kSlots) expected << QLatin1String(s);
    // The order counts: moc lists the methods in declaration order, so reordering the slots in the
    // class breaks this comparison just as renaming them does.
    QCOMPARE(found, expected);
    // The table holds 59 entries, so a slot added or removed must also be added to or removed from
    // kSlots.
    QCOMPARE(found.size(), 59);
    QCOMPARE(QLatin1String(mo.className()), QLatin1String("Keystamp_RDN"));
    // The direct base must be QMainWindow, not some class placed between them.
    QCOMPARE(mo.superClass(), &QMainWindow::staticMetaObject);
    // The name "QProcess*" must be known to the meta-type system; an unknown name gives
    // UnknownType.
    QVERIFY(QMetaType::type("QProcess*") != QMetaType::UnknownType);
  }

  // Each connection exists exactly once, and nothing else of the form reaches
  // the window: disconnecting reports whether a connection was there.
  void connectionsOfTheSlotTable() {
    auto w = NewWindow();
    for (const Connection& c : kConnections) {
      // A sender missing from the form fails with its own name.
      QObject* sender = w->findChild<QObject*>(QLatin1String(c.sender));
      QVERIFY2(sender, c.sender);
      // "2" and "1" are the codes that the SIGNAL() and SLOT() macros put in front of a signature.
      // With them the string-based disconnect matches connections made through those macros.
      const QByteArray signal = QByteArray("2") + c.signal;
      const QByteArray slot = QByteArray("1") + c.slot;
      // The first disconnect must find the connection. The second must then report that nothing
      // was left to remove.
      QVERIFY2(QObject::disconnect(sender, signal.constData(), w.get(), slot.constData()),
               c.sender);
      QVERIFY2(!QObject::disconnect(sender, signal.constData(), w.get(), slot.constData()),
               c.sender);
    }
    // The table's connections are gone by now. A null signal and a null slot match any pair, so
    // any child still connected to the window has a connection that the table lacks.
    for (QObject* o : w->findChildren<QObject*>()) {
      QVERIFY2(!QObject::disconnect(o, nullptr, w.get(), nullptr), qPrintable(o->objectName()));
    }
    // The three model actions have no receiver at all for triggered, whether the window or any
    // other object.
    for (QAction* a : {w->ui.actionRDN, w->ui.actionRDW, w->ui.actionPLM}) {
      QVERIFY(!QObject::disconnect(a, SIGNAL(triggered()), nullptr, nullptr));
    }
    // The count of 50 catches a table entry added or removed without the matching change in the
    // constructor.
    QCOMPARE(int(sizeof kConnections / sizeof kConnections[0]), 50);
  }

  void startStates() {
    auto w = NewWindow();
    // The list holds push buttons and other widgets alike. Buttons are checked both ways in the
    // first loop; every name is checked in the second.
    const QStringList disabled = {
        "outEntireImagePathBtn", "AvbKeyPathBtn", "inEntirePk8PathBtn", "inEntirePemPathBtn",
        "enEntireBtn", "inPartitionUbootBtn", "inPartitionKernelBtn", "inPartitionRecoveryBtn",
        "inPartitionDTBBtn", "enPartitionBtn", "inPartition_AVBKeyBtn", "keyGenerateBtn", "bindBtn",
        "verityEncryptBtn", "inVeritySignPemBtn", "inVeritySignPk8Btn", "verity51EncryptBtn",
        "in51VeritySignPemBtn", "in51VeritySignPk8Btn", "label_Zip", "checkBox_Dtb",
        // disabled by the form itself
        "outEntireImagePath", "AvbKeyPath"};
    // Only named buttons of the form are checked; unnamed ones and Qt's internal "qt_" buttons are
    // skipped.
    for (QPushButton* b : w->findChildren<QPushButton*>()) {
      if (b->objectName().isEmpty() || b->objectName().startsWith(QLatin1String("qt_"))) continue;
      // isEnabledTo the window ignores whether the window itself is enabled. A button must be
      // enabled exactly when it is missing from the list.
      QVERIFY2(b->isEnabledTo(b->window()) != disabled.contains(b->objectName()),
               qPrintable(b->objectName()));
    }
    for (const QString& name : disabled) {
      auto* widget = w->findChild<QWidget*>(name);
      // A name with no widget fails here as well as one that is still enabled.
      QVERIFY2(widget && !widget->isEnabledTo(w.get()), qPrintable(name));
    }
    QVERIFY(w->ui.outEntireImagePathBtn->isHidden());
    QVERIFY(w->ui.checkBox_Dtb->isChecked());
    QVERIFY(w->ui.actionEnglish->isCheckable() && w->ui.actionChinese->isCheckable());
    // English is marked at start because init leaves no language code written.
    QVERIFY(w->ui.actionEnglish->isChecked() && !w->ui.actionChinese->isChecked());
    QCOMPARE(w->ui.tabWidget->currentWidget(), w->ui.entireTab);
    QCOMPARE(w->windowTitle(), QLatin1String(kTitle));
    QVERIFY(w->ui.outMsgEdit->toPlainText().isEmpty());
  }

  void statusBarHintStaysEnglishAndRed() {
    auto w = NewWindow();
    // The hint is checked the same way before and after the switch.
    auto check = [&] {
      // The hint keeps its English text after a switch to Chinese: the switch does not translate
      // it.
      QCOMPARE(w->m_labelPathHint.text(), QStringLiteral("Do not use non-English file paths"));
      QCOMPARE(w->m_labelPathHint.styleSheet(), QStringLiteral("color:red"));
      // The hint lives in the status bar, added there as a widget.
      QCOMPARE(w->m_labelPathHint.parentWidget(), w->ui.statusBar);
    };
    check();
    // trigger emits triggered, which the connection table routes to handlSwitchToChineseUI.
    w->ui.actionChinese->trigger();
    QVERIFY(ShowsChinese(*w));
    check();
    QCOMPARE(w->windowTitle(), QLatin1String(kTitle));
  }

  void modelAppliedAtStartUpIsSN4E() {
    auto w = NewWindow();
    // Five of the eight pages remain; the key, sign and bind pages are taken off at start-up.
    QCOMPARE(PagesShown(*w), QStringList({"entireTab", "partitionTab", "oneStepGenKey",
                                          "dmverity4_4Tab", "dmverity5_1Tab"}));
    // The AES key row (label, field and button) is visible under SN4E.
    QVERIFY(!w->ui.label_43->isHidden() && !w->ui.inAesUserKey->isHidden() &&
            !w->ui.inAesKeyBtn->isHidden());
    // Removed pages keep their widgets.
    QCOMPARE(w->ui.bindBtn->window(), w.get());
  }

  void modelTable_data() {
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("engine");
    QTest::addColumn<QString>("keyGen");
    QTest::addColumn<bool>("aesRow");
    QTest::addColumn<QStringList>("pages");
    // All eight pages in their first order, the list for models that show every page.
    const QStringList all = ksgui::PageNames();
    QStringList noOneStep = all;
    // Drops the entry at index 5, the sixth page of the first order, which RDW does not show.
    noOneStep.removeAt(5);
    const QStringList noKeyPages = {"entireTab", "partitionTab", "oneStepGenKey", "dmverity4_4Tab",
                                    "dmverity5_1Tab"};
    // Tool paths are relative here; modelTable turns them absolute with AppFile before comparing.
    QTest::newRow("RDN") << "HandleModelRDN"
                         << "./bin/qvl_encrypt_rdn.exe"
                         << "./bin/qvl_encrypt_rdn.exe" << true << all;
    // RDW is the only row with a separate key generator and without the AES row.
    QTest::newRow("RDW") << "HandleModelRDW"
                         << "./bin/qvl_encrypt_rdw.exe"
                         << "./bin/qvl_rsa_key_gen.exe" << false << noOneStep;
    QTest::newRow("PLM") << "HandleModelPLM"
                         << "./bin/qvl_encrypt_plm.exe"
                         << "./bin/qvl_encrypt_plm.exe" << true << all;
    QTest::newRow("VQHK") << "HandleModelVQHK"
                          << "./bin/qvl_encrypt_vqhk.exe"
                          << "./bin/qvl_encrypt_vqhk.exe" << true << all;
    // SN4E and HZ7 show the same five pages as the start-up model.
    QTest::newRow("SN4E") << "HandleModelSN4E"
                          << "./bin/qvl_encrypt_sn4e.exe"
                          << "./bin/qvl_encrypt_sn4e.exe" << true << noKeyPages;
    QTest::newRow("HZ7") << "HandleModelHZ7"
                         << "./bin/qvl_encrypt_hz7.exe"
                         << "./bin/qvl_encrypt_hz7.exe" << true << noKeyPages;
  }

  void modelTable() {
    QFETCH(QString, slot);
    QFETCH(QString, engine);
    QFETCH(QString, keyGen);
    QFETCH(bool, aesRow);
    QFETCH(QStringList, pages);
    auto w = NewWindow();
    // All eight pages come back first, so each model starts from the full form rather than from
    // the pages SN4E left.
    RestoreUntouchedPages(*w);
    for (QWidget* row :
         {static_cast<QWidget*>(w->ui.label_43), static_cast<QWidget*>(w->ui.inAesUserKey),
          static_cast<QWidget*>(w->ui.inAesKeyBtn)}) {
      row->setVisible(!aesRow);  // so that the model has to set it
    }
    // invokeMethod finds the slot by its name even though it is private. It returns false for an
    // unknown name, and that fails the row.
    QVERIFY(QMetaObject::invokeMethod(w.get(), slot.toLatin1().constData()));
    QCOMPARE(w->m_tools.engine, AppFile(engine.toLatin1().constData()));
    QCOMPARE(w->m_tools.keyGen, AppFile(keyGen.toLatin1().constData()));
    QCOMPARE(w->ui.label_43->isHidden(), !aesRow);
    QCOMPARE(w->ui.inAesUserKey->isHidden(), !aesRow);
    QCOMPARE(w->ui.inAesKeyBtn->isHidden(), !aesRow);
    // The pages must match in order as well as in number.
    QCOMPARE(PagesShown(*w), pages);
    // A language switch afterwards labels the remaining tabs with their own captions.
    w->ui.actionChinese->trigger();
    w->ui.actionEnglish->trigger();
    // Each tab's caption must equal the form text of the page it holds. A caption written to the
    // wrong tab index after pages were removed would fail here.
    for (int i = 0; i < w->ui.tabWidget->count(); ++i) {
      const QString page = w->ui.tabWidget->widget(i)->objectName();
      for (const ksgui::FormText& t : ksgui::FormTexts()) {
        if (page == QLatin1String(t.object))
          QCOMPARE(w->ui.tabWidget->tabText(i), QLatin1String(t.source));
      }
    }
  }

  void languageRoundTripThroughLanguageIni() {
    {
      // The first window starts English, because init left no code.
      auto w = NewWindow();
      QVERIFY(!QFile::exists(QStringLiteral("Language.ini")));  // reading creates nothing
      VerifyEnglish(*w);
      w->ui.actionChinese->trigger();
      QVERIFY(ShowsChinese(*w));
      QVERIFY(w->ui.actionChinese->isChecked() && !w->ui.actionEnglish->isChecked());
      // The switch itself writes the code to Language.ini.
      QCOMPARE(ksgui::ReadLanguage(), QStringLiteral("CN"));
      QCOMPARE(w->windowTitle(), QLatin1String(kTitle));
    }
    {
      // The second window reads "CN" in its constructor and starts in Chinese with the Chinese
      // action marked.
      auto w = NewWindow();
      QVERIFY(ShowsChinese(*w));
      QVERIFY(w->ui.actionChinese->isChecked() && !w->ui.actionEnglish->isChecked());
      w->ui.actionEnglish->trigger();
      VerifyEnglish(*w);
      QVERIFY(w->ui.actionEnglish->isChecked() && !w->ui.actionChinese->isChecked());
      // Switching back writes "EN".
      QCOMPARE(ksgui::ReadLanguage(), QStringLiteral("EN"));
      // Switching again and again keeps one translator in force.
      for (int i = 0; i < 3; ++i) {
        // Three more round trips must leave the texts as after a single switch.
        w->ui.actionChinese->trigger();
        w->ui.actionEnglish->trigger();
      }
      // Every form text is English again after the repeated switching.
      VerifyEnglish(*w);
      w->ui.actionChinese->trigger();
      // The block ends with Chinese in force, so the translate check after it shows whether the
      // translator went away with the destroyed window.
      QVERIFY(ShowsChinese(*w));
    }
    // The window's translator left with it.
    QCOMPARE(QCoreApplication::translate("Keystamp_RDNClass", "Encrypt"),
             QStringLiteral("Encrypt"));
  }

  void languageCodes_data() {
    // code is the text written to Language.ini, or nothing for an empty string.
    QTest::addColumn<QString>("code");
    // catalogue tells whether the Chinese translation can be loaded.
    QTest::addColumn<bool>("catalogue");
    // chinese tells whether the form shows Chinese.
    QTest::addColumn<bool>("chinese");
    // chineseMarked tells which language action is checked.
    QTest::addColumn<bool>("chineseMarked");
    QTest::newRow("CN") << "CN" << true << true << true;
    // Lower-case "cn" still loads the translation but marks English: loading accepts either case,
    // while the check mark needs "CN" exactly.
    QTest::newRow("cn loads, marks English") << "cn" << true << true << false;
    QTest::newRow("EN") << "EN" << true << false << false;
    QTest::newRow("en") << "en" << true << false << false;
    // An unknown code falls back to English.
    QTest::newRow("unknown") << "DE" << true << false << false;
    QTest::newRow("no Language.ini") << QString() << true << false << false;
    // Without the catalogue the texts stay English, yet "CN" still marks the Chinese action.
    QTest::newRow("CN without catalogue") << "CN" << false << false << true;
  }

  void languageCodes() {
    QFETCH(QString, code);
    QFETCH(bool, catalogue);
    QFETCH(bool, chinese);
    QFETCH(bool, chineseMarked);
    // The code is written before the window is built, because the window reads Language.ini in its
    // constructor.
    ksgui::WriteLanguage(code);
    ksgui::InstallCatalogue(catalogue);
    auto w = NewWindow();
    QCOMPARE(ShowsChinese(*w), chinese);
    // The full English check runs only when Chinese is not expected.
    if (!chinese) VerifyEnglish(*w);
    QCOMPARE(w->ui.actionChinese->isChecked(), chineseMarked);
    QCOMPARE(w->ui.actionEnglish->isChecked(), !chineseMarked);
    // The title stays kTitle whatever the code.
    QCOMPARE(w->windowTitle(), QLatin1String(kTitle));
  }

  void otherLanguageCodeChangesOnlyTheTitle() {
    ksgui::WriteLanguage(QStringLiteral("CN"));
    auto w = NewWindow();
    w->ui.inEntireImagePath->setText(QStringLiteral("/img/a.img"));
    // A changed title shows that LoadUILang sets the title again even for a code it does not know.
    w->setWindowTitle(QStringLiteral("other"));
    // "FR" is no known code. The texts stay Chinese, the input field keeps its text, and
    // Language.ini still holds "CN".
    QVERIFY(QMetaObject::invokeMethod(w.get(), "LoadUILang", Q_ARG(QString, QStringLiteral("FR"))));
    QCOMPARE(w->windowTitle(), QLatin1String(kTitle));
    QVERIFY(ShowsChinese(*w));
    QCOMPARE(w->ui.inEntireImagePath->text(), QStringLiteral("/img/a.img"));
    QCOMPARE(ksgui::ReadLanguage(), QStringLiteral("CN"));
  }

  void switchEmptiesOnlyTheEntireInputField() {
    auto w = NewWindow();
    // The image path is set both in the state and in the field, so the two can be told apart after
    // the switch.
    w->Entire().State().imagePath = QStringLiteral("/img/a.img");
    w->ui.inEntireImagePath->setText(w->Entire().State().imagePath);
    w->ui.inEntireKeyPath->setText(QStringLiteral("/keys/u.sig"));
    w->ui.inVerityPackage->setText(QStringLiteral("/img/b.zip"));
    w->ui.actionChinese->trigger();
    // The switch empties this one field; the state still holds the path, and the other fields keep
    // their text.
    QVERIFY(w->ui.inEntireImagePath->text().isEmpty());
    QCOMPARE(w->Entire().State().imagePath, QStringLiteral("/img/a.img"));
    QCOMPARE(w->ui.inEntireKeyPath->text(), QStringLiteral("/keys/u.sig"));
    QCOMPARE(w->ui.inVerityPackage->text(), QStringLiteral("/img/b.zip"));
  }

  void aboutBoxIsModalToTheWindowAndClosesWithOk() {
    auto w = NewWindow();
    QString title, text;
    QWidget* parent = nullptr;
    bool modal = false;
    QMessageBox::StandardButtons buttons;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    // A zero timer fires inside the about box's own modal event loop, because trigger does not
    // return while the box is open. The lambda records the first visible message box and clicks
    // its Ok button.
    QTimer::singleShot(0, [&] {
      for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* box = qobject_cast<QMessageBox*>(top);
        if (!box || !box->isVisible()) continue;
        title = box->windowTitle();
        text = box->text();
        parent = box->parentWidget();
        modal = box->isModal();
        buttons = box->standardButtons();
        icon = box->icon();
        box->button(QMessageBox::Ok)->click();
      }
    });
    // The about box is opened through triggered, as the connection table routes it to ShowAbout.
    w->ui.actionabout->trigger();  // returns once the box is closed
    QCOMPARE(title, QStringLiteral("About"));
    QCOMPARE(text, QStringLiteral("Keystamp, v3.0.6\n Release date: Feb 15 2019"));
    // The box's parent is the window, and it is modal to it.
    QCOMPARE(parent, w.get());
    QVERIFY(modal);
    QCOMPARE(buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QCOMPARE(icon, QMessageBox::Information);
  }

  void logPaneTakesPlainTextInTheCurrentColour() {
    auto w = NewWindow();
    QTextEdit* log = w->ui.outMsgEdit;
    // The markup and the entity stay as literal characters, so the log takes plain text, not rich
    // text.
    w->AppendLog(QStringLiteral("CMD: /a <b>b</b> &amp; <img src=x>"));
    // One append makes one block.
    QCOMPARE(log->document()->blockCount(), 1);
    QCOMPARE(log->toPlainText(), QStringLiteral("CMD: /a <b>b</b> &amp; <img src=x>"));
    // The colour set on the edit before an append applies to the text of that append.
    log->setTextColor(QColor(255, 0, 0));
    w->AppendLog(QStringLiteral("ExitCode: 0xfffffbb4"));
    log->setTextColor(QColor(0, 0, 0));
    w->AppendLog(QStringLiteral("next"));
    // Blocks count from 0: block 0 is the command, block 1 the red exit code, block 2 "next".
    const QTextBlock red = log->document()->findBlockByNumber(1);
    const QTextBlock black = log->document()->findBlockByNumber(2);
    QCOMPARE(red.text(), QStringLiteral("ExitCode: 0xfffffbb4"));
    QCOMPARE(red.begin().fragment().charFormat().foreground().color(), QColor(255, 0, 0));
    QCOMPARE(black.begin().fragment().charFormat().foreground().color(), QColor(0, 0, 0));
    // Three appends give exactly three blocks, with no empty lines between them.
    QCOMPARE(log->document()->blockCount(), 3);
  }

  // Buttons outside the layouts keep their place and grow only where the
  // platform font would clip their text, in either language.
  void fixedButtonsShowTheirWholeText() {
    struct Fixed {
      const char* name;
      QRect rect;
    };
    // Each rect is the button's geometry in the form, used as the smallest size allowed.
    const Fixed fixed[] = {
        {"enEntireBtn", {380, 400, 111, 31}},
        {"checkBox_DisEnableSign", {320, 340, 331, 19}},
        {"enPartitionBtn", {360, 440, 121, 31}},
        {"keyGenerateBtn", {394, 340, 121, 31}},
        {"signBtn", {370, 330, 121, 31}},
        {"bindBtn", {390, 200, 81, 31}},
        {"oneStepGenKeyBtn", {360, 210, 121, 31}},
        {"exponent65537radio_inOneStepGenKey", {20, 20, 191, 16}},
        {"verityEncryptBtn", {360, 260, 101, 31}},
        {"verity51EncryptBtn", {360, 260, 101, 31}},
    };
    auto w = NewWindow();
    // Round 0 checks English and round 1 Chinese; the trigger at the end of the last round
    // switches nothing that is checked afterwards.
    for (int round = 0; round < 2; ++round) {
      for (const Fixed& f : fixed) {
        auto* b = w->findChild<QAbstractButton*>(QLatin1String(f.name));
        QVERIFY2(b, f.name);
        // The position and height must stay as in the form; only the width may grow.
        QCOMPARE(b->pos(), f.rect.topLeft());
        QCOMPARE(b->height(), f.rect.height());
        QVERIFY2(b->width() >= f.rect.width(), f.name);
        // The width must reach the size hint, so the whole text fits in the current font and
        // language.
        QVERIFY2(b->width() >= b->sizeHint().width(), f.name);
      }
      w->ui.actionChinese->trigger();
    }
  }

  // Pictures for a reviewer: KS_SCREENSHOT_DIR=<folder> writes the window as
  // it starts and every page of the untouched form, in both languages.
  void screenshots() {
    const QString dir = qEnvironmentVariable("KS_SCREENSHOT_DIR");
    // Without the variable the test is skipped, not failed.
    if (dir.isEmpty()) QSKIP("KS_SCREENSHOT_DIR not set");
    // mkpath also creates missing parent folders and succeeds if the folder already exists.
    QVERIFY(QDir().mkpath(dir));
    for (const QString& lang : {QStringLiteral("EN"), QStringLiteral("CN")}) {
      // The language is written before the window is built, so the window starts in it.
      ksgui::WriteLanguage(lang);
      auto w = NewWindow();
      // The log pane gets one line, so the pane is not empty in the picture.
      w->AppendLog(QStringLiteral("CMD: ") + w->m_tools.engine + QStringLiteral(" --help"));
      w->show();
      QVERIFY(QTest::qWaitForWindowExposed(w.get()));
      // Writes window_EN.png or window_CN.png.
      QVERIFY(w->grab().save(QStringLiteral("%1/window_%2.png").arg(dir, lang)));
      // All eight pages come back, including those the start-up model took off.
      RestoreUntouchedPages(*w);
      for (int i = 0; i < w->ui.tabWidget->count(); ++i) {
        w->ui.tabWidget->setCurrentIndex(i);
        // Pending events are handled before the grab, so the page change has taken effect.
        QCoreApplication::processEvents();
        // For example, page 3 in Chinese gives page3_<page name>_CN.png.
        const QString file = QStringLiteral("%1/page%2_%3_%4.png")
                                 .arg(dir)
                                 .arg(i)
                                 .arg(w->ui.tabWidget->widget(i)->objectName(), lang);
        QVERIFY(w->grab().save(file));
      }
    }
  }
};

// The fixture's RunTests runs the WindowTest test functions with the program's arguments, which
// lets the child run pick out one test function by name.
int main(int argc, char** argv) { return ksgui::RunTests<WindowTest>(argc, argv); }

#include "window_test.moc"
