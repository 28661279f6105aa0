// The main window: form, tool paths, pages, connections, start states,
// language and SoC model. The slots hand over to the pages in
// keystamp_rdn_slots.cpp.
#include "keystamp_rdn.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QMessageBox>
#include <QMetaType>
#include <QSettings>
#include <QStatusBar>

#include "bind_page.h"
#include "entire_page.h"
#include "key_page.h"
#include "onestep_page.h"
#include "partition_page.h"
#include "sign_page.h"
#include "verity_page.h"

namespace {

// Neither the window title nor the about text is translated: release
// engineers quote them in reports, in whatever language they work.
const char kWindowTitle[] = "(SN4E)Keystamp--Feb 15 2019";
const char kAboutText[] = "Keystamp, v3.0.6\n Release date: Feb 15 2019";

// Both files are looked up in the working folder.
const char kLanguageFile[] = "Language.ini";
// Read at start-up and written by each language switch. The values acted on are "EN" and "CN", and
// "EN" is the default when the key is missing.
const char kLanguageKey[] = "/Lang/Language";
// Passed to QTranslator::load, which resolves it against the working folder and also tries it with
// the ".qm" suffix.
const char kChineseCatalogue[] = "./keystamp_zh";

// <application folder>/<relative path>, joined without cleaning, so tool
// paths read "<folder>/./bin/<file>" in the log. Tool paths never go through
// the translator: a catalogue must not be able to redirect a tool.
QString AppPath(const char* relative) {
  // Example: with the application in C:/ks, "./bin/7z.exe" becomes "C:/ks/./bin/7z.exe".
  return QDir(QCoreApplication::applicationDirPath())
      .absoluteFilePath(QString::fromLatin1(relative));
}

}  // namespace

