#include "onestep_page.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QRadioButton>

#include "engine_step.h"
#include "key_names.h"
#include "page_host.h"
#include "tool_commands.h"

namespace onestep {

namespace {

const char kBatch[] = "./bin/QVL_RDN_GEN_SECURE_KEY.bat";
// The batch always gets the SN4E engine, whatever model is selected: the key
// set it builds is the one that engine reads.
const char kEngineName[] = "qvl_encrypt_sn4e.exe";
const char kKeyPackage[] = "/qvl-user-key.sig";
const char kSecureBootSet[] = "/SECURE_BOOT_SET";

}  // namespace

QString g_strAppFolder;

QString AppFolder() {
  return g_strAppFolder.isEmpty() ? QCoreApplication::applicationDirPath() : g_strAppFolder;
}

}  // namespace onestep

namespace wf {

OneStepPage::OneStepPage(PageHost& host, const Widgets& ui) : host_(host), ui_(ui) {}

void OneStepPage::Generate() {
  const QString title = tr("oneStepGenerateQvlKey");
  if (!ui_.rsa1024->isChecked() && !ui_.rsa2048->isChecked()) {
    host_.Critical(title, tr("pls select RSA length"));
    return;
  }
  const QString keyLen = ui_.rsa1024->isChecked() ? QStringLiteral("1024") : QStringLiteral("2048");

  // A new owner-only folder for every run, also for two runs in one second.
  const QDir appDir(QDir(onestep::AppFolder()).absolutePath());
  QString stamp;
  const QString keyFolder =
      keys::MakeStampedKeyFolder(appDir.absolutePath() + QStringLiteral("/key"), QString(), &stamp);
  if (keyFolder.isEmpty()) {
    host_.Critical(title, tr("Fail in mkdir for key"));
    return;
  }
  const QString keyPackage = keyFolder + QLatin1String(onestep::kKeyPackage);
  const QString secureBootSet = keyFolder + QLatin1String(onestep::kSecureBootSet);
  ui_.outKeyPackage->setText(keyPackage);
  ui_.outSecureBootSet->setText(secureBootSet);

  const QString batchFile = appDir.absoluteFilePath(QLatin1String(onestep::kBatch));
  const ToolStep batch =
      cmd::KeyBatch(batchFile, keyFolder, keyLen, QLatin1String(onestep::kEngineName));
  if (host_.RunCommand(batch, title) != 0) {
    // A batch that could not be started printed nothing: the log says which
    // file is wanted.
    const QFileInfo info(batchFile);
    const QString shown = QDir::cleanPath(batchFile);
    if (!info.isFile())
      host_.LogRed(tr("Key batch not exists: %1").arg(shown));
    else if (!info.isExecutable())
      host_.LogRed(tr("Key batch is not executable: %1").arg(shown));
    return;
  }

  // Exit code 0 is not enough: the two files the page names must be there.
  // The folder was new, so what is found is this run's.
  for (const QString& result : {keyPackage, secureBootSet}) {
    if (!RequireWritten(host_, result, title,
                        tr("Failed! %1 is not exist!").arg(QFileInfo(result).fileName())))
      return;
  }
  host_.Information(title, tr("Build Quarvel keys OK"));
}

}  // namespace wf
