/*
 * Names the eight RSA key components, in array order from N to QP.
 */
#include "rsa_key_file.h"

namespace qvl {

const char* const kKeyComponentNames[kKeyComponents] = {"N", "E", "D", "P", "Q", "DP", "DQ", "QP"};

}  // namespace qvl