Keystamp_RDN::Keystamp_RDN(QWidget* parent) : QMainWindow(parent) {
  // Must run first: every later step reads widgets that setupUi creates.
  ui.setupUi(this);

  // Each tool is fixed under the application folder here. The engine and key generator are left
  // for ApplyModel, which the model handler fills in further down.
  m_tools.imagePack = AppPath("./bin/QvlImagePack.exe");
  m_tools.sevenZip = AppPath("./bin/7z.exe");
  m_tools.signApk = AppPath("./bin/signapk.jar");
  // Built by appending to the application folder path rather than through AppPath's join.
  m_strKeyDir = AppPath(".") + QStringLiteral("/key");
  m_tools.keyConv = AppPath("./bin/keyconv.exe");
  m_tools.unpackBootImg = AppPath("./bin/unpackbootimg.exe");
  m_tools.gzip = AppPath("./bin/gzip.exe");
  m_tools.cpio = AppPath("./bin/cpio.exe");
  m_tools.mkBootFs = AppPath("./bin/mkbootfs.exe");
  // The program name the in-process boot-image writer is given.
  m_tools.mkBootImg = AppPath("./bin/mkbootimg.exe");
  m_tools.mkVerity = AppPath("./bin/mkverity.exe");
  m_tools.openssl = AppPath("./bin/openssl.exe");
  m_tools.veritySigner = AppPath("./bin/VeritySigner.jar");
  m_tools.lua = AppPath("./bin/lua53.exe");
  m_tools.avbScript = AppPath("./bin/avb/qvl_avb_enc.lua");

  // The host must exist before MakePages, because each page is built with a reference to it.
  m_host = std::make_unique<WindowHost>(*this);
  MakePages();

  // Checkable so the two actions can show which language is in force. The constructor and both
  // switch slots set the pair together, one checked and one not.
  ui.actionEnglish->setCheckable(true);
  ui.actionChinese->setCheckable(true);

  // The tool runner hands processes to ExcProc across threads.
  qRegisterMetaType<QProcess*>("QProcess*");

  ConnectSlots();

  // Buttons that need earlier inputs; the pages enable them as inputs are chosen.
  ui.outEntireImagePathBtn->setVisible(false);
  ui.outEntireImagePathBtn->setEnabled(false);
  // label_Zip and checkBox_Dtb are in the list too, so these non-button widgets also start greyed
  // out.
  const QList<QWidget*> needInputs = {ui.AvbKeyPathBtn,
                                      ui.inEntirePk8PathBtn,
                                      ui.inEntirePemPathBtn,
                                      ui.enEntireBtn,
                                      ui.inPartitionUbootBtn,
                                      ui.inPartitionKernelBtn,
                                      ui.inPartitionRecoveryBtn,
                                      ui.inPartitionDTBBtn,
                                      ui.enPartitionBtn,
                                      ui.inPartition_AVBKeyBtn,
                                      ui.keyGenerateBtn,
                                      ui.bindBtn,
                                      ui.verityEncryptBtn,
                                      ui.inVeritySignPemBtn,
                                      ui.inVeritySignPk8Btn,
                                      ui.verity51EncryptBtn,
                                      ui.in51VeritySignPemBtn,
                                      ui.in51VeritySignPk8Btn,
                                      ui.label_Zip,
                                      ui.checkBox_Dtb};
  for (QWidget* w : needInputs) w->setEnabled(false);

  // Set before any catalogue is installed and never again, so it stays English.
  m_labelPathHint.setStyleSheet(QStringLiteral("color:red"));
  // tr() here finds no catalogue installed yet. Later retranslateUi calls do not reach this label,
  // because it is a window member and not part of the form.
  m_labelPathHint.setText(tr("Do not use non-English file paths"));
  statusBar()->addPermanentWidget(&m_labelPathHint, 0);

  // The QSettings temporary is read and discarded in one statement. A missing file or key yields
  // "EN".
  const QString strLang = QSettings(QString::fromLatin1(kLanguageFile), QSettings::IniFormat)
                              .value(QString::fromLatin1(kLanguageKey), QStringLiteral("EN"))
                              .toString();
  // LoadUILang matches the code case-insensitively. Any value other than EN or CN leaves the
  // translator uninstalled, so the texts stay English.
  LoadUILang(strLang);
  const bool bChinese = strLang == QLatin1String("CN");
  ui.actionEnglish->setChecked(!bChinese);
  ui.actionChinese->setChecked(bChinese);

  // Applied to the form as setupUi built it, because ApplyModel removes pages by position. SN4E is
  // the model this window applies.
  HandleModelSN4E();

  setWindowTitle(QString::fromLatin1(kWindowTitle));
}

