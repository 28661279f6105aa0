// The check that the certificate and the PKCS#8 key an OTA package is to be
// signed with belong to one key pair.
#pragma once

#include <QString>

namespace wf {

class PageHost;
class StepSession;

// signapk signs with the pk8 it is given and puts the certificate it is
// given into the package: a certificate of another key gives a package
// whose signature no device accepts. openssl writes the public key of each
// into `folder` (a work folder of the run), and the two must be the same.
// The two files are removed again. False after a failure it reported with
// the box title `title`.
bool CheckOtaSigningPair(PageHost& host, StepSession& steps, const QString& cert,
                         const QString& pk8, const QString& folder, const QString& title);

}  // namespace wf
