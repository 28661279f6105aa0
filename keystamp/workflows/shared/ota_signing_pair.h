// The pair an OTA package is signed with, as every page that signs one asks
// for it, and the check that the certificate and the PKCS#8 key belong to
// one key pair.
#pragma once

#include <QString>

class QLineEdit;

namespace wf {

class PageHost;
class StepSession;

// The input steps of the certificate and of the PKCS#8 key: the chosen file
// goes into member and is shown in edit. False when the answer was refused
// (both then as they were).
bool ChooseOtaCertificate(PageHost& host, QString& member, QLineEdit* edit);
bool ChooseOtaKey(PageHost& host, QString& member, QLineEdit* edit);

// signapk signs with the pk8 it is given and puts the certificate it is
// given into the package: a certificate of another key gives a package
// whose signature no device accepts. openssl writes the public key of each
// into `folder` (a work folder of the run), and the two must be the same.
// The two files are removed again. False after a failure it reported with
// the box title `title`.
bool CheckOtaSigningPair(PageHost& host, StepSession& steps, const QString& cert,
                         const QString& pk8, const QString& folder, const QString& title);

}  // namespace wf