// Every button, check box, radio and menu action to its slot.
void Keystamp_RDN::ConnectSlots() {
  // String-based SIGNAL/SLOT connections are checked only at run time. A misspelled name makes
  // connect fail with a warning and the control does nothing, so the names here must match the
  // declared slots exactly as spelled, such as handlSwitchToEnglishUI and RSAExponetSettting.
  connect(ui.actionEnglish, SIGNAL(triggered()), this, SLOT(handlSwitchToEnglishUI()));
  connect(ui.actionChinese, SIGNAL(triggered()), this, SLOT(handlSwitchToChineseUI()));
  connect(ui.actionabout, SIGNAL(triggered()), this, SLOT(ShowAbout()));
  connect(ui.inEntireImagePathBtn, SIGNAL(clicked()), this, SLOT(InputImagePath()));
  connect(ui.inEntireImageKeyBtn, SIGNAL(clicked()), this, SLOT(InputUserKeyPath()));
  connect(ui.outEntireImagePathBtn, SIGNAL(clicked()), this, SLOT(ChangeOutputPath()));
  connect(ui.AvbKeyPathBtn, SIGNAL(clicked()), this, SLOT(HandleAvbKeyPath()));
  connect(ui.enEntireBtn, SIGNAL(clicked()), this, SLOT(EntireEncrypt()));
  connect(ui.inEntirePemPathBtn, SIGNAL(clicked()), this, SLOT(InputPemPath()));
  connect(ui.inEntirePk8PathBtn, SIGNAL(clicked()), this, SLOT(InputPk8Path()));
  connect(ui.enPartitionBtn, SIGNAL(clicked()), this, SLOT(PartitionEncrypt()));
  connect(ui.paUbootCB, SIGNAL(stateChanged(int)), this, SLOT(PartitionUbootStateChanged(int)));
  connect(ui.paKernelCB, SIGNAL(stateChanged(int)), this, SLOT(PartitionKernelStateChanged(int)));
  connect(ui.paRecoveryCB, SIGNAL(stateChanged(int)), this,
          SLOT(PartitionRecoveryStateChanged(int)));
  connect(ui.inPartitionUbootBtn, SIGNAL(clicked()), this, SLOT(InputPartitionUbootPath()));
  connect(ui.inPartitionKernelBtn, SIGNAL(clicked()), this, SLOT(InputPartitionKernelPath()));
  connect(ui.inPartitionRecoveryBtn, SIGNAL(clicked()), this, SLOT(InputPartitionRecoveryPath()));
  connect(ui.inPartitionDTBBtn, SIGNAL(clicked()), this, SLOT(InputPartitionDTBPath()));
  connect(ui.inPartitionKeyBtn, SIGNAL(clicked()), this, SLOT(InputPartitionUserKeyPath()));
  connect(ui.paDTBCB, SIGNAL(stateChanged(int)), this, SLOT(PartitionDTBStateChanged(int)));
  connect(ui.Checkbox_AVB, SIGNAL(stateChanged(int)), this, SLOT(PartitionAvbStateChanged(int)));
  connect(ui.inPartition_AVBKeyBtn, SIGNAL(clicked()), this, SLOT(InputPartitionAvbPath()));
  // Both strength radios share one slot, as do both exponent radios. The slot receives only the
  // checked flag, not which radio sent it.
  connect(ui.rsa1024radio, SIGNAL(clicked(bool)), this, SLOT(RSAStrengthSetting(bool)));
  connect(ui.rsa2048radio, SIGNAL(clicked(bool)), this, SLOT(RSAStrengthSetting(bool)));
  connect(ui.exponent65537radio, SIGNAL(clicked(bool)), this, SLOT(RSAExponetSettting(bool)));
  connect(ui.exponent79691radio, SIGNAL(clicked(bool)), this, SLOT(RSAExponetSettting(bool)));
  connect(ui.keyGenerateBtn, SIGNAL(clicked()), this, SLOT(GenerateKey()));
  connect(ui.inRKey1Btn, SIGNAL(clicked()), this, SLOT(InputRKey1()));
  connect(ui.inRKey2Btn, SIGNAL(clicked()), this, SLOT(InputRKey2()));
  connect(ui.inRKey3Btn, SIGNAL(clicked()), this, SLOT(InputRKey3()));
  connect(ui.inRKey4Btn, SIGNAL(clicked()), this, SLOT(InputRKey4()));
  connect(ui.inUKeyBtn, SIGNAL(clicked()), this, SLOT(InputUKey()));
  connect(ui.inSKeyBtn, SIGNAL(clicked()), this, SLOT(InputSKey()));
  connect(ui.signBtn, SIGNAL(clicked()), this, SLOT(SignKey()));
  connect(ui.inUserKeyBtn, SIGNAL(clicked()), this, SLOT(InputUserKey()));
  connect(ui.inAesKeyBtn, SIGNAL(clicked()), this, SLOT(InputAesKey()));
  connect(ui.inSignedUserKeyBtn, SIGNAL(clicked()), this, SLOT(InputSignedKey()));
  connect(ui.bindBtn, SIGNAL(clicked()), this, SLOT(BindKey()));
  connect(ui.oneStepGenKeyBtn, SIGNAL(clicked()), this, SLOT(oneStepGenerateQvlKey()));
  connect(ui.inVerityKeyBtn, SIGNAL(clicked()), this, SLOT(InputPemKey()));
  connect(ui.inVerityPackageBtn, SIGNAL(clicked()), this, SLOT(InputVerityPackage()));
  connect(ui.inVeritySignPemBtn, SIGNAL(clicked()), this, SLOT(InputSignPemKey()));
  connect(ui.inVeritySignPk8Btn, SIGNAL(clicked()), this, SLOT(InputSignPk8Key()));
  connect(ui.verityEncryptBtn, SIGNAL(clicked()), this, SLOT(VerityEncrypt()));
  connect(ui.in51VerityKeyBtn, SIGNAL(clicked()), this, SLOT(InputPem51Key()));
  connect(ui.in51VerityPackageBtn, SIGNAL(clicked()), this, SLOT(InputVerity51Package()));
  connect(ui.in51VeritySignPemBtn, SIGNAL(clicked()), this, SLOT(InputSignPem51Key()));
  connect(ui.in51VeritySignPk8Btn, SIGNAL(clicked()), this, SLOT(InputSignPk851Key()));
  connect(ui.verity51EncryptBtn, SIGNAL(clicked()), this, SLOT(Verity51Encrypt()));
  // Uses clicked() without an argument, unlike the check boxes above, which report
  // stateChanged(int).
  connect(ui.checkBox_Dtb, SIGNAL(clicked()), this, SLOT(Checked_Dtb()));
}

