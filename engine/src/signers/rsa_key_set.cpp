/*
 * Generates one RSA key and writes the rsagen key set from it. Every output except the PEM file is
 * opened before the key exists, and the trailers are built from the paths. The key's components
 * are turned into records, which feed the NED, NEX and NXD key files and the text file. A fresh
 * AES key and, when its file opened, the PEM file follow. The open files are then committed
 * together. Secret records and the AES key are wiped after use.
 */
#include "rsa_key_set.h"

#include <mbedtls/platform_util.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "log.h"
#include "pem_key.h"
#include "output_files.h"
#include "rsa_engine.h"
#include "rsa_key_file.h"
#include "strong_random.h"
#include "txt_key_file.h"

namespace {

// mbedtls may produce a key whose D or CRT values are shorter than a record. Up to 16 fresh keys
// are tried before the run fails with kRsagenShortComponents.
constexpr int kMaxAttempts = 16;

// One output of the key set; written under a temporary name and moved into
// place only when the whole set is complete.
struct Output {
  std::string path;
  bool secret;
  qvl::OutputFile file;
};

int generate(mbedtls_rsa_context* ctx, StrongRandom* rng, int keylen, unsigned exponent) {
  for (int attempt = 0; attempt < kMaxAttempts; ++attempt) {
    // Each attempt starts from a freed and reinitialised context, so nothing of a rejected key
    // remains.
    mbedtls_rsa_free(ctx);
    rsa_init(ctx, MBEDTLS_RSA_PKCS_V15, 0);
    int ret = mbedtls_rsa_gen_key(ctx, StrongRandom::f_rng, rng->p_rng(), static_cast<unsigned>(keylen),
                                  static_cast<int>(exponent));
    // A generator error ends the loop at once with mbedtls's code. Only short components lead to
    // another attempt.
    if (ret != 0) {
      std::printf(" failed\n\t! rsa_gen_key returned %d\n\n", ret);
      return ret;
    }
    if (qvl::key_fills_records(ctx, keylen)) return 0;
  }
  qvl_fail_text("qvl log : no key with full-length D and CRT values after %d attempts\n", kMaxAttempts);
  return kRsagenShortComponents;
}

// A key file is kKeyComponents records in the order given, then the trailer, each written whole.
// Any short write fails.
bool write_key_file(FILE* f, const qvl::KeyRecord* const records[qvl::kKeyComponents], const unsigned char* trailer) {
  for (int i = 0; i < qvl::kKeyComponents; ++i) {
    if (std::fwrite(records[i], sizeof(qvl::KeyRecord), 1, f) != 1) return false;
  }
  return std::fwrite(trailer, qvl::kKeyFileTrailerBytes, 1, f) == 1;
}

}  // namespace

