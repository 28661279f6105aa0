/*
 * Runs the raw operation on each piece into a separate buffer and copies that over the record only
 * when every piece succeeded. The buffer is wiped either way. A size that is not a whole number of
 * modulus lengths is refused.
 */
#include "rsa_record.h"

#include <mbedtls/platform_util.h>

#include <cstring>
#include <vector>

#include "rsa_engine.h"

int qvl_rsa_record_transform(mbedtls_rsa_context* ctx, uint8_t* record, size_t size, bool use_private) {
  const size_t piece = ctx->len;
  if (!record || piece == 0 || piece > MBEDTLS_MPI_MAX_SIZE || size % piece != 0) return kRsaRecordBadKey;
  std::vector<uint8_t> out(size);
  int rc = 0;
  for (size_t at = 0; rc == 0 && at < size; at += piece) {
    int ret = use_private ? rsa_private(ctx, record + at, out.data() + at)
                          : mbedtls_rsa_public(ctx, record + at, out.data() + at);
    if (ret != 0) rc = kRsaRecordOpFailed;
  }
  if (rc == 0) std::memcpy(record, out.data(), size);
  mbedtls_platform_zeroize(out.data(), out.size());
  return rc;
}
