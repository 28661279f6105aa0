// Shared set-up of the keystamp Qt tests: a fresh working folder (the window
// reads Language.ini and keystamp_zh.qm there), private XDG folders, and the
// tables of the form that more than one test checks.
#pragma once

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QSettings>
#include <QString>
#include <QTabWidget>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVector>

#include <cstdlib>

namespace ksgui {

// Call before the QApplication exists: the working folder and the XDG
// folders must be in place when Qt first looks at them.
inline QTemporaryDir& WorkDir() {
  static QTemporaryDir dir;
  return dir;
}

inline void PrepareEnvironment() {
  QTemporaryDir& dir = WorkDir();
  if (!dir.isValid()) std::abort();
  const QString root = dir.path();
  QDir(root).mkpath(QStringLiteral("config"));
  QDir(root).mkpath(QStringLiteral("runtime"));
  QFile::setPermissions(root + QStringLiteral("/runtime"),
                        QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
  qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toLocal8Bit());
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QDir::setCurrent(root);
}

inline QString BuiltCatalogue() { return QStringLiteral(KS_APP_DIR "/keystamp_zh.qm"); }
inline QString SourceCatalogue() {
  return QStringLiteral(KS_SOURCE_DIR "/keystamp/frame/translations/keystamp_zh.ts");
}

// The catalogue and the language setting as the program finds them.
inline void InstallCatalogue(bool bPresent) {
  QFile::remove(QStringLiteral("keystamp_zh.qm"));
  if (bPresent) QVERIFY(QFile::copy(BuiltCatalogue(), QStringLiteral("keystamp_zh.qm")));
}
inline void WriteLanguage(const QString& code) {
  QFile::remove(QStringLiteral("Language.ini"));
  if (code.isNull()) return;
  QSettings(QStringLiteral("Language.ini"), QSettings::IniFormat)
      .setValue(QStringLiteral("/Lang/Language"), code);
}
inline QString ReadLanguage() {
  return QSettings(QStringLiteral("Language.ini"), QSettings::IniFormat)
      .value(QStringLiteral("/Lang/Language"))
      .toString();
}

// Every text of the form: object name and English source text. A page's
// caption is listed under the page's name.
struct FormText {
  const char* object;
  const char* source;
};

inline const QVector<FormText>& FormTexts() {
  static const QVector<FormText> texts = {
      {"Keystamp_RDNClass", "Keystamp"},
      {"actionabout", "about"}, {"actionEnglish", "English"}, {"actionChinese", "Chinese"},
      {"actionRDN", "RDN"}, {"actionRDW", "RDW"}, {"actionPLM", "PLM"},
      {"menuHelp", "Help"}, {"menuLanguage", "Language"},
      {"entireTab", "Entire"}, {"partitionTab", "Partition"}, {"keyTab", "Key"},
      {"keysignTab", "Sign"}, {"bindTab", "Bind"}, {"oneStepGenKey", "OneStepGenKey"},
      {"dmverity4_4Tab", "Dm-verity_4.4"}, {"dmverity5_1Tab", "Dm-verity_5.1/6.0"},
      {"inEntirePemPathBtn", "..."}, {"inEntirePk8PathBtn", "..."},
      {"inEntireImageKeyBtn", "..."}, {"inEntireImagePathBtn", "..."},
      {"AvbKeyPathBtn", "..."}, {"inPartitionRecoveryBtn", "..."},
      {"inPartitionKernelBtn", "..."}, {"inPartitionUbootBtn", "..."},
      {"inPartitionDTBBtn", "..."}, {"inPartition_AVBKeyBtn", "..."},
      {"inPartitionKeyBtn", "..."}, {"inRKey1Btn", "..."}, {"inRKey2Btn", "..."},
      {"inRKey3Btn", "..."}, {"inRKey4Btn", "..."}, {"inSKeyBtn", "..."},
      {"inUKeyBtn", "..."}, {"inUserKeyBtn", "..."}, {"inSignedUserKeyBtn", "..."},
      {"inVeritySignPemBtn", "..."}, {"inVeritySignPk8Btn", "..."},
      {"inVerityPackageBtn", "..."}, {"inVerityKeyBtn", "..."},
      {"in51VeritySignPemBtn", "..."}, {"in51VeritySignPk8Btn", "..."},
      {"in51VerityPackageBtn", "..."}, {"in51VerityKeyBtn", "..."},
      {"inAesKeyBtn", "...."},
      // Entire
      {"enEntireBtn", "Encrypt"}, {"label_7", "pem:"}, {"label_8", "pk8:"},
      {"label_6", "OTA Sign Key"}, {"label_2", "User Key:"}, {"label_3", "Output:"},
      {"outEntireImagePathBtn", "Change"}, {"label", "Input:"},
      {"label_Zip", "Zip encrypt choose:"}, {"checkBox_Dtb", "Dtb"}, {"label_4", "Avb Key:"},
      {"checkBox_DisEnableSign", "DisEnable OTA sign(fastboot encrypt)"},
      // Partition
      {"paRecoveryCB", "Recovery"}, {"label_12", "Output:"}, {"label_11", "Input:"},
      {"paKernelCB", "Kernel"}, {"label_46", "Input:"}, {"label_10", "Output:"},
      {"paUbootCB", "bootloader"}, {"label_29", "Output:"}, {"label_45", "Input:"},
      {"paDTBCB", "Dtb"}, {"label_34", "Output:"}, {"label_47", "Input:"},
      {"Checkbox_AVB", "AVB"}, {"label_37", "AvbKey:"}, {"label_13", "User Key:"},
      {"enPartitionBtn", "Encrypt"},
      // Key
      {"groupBox_5", "RSA"}, {"groupBox_6", "RSA Key Strength"}, {"rsa1024radio", "1024"},
      {"rsa2048radio", "2048"}, {"groupBox_7", "RSA Exponent"},
      {"exponent65537radio", "0x10001(65537)"}, {"exponent79691radio", "0x1374B(79691)"},
      {"label_16", "RSA_N_E_X:"}, {"label_14", "RSA_N_E_D:"}, {"label_15", "RSA_N_X_D:"},
      {"label_17", "RSA-KEY Text:"}, {"groupBox_8", "AES KEY"},
      {"label_18", "AES-KEY Text:"}, {"keyGenerateBtn", "Generate"},
      // Sign
      {"signBtn", "Sign"}, {"label_19", "rkey1:"}, {"label_20", "rkey2:"},
      {"label_21", "rkey3:"}, {"label_25", "rkey4:"}, {"label_23", "skey:"},
      {"label_22", "ukey:"}, {"label_24", "Output:"},
      // Bind
      {"bindBtn", "Bind"}, {"label_26", "User key:"}, {"label_43", "Aes key"},
      {"label_27", "Signatured userkey:"}, {"label_28", "Output:"},
      // OneStepGenKey
      {"oneStepGenKeyBtn", "Generate"}, {"label_30", "qvl-user-key.sig"},
      {"label_44", "efuse key patten"}, {"groupBox_9", "RSA Key Strength"},
      {"rsa1024radio_InOneStepGenKey", "1024"}, {"rsa2048radio_InOneStepGenKey", "2048"},
      {"groupBox_10", "RSA Exponent"}, {"exponent65537radio_inOneStepGenKey", "0x10001(65537)"},
      // Dm-verity pages
      {"verityEncryptBtn", "Encrypt"}, {"groupBox", "OTA Sign Key"}, {"label_35", "pem"},
      {"label_36", "pk8"}, {"label_31", "Input: "}, {"label_32", "pem key:"},
      {"label_33", "Output:"},
      {"verity51EncryptBtn", "Encrypt"}, {"groupBox_2", "OTA Sign Key"}, {"label_38", "pem"},
      {"label_41", "pk8"}, {"label_39", "Input: "}, {"label_42", "pem key:"},
      {"label_40", "Output:"},
  };
  return texts;
}

// The pages of the untouched form, by index.
inline QStringList PageNames() {
  return {"entireTab",  "partitionTab",  "keyTab",         "keysignTab",
          "bindTab",    "oneStepGenKey", "dmverity4_4Tab", "dmverity5_1Tab"};
}

// The text an object of the form shows: its window title, action text, menu
// or group title, button or label text, or for a page its tab caption.
inline QString TextOf(QMainWindow* window, const QString& name) {
  if (name == window->objectName()) return window->windowTitle();
  QObject* o = window->findChild<QObject*>(name);
  if (!o) return QStringLiteral("<missing>");
  if (auto* a = qobject_cast<QAction*>(o)) return a->text();
  if (auto* m = qobject_cast<QMenu*>(o)) return m->title();
  if (auto* g = qobject_cast<QGroupBox*>(o)) return g->title();
  if (auto* b = qobject_cast<QAbstractButton*>(o)) return b->text();
  if (auto* l = qobject_cast<QLabel*>(o)) return l->text();
  auto* tabs = window->findChild<QTabWidget*>(QStringLiteral("tabWidget"));
  const int index = tabs->indexOf(qobject_cast<QWidget*>(o));
  return index >= 0 ? tabs->tabText(index) : QStringLiteral("<no tab>");
}

// Runs the tests of `T` in an application made after the environment is set.
template <typename T>
int RunTests(int argc, char** argv) {
  PrepareEnvironment();
  QApplication app(argc, argv);
  app.setAttribute(Qt::AA_Use96Dpi, true);
  T tests;
  return QTest::qExec(&tests, argc, argv);
}

}  // namespace ksgui