int qvl_rsa_key_set_write(const RsaKeySetOptions& o) {
  // kPem comes last so that the opening loop, which stops at kAes, leaves it out.
  enum { kNed, kNex, kNxd, kTxt, kAes, kPem, kOutputs };
  std::vector<std::unique_ptr<Output>> out(kOutputs);
  out[kNed].reset(new Output{o.ned, true, {}});
  out[kNex].reset(new Output{o.nex, false, {}});
  out[kNxd].reset(new Output{o.nxd, true, {}});
  out[kTxt].reset(new Output{o.txt, true, {}});
  out[kAes].reset(new Output{o.aes, true, {}});
  // The PEM path is derived from the NED path, so it takes part in the clash check.
  out[kPem].reset(new Output{out[kNed]->path + ".pem", true, {}});

  std::vector<std::string> names;
  for (const auto& f : out) names.push_back(f->path);
  // A clash among the six names is refused with kRsagenOutputClash before any file is opened.
  if (qvl::output_names_input(names, {})) return kRsagenOutputClash;
  // Every file of the set is opened before the key is made: a name that
  // cannot be written fails the run while the earlier set is untouched.
  for (int i = kNed; i <= kAes; ++i) {
    if (!qvl::open_output(&out[i]->file, out[i]->path, out[i]->secret)) {
      qvl_fail_text("File open error: %s\n", out[i]->path.c_str());
      return kRsagenFileOpenError;
    }
  }
  // Without a PEM file the key set is still complete.
  const bool with_pem = out[kPem]->file.Open(out[kPem]->path, qvl::OutputFile::Access::kSecret);

  unsigned char trailers[3][qvl::kKeyFileTrailerBytes];
  // Each trailer carries its own file's path and a tag from bits, exponent and kind. The NXD tag
  // passes false where the other two pass true.
  qvl::build_trailer(trailers[0], out[kNed]->path, qvl::key_file_tag(o.bits, o.exponent, qvl::kTagNed, true));
  qvl::build_trailer(trailers[1], out[kNex]->path, qvl::key_file_tag(o.bits, o.exponent, qvl::kTagNex, true));
  qvl::build_trailer(trailers[2], out[kNxd]->path, qvl::key_file_tag(o.bits, o.exponent, qvl::kTagNxd, false));

  StrongRandom rng;
  int ret = rng.seed("rsa_genkey");
  if (ret != 0) {
    std::printf(" failed\n\t! ctr_drbg_init returned %d\n", ret);
    return ret;
  }
  qvl::RsaContext key;
  ret = generate(&key.ctx, &rng, o.bits, o.exponent);
  if (ret != 0) return ret;

  qvl::KeyRecord records[qvl::kKeyComponents], random_record;
  // This order fixes the record indices: 0 N, 1 E, 2 D, 3 P, 4 Q, 5 DP, 6 DQ, 7 QP.
  const mbedtls_mpi* const parts[] = {&key.ctx.N, &key.ctx.E, &key.ctx.D, &key.ctx.P,
                                      &key.ctx.Q, &key.ctx.DP, &key.ctx.DQ, &key.ctx.QP};
  for (int i = 0; i < qvl::kKeyComponents; ++i) {
    if (!qvl::build_key_record(&records[i], parts[i])) return kRsagenRecordFailed;
  }
  qvl::build_random_record(&random_record);
  const qvl::KeyRecord* const r = records;
  const qvl::KeyRecord* const rr = &random_record;
  // NED holds all eight records. NEX keeps N and E and fills the six private slots with the random
  // record. NXD keeps everything except E, whose slot takes the random record.
  const qvl::KeyRecord* const ned[] = {&r[0], &r[1], &r[2], &r[3], &r[4], &r[5], &r[6], &r[7]};
  const qvl::KeyRecord* const nex[] = {&r[0], &r[1], rr, rr, rr, rr, rr, rr};
  const qvl::KeyRecord* const nxd[] = {&r[0], rr, &r[2], &r[3], &r[4], &r[5], &r[6], &r[7]};
  bool ok = write_key_file(out[kNed]->file.file(), ned, trailers[0]) &&
            write_key_file(out[kNex]->file.file(), nex, trailers[1]) &&
            write_key_file(out[kNxd]->file.file(), nxd, trailers[2]);
  // The text file is written only after all three key files succeeded, and its closing lines only
  // after that.
  ok = ok && qvl_rsa_gen_txt(records, out[kTxt]->file.file()) == 0;
  if (ok) qvl_rsa_txt_closing(out[kTxt]->file.file(), out[kTxt]->path, o.bits, o.exponent, o.when);
  // The records are wiped before the failure return as well.
  mbedtls_platform_zeroize(records, sizeof records);
  if (!ok) return kRsagenWriteFailed;

  unsigned char aes_key[32];
  if (rng.fill(aes_key, sizeof aes_key) != 0) return kRsagenRandomFailed;
  ok = std::fwrite(aes_key, sizeof aes_key, 1, out[kAes]->file.file()) == 1;
  if (ok && with_pem) {
    // The PEM writer is given the AES key only when the AES file was named.
    PemKeyFacts facts{o.bits, o.exponent, out[kPem]->path, o.when, o.aes_given ? aes_key : nullptr};
    ret = qvl_write_pem_key_file(out[kPem]->file.file(), &key.ctx, facts);
    if (ret != 0) ok = false;
  }
  mbedtls_platform_zeroize(aes_key, sizeof aes_key);
  // ret still holds generate's 0 unless the PEM writer failed. A failed AES write therefore
  // returns kRsagenWriteFailed, and a PEM failure returns the writer's own code.
  if (!ok) return ret != 0 ? ret : kRsagenWriteFailed;

  // The whole set takes its names together, or none of it does.
  std::vector<qvl::OutputFile*> group;
  // Only outputs whose file() is set join the group, which is committed as a whole.
  for (const auto& f : out)
    if (f->file.file()) group.push_back(&f->file);
  return qvl::commit_outputs(group) ? 0 : kRsagenWriteFailed;
}