// Members go in reverse order: the status-bar label leaves the bar first,
// the pages go before the host they write to.
Keystamp_RDN::~Keystamp_RDN() = default;

void Keystamp_RDN::MakePages() {
  // Each page gets the host and only the widgets it drives. They are listed in the order its
  // Widgets struct declares its members, so swapping two entries of the same type still compiles
  // but wires the wrong widgets.
  m_entire = std::make_unique<wf::EntirePage>(
      *m_host, wf::EntirePage::Widgets{
                   ui.inEntireImagePath, ui.inEntireKeyPath, ui.outEntireImagePath,
                   ui.outEntireImagePathBtn, ui.enEntireBtn, ui.inEntirePemPath,
                   ui.inEntirePemPathBtn, ui.inEntirePk8Path, ui.inEntirePk8PathBtn, ui.label_Zip,
                   ui.checkBox_Dtb, ui.AvbKeyPath, ui.AvbKeyPathBtn, ui.checkBox_DisEnableSign});
  m_partition = std::make_unique<wf::PartitionPage>(
      *m_host, wf::PartitionPage::Widgets{ui.paUbootCB,
                                          ui.inPartitionUbootPath,
                                          ui.outPartitionUbootPath,
                                          ui.inPartitionUbootBtn,
                                          ui.paKernelCB,
                                          ui.inPartitionKernelPath,
                                          ui.outPartitionKernelPath,
                                          ui.inPartitionKernelBtn,
                                          ui.paRecoveryCB,
                                          ui.inPartitionRecoveryPath,
                                          ui.outPartitionRecoveryPath,
                                          ui.inPartitionRecoveryBtn,
                                          ui.paDTBCB,
                                          ui.inPartitionDTBPath,
                                          ui.outPartitionDTBPath,
                                          ui.inPartitionDTBBtn,
                                          ui.Checkbox_AVB,
                                          ui.inPartition_AVBKeyPath,
                                          ui.inPartition_AVBKeyBtn,
                                          ui.inPartitionKeyPath,
                                          ui.enPartitionBtn});
  // The key page's radios are separate from the one-step page's pair of radios below.
  m_key = std::make_unique<wf::KeyPage>(
      *m_host, wf::KeyPage::Widgets{ui.rsa1024radio, ui.rsa2048radio, ui.exponent65537radio,
                                    ui.exponent79691radio, ui.outKeyRSA_NED, ui.outKeyRSA_NXD,
                                    ui.outKeyRSA_NEX, ui.outKeyRSA_Text, ui.outKeyAES_Text,
                                    ui.keyGenerateBtn});
  m_sign = std::make_unique<wf::SignPage>(
      *m_host, wf::SignPage::Widgets{ui.inRKey1, ui.inRKey2, ui.inRKey3, ui.inRKey4, ui.inSKey,
                                     ui.inUKey, ui.outSignKey, ui.signBtn});
  m_bind = std::make_unique<wf::BindPage>(
      *m_host, wf::BindPage::Widgets{ui.inUserKey, ui.inAesUserKey, ui.inSignedUserKey,
                                     ui.outBindUserKey, ui.bindBtn});
  m_oneStep = std::make_unique<wf::OneStepPage>(
      *m_host,
      wf::OneStepPage::Widgets{ui.rsa1024radio_InOneStepGenKey, ui.rsa2048radio_InOneStepGenKey,
                               ui.outOneStep_qvlUserKey, ui.outOneStep_qvlSecureBootSet});
  // Both verity pages use one class, and the bool picks the variant: false with the unprefixed
  // verity widgets, true with the 51-prefixed ones.
  m_verity44 = std::make_unique<verity::VerityPage>(
      *m_host, false,
      verity::VerityPage::Widgets{ui.inVerityKey, ui.inVerityPackage, ui.inVeritySignPem,
                                  ui.inVeritySignPk8, ui.outVerityPackage, ui.verityEncryptBtn,
                                  ui.inVeritySignPemBtn, ui.inVeritySignPk8Btn});
  m_verity51 = std::make_unique<verity::VerityPage>(
      *m_host, true,
      verity::VerityPage::Widgets{ui.in51VerityKey, ui.in51VerityPackage, ui.in51VeritySignPem,
                                  ui.in51VeritySignPk8, ui.out51VerityPackage,
                                  ui.verity51EncryptBtn, ui.in51VeritySignPemBtn,
                                  ui.in51VeritySignPk8Btn});
}

