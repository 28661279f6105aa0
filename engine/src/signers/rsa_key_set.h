// The key set of rsagen: one RSA key pair and one AES-256 key written as the
// NED, NEX and NXD key files, the text key file, the AES key file and the
// PEM file named after the NED file. Secret files are created 0600; the set
// appears whole or not at all (the PEM file may fail alone).
#pragma once

#include <ctime>
#include <string>

#include "result_codes.h"

struct RsaKeySetOptions {
  int bits = 2048;             // 1024, 2048 or 4096
  unsigned exponent = 0x10001;  // 3, 0x10001 or 0x1374B
  std::string ned, nex, nxd, txt, aes;  // the paths of the files
  bool aes_given = false;      // the AES file was named: the PEM file notes the key
  std::tm when{};              // the local time the text and PEM files carry
};

int qvl_rsa_key_set_write(const RsaKeySetOptions& o);
