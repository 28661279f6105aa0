/*
 * Serves the pages that sign an OTA package. Two input steps put the chosen certificate or PKCS#8
 * key into the caller's member and show it in a line edit. A pair check then runs two openssl
 * steps in the caller's session, one writing the certificate's public key and one the key's public
 * key, and compares the two outputs byte for byte. Both temporary files are removed when the check
 * returns.
 */
#include "ota_signing_pair.h"

#include <QFile>
#include <QLineEdit>

#include "page_host.h"
#include "tool_commands.h"
#include "window_text.h"

namespace wf {

namespace {

// A missing or unreadable file gives an empty array, which CheckOtaSigningPair treats as a
// mismatch.
QByteArray ReadWholeFile(const QString& path) {
  QFile f(path);
  return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The public-key files of one check, gone when it ends.
struct PublicKeyFiles {
  QString cert, pk8;
  // The destructor also runs after a failed openssl step, so a half-written public key never stays
  // in the work folder.
  ~PublicKeyFiles() {
    QFile::remove(cert);
    QFile::remove(pk8);
  }
};

}  // namespace

bool ChooseOtaCertificate(PageHost& host, QString& member, QLineEdit* edit) {
  if (!host.ChooseFile(member, ks::WindowText::tr("Input Pem Key File"),
                       ks::WindowText::tr("Android pem signature key file (*.x509.pem)"),
                       ks::WindowText::tr("Input pem key file")))
    return false;
  edit->setText(member);
  return true;
}

bool ChooseOtaKey(PageHost& host, QString& member, QLineEdit* edit) {
  if (!host.ChooseFile(member, ks::WindowText::tr("Input pk8 Key File"),
                       ks::WindowText::tr("Android pk8 signature key file (*.pk8)"),
                       ks::WindowText::tr("Input pk8 key file")))
    return false;
  edit->setText(member);
  return true;
}

bool CheckOtaSigningPair(PageHost& host, StepSession& steps, const QString& cert,
                         const QString& pk8, const QString& folder, const QString& title) {
  const ToolPaths tools = host.Tools();
  const PublicKeyFiles keys{folder + QStringLiteral("/ota_certificate.pub.pem"),
                            folder + QStringLiteral("/ota_pk8.pub.pem")};
  const QString failed = ks::WindowText::tr("Failed!");
  if (steps.Run(cmd::OpensslCertificatePublicKey(tools, cert, keys.cert), title, failed) != 0 ||
      steps.Run(cmd::OpensslPk8PublicKey(tools, pk8, keys.pk8), title, failed) != 0)
    return false;
  const QByteArray certPublic = ReadWholeFile(keys.cert);
  // An empty certificate key fails the check, so two failed reads never pass as an equal pair.
  if (certPublic.isEmpty() || certPublic != ReadWholeFile(keys.pk8)) {
    const QString text =
        ks::WindowText::tr("The certificate %1 does not match the key %2!").arg(cert, pk8);
    host.LogRed(text);
    host.Critical(title, text);
    return false;
  }
  return true;
}

}  // namespace wf