// Needs m_host, which exists only after the constructor has made it.
void Keystamp_RDN::AppendLog(const QString& text) { m_host->Log(text); }

void Keystamp_RDN::AfterShow() {
  // Reached by nothing: the Java check of start-up already tells the operator
  // whether Java runs.
}

void Keystamp_RDN::ShowAbout() {
  QMessageBox::information(this, tr("About"), QString::fromLatin1(kAboutText), QMessageBox::Ok,
                           QMessageBox::NoButton);
}

void Keystamp_RDN::handlSwitchToEnglishUI() {
  // The catalogue is switched first and the menu checks second. The QSettings temporary then
  // stores the choice when it is destroyed at the end of its statement, so the next start-up reads
  // it.
  LoadUILang(QStringLiteral("EN"));
  ui.actionEnglish->setChecked(true);
  ui.actionChinese->setChecked(false);
  QSettings(QString::fromLatin1(kLanguageFile), QSettings::IniFormat)
      .setValue(QString::fromLatin1(kLanguageKey), QStringLiteral("EN"));
}

void Keystamp_RDN::handlSwitchToChineseUI() {
  // Mirrors the English switch. If the catalogue is missing, the texts stay English, yet CN is
  // still saved and checked.
  LoadUILang(QStringLiteral("CN"));
  ui.actionChinese->setChecked(true);
  ui.actionEnglish->setChecked(false);
  QSettings(QString::fromLatin1(kLanguageFile), QSettings::IniFormat)
      .setValue(QString::fromLatin1(kLanguageKey), QStringLiteral("CN"));
}

void Keystamp_RDN::LoadUILang(QString strLangCode) {
  // bKnown keeps an unrecognised code from touching the translator or the form texts. The button
  // fitting and the title below still run in that case.
  bool bKnown = true;
  if (strLangCode.compare(QLatin1String("EN"), Qt::CaseInsensitive) == 0) {
    m_translator.load(QString());  // empties the translator: source texts
  } else if (strLangCode.compare(QLatin1String("CN"), Qt::CaseInsensitive) == 0) {
    // A missing catalogue leaves the translator empty; the texts stay English.
    m_translator.load(QString::fromLatin1(kChineseCatalogue));
  } else {
    bKnown = false;
  }
  if (bKnown) {
    // Re-installing moves it to the front without stacking copies in the list.
    QCoreApplication::removeTranslator(&m_translator);
    QCoreApplication::installTranslator(&m_translator);
    // Re-applies every form text through the translator now in front. Texts set in code after
    // setupUi are not touched and keep their earlier language.
    ui.retranslateUi(this);
  }
  // Runs after retranslateUi, since new texts change each button's size hint.
  FitFixedButtons();
  // retranslateUi may set the form's own title, so the fixed untranslated one is put back on every
  // call.
  setWindowTitle(QString::fromLatin1(kWindowTitle));
}

// The fixed rectangles of the form were drawn for a narrower platform font;
// a button or check box outside any layout that cannot show its whole text
// grows to the right until it can. It never shrinks below its rectangle.
void Keystamp_RDN::FitFixedButtons() {
  const QList<QWidget*> pages = {ui.entireTab,      ui.partitionTab,  ui.keyTab,
                                 ui.keysignTab,     ui.bindTab,       ui.oneStepGenKey,
                                 ui.dmverity4_4Tab, ui.dmverity5_1Tab};
  for (QWidget* page : pages) {
    for (QAbstractButton* b : page->findChildren<QAbstractButton*>()) {
      // A button inside a layout is sized by that layout, which would undo a manual resize.
      if (b->parentWidget()->layout()) continue;
      // Example: a check box drawn 80 pixels wide whose text needs 96 is widened to 96 with its
      // height kept, while one needing 70 stays at 80. Since nothing shrinks, a width reached in
      // one language remains after switching back.
      const int needed = b->sizeHint().width();
      if (needed > b->width()) b->resize(needed, b->height());
    }
  }
}

void Keystamp_RDN::ApplyModel(const char* engine, const char* keyGen, bool bAesRow,
                              int nRemoveIndex, int nRemoveCount) {
  m_tools.engine = AppPath(engine);
  // With no separate key generator given, the engine path serves both jobs.
  m_tools.keyGen = keyGen ? AppPath(keyGen) : m_tools.engine;
  // Shows or hides the AES key row as one unit: its label, field and button.
  ui.label_43->setVisible(bAesRow);
  ui.inAesUserKey->setVisible(bAesRow);
  ui.inAesKeyBtn->setVisible(bAesRow);
  // Pages go by position: a model is applied once, to the untouched form.
  for (int i = 0; i < nRemoveCount; ++i) ui.tabWidget->removeTab(nRemoveIndex);
}

void Keystamp_RDN::HandleModelRDN() {
  // A remove count of 0 keeps every page.
  ApplyModel("./bin/qvl_encrypt_rdn.exe", nullptr, true, 0, 0);
}

void Keystamp_RDN::HandleModelRDW() {
  // The only model here with its own key generator. It also hides the AES row and drops the single
  // page at index 5.
  ApplyModel("./bin/qvl_encrypt_rdw.exe", "./bin/qvl_rsa_key_gen.exe", false, 5, 1);
}

void Keystamp_RDN::HandleModelPLM() {
  ApplyModel("./bin/qvl_encrypt_plm.exe", nullptr, true, 0, 0);
}

void Keystamp_RDN::HandleModelVQHK() {
  ApplyModel("./bin/qvl_encrypt_vqhk.exe", nullptr, true, 0, 0);
}

// Key, Sign and Bind go (indexes 2, 3, 4 of the untouched form).
void Keystamp_RDN::HandleModelSN4E() {
  // Example: removing index 2 three times drops the pages originally at 2, 3 and 4, because each
  // removal shifts the later pages down by one.
  ApplyModel("./bin/qvl_encrypt_sn4e.exe", nullptr, true, 2, 3);
}

void Keystamp_RDN::HandleModelHZ7() {
  // Removes the same pages as SN4E and differs only in its engine.
  ApplyModel("./bin/qvl_encrypt_hz7.exe", nullptr, true, 2, 3);
}
