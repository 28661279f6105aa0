#include "boot_sig.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bl3x_sig.h"
#include "bl_sig.h"
#include "bootloader_assembly.h"
#include "boot_split.h"
#include "file_helpers.h"
#include "file_io.h"
#include "key_bind.h"
#include "key_package.h"
#include "log.h"
#include "output_files.h"
#include "scratch_folder.h"
#include "span_encryption.h"

namespace {

bool write_part(const std::string& path, const uint8_t* data, size_t size) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

// How the signers' messages name a part: by the image it came from, since
// the scratch copy they read is gone when the message is read.
std::string part_of(const std::string& image, const char* part) { return image + " (" + part + ")"; }

// The options of the BL2 and BL30 signers for one part, signed with the
// run's package into "<part>.<suffix>".
BlSigOptions part_signing(const std::string& part, qvl::LoadedPackage* package, const char* suffix,
                          const std::string& shown) {
  BlSigOptions s;
  s.input = part;
  s.qvluserkey = package->path();
  s.package = package;
  s.output = part + suffix;
  s.shown = shown;
  return s;
}

// Signs a first-stage bootloader with the package and encrypts the package
// the way the boot ROM reads it; `encrypted` names the result.
int sign_bl2(const std::string& plain, qvl::LoadedPackage* package, bool usb, const std::string& shown,
             std::string* encrypted) {
  const BlSigOptions s = part_signing(plain, package, ".sig", shown);
  if (int rc = usb ? qvl_bl2_sig_file(s) : qvl_bl2_sig_file_v3(s)) return rc;
  *encrypted = s.output + ".enc";
  return qvl_bl2_enc_file({s.output, package->path(), *encrypted, package});
}

// BL30 is signed and encrypted for its co-processor before it becomes the
// payload of its BL3x package: the encrypted BL30 package replaces the part.
int secure_bl30(const std::string& part, qvl::LoadedPackage* package, const std::string& shown) {
  const BlSigOptions s = part_signing(part, package, ".sn4.sig", shown);
  if (int rc = qvl_bl30_bl40_sig_file(s, kSelectorBl30)) return rc;
  const std::string enc = s.output + ".enc";
  if (int rc = qvl_bl30_bl40_enc_file({s.output, package->path(), enc, package}, kSelectorBl30)) return rc;
  return std::rename(enc.c_str(), part.c_str()) == 0 ? 0 : kBootSigScratchFailed;
}

std::string* reassembly_slot(BootMakeOptions* make, const std::string& type) {
  if (type == "bl30") return &make->bl30;
  if (type == "bl31") return &make->bl31;
  if (type == "bl32") return &make->bl32;
  if (type == "bl33") return &make->bl33;
  return nullptr;
}

}  // namespace

int qvl_boot_sig_file_v3(const BootSigOptions& o) {
  // Only a v3 package whose user key is one of its keymax's user keys signs.
  // It is read and checked once here, and every signer of the run takes it
  // from here: keymax, key blobs, signing key, AES key and trailer.
  if (o.qvluserkey.empty()) return qvl_failed(kBootSigNoPackage, "", "no --qvluserkey key package given");
  qvl::LoadedPackage package;
  if (int rc = qvl_key_blob_check(o.qvluserkey, "", true, &package)) return rc;
  const std::string output = o.output.empty() ? o.input + ".encrypt" : o.output;
  if (qvl::output_names_input(qvl_boot_output_names(output), {o.input, o.qvluserkey})) return kBootSigOutputIsInput;
  std::vector<uint8_t> image;
  if (!qvl::read_whole_file(o.input, &image)) return qvl_failed(kBootSigInputUnreadable, o.input, "cannot be read");
  // An image that is already secured is refused before anything is written.
  BootSplit split;
  if (int rc = qvl_boot_split(image, &split)) return qvl_failed(rc, o.input, "%s", qvl_boot_split_problem(rc));

  // A folder of its own beside the input for the intermediate files (the
  // plain parts, their signed and encrypted forms), removed with everything
  // in it when the run ends, whatever the result, signals included.
  ksout::ScratchFolder scratch(o.input, "bootsig");
  if (!scratch.ok()) return qvl_failed(kBootSigScratchFailed, o.input, "no scratch folder can be made beside it");

  BootMakeOptions make;
  make.reassembly = true;
  make.output = output;
  make.userkey = o.qvluserkey;
  make.package = &package;
  make.input = o.input;

  // The split has checked that the header lies inside the image, so the
  // first 64 KiB are there.
  const std::string bl2 = scratch.file("bl2.bin");
  if (!write_part(bl2, image.data(), kBl2EncryptedSpan)) return kBootSigScratchFailed;
  if (int rc = sign_bl2(bl2, &package, false, part_of(o.input, "BL2 area"), &make.bl2)) return rc;

  for (const BootSplitPart& part : split.parts) {
    const std::string file = scratch.file(part.type + "." + std::to_string(part.entry) + ".bin");
    if (!write_part(file, part.data.data(), part.data.size())) return kBootSigScratchFailed;
    if (part.type == "bl30") {
      if (int rc = secure_bl30(file, &package, part_of(o.input, "BL30 part"))) return rc;
    }
    Bl3SigOptions s;
    s.input = file;
    s.qvluserkey = o.qvluserkey;
    s.package = &package;
    s.type = part.type;
    s.output = file + ".sig";
    if (int rc = qvl_bl3_sig_file_v3(s)) return rc;
    // The part goes to the slot of its type; a BL301 part is signed like
    // the others but has no place in the image.
    if (std::string* slot = reassembly_slot(&make, part.type)) *slot = s.output;
  }

  // The USB BL2 is signed and encrypted as well, so that a damaged one fails
  // the run; the signed image does not carry it (the reassembly is in
  // signed mode, which neither appends it nor writes it as ".usb.bl2").
  if (split.has_usb_bl2) {
    const std::string usb = scratch.file("usb.bl2");
    if (!write_part(usb, split.usb_bl2.data(), split.usb_bl2.size())) return kBootSigScratchFailed;
    if (int rc = sign_bl2(usb, &package, true, part_of(o.input, "USB BL2"), &make.bl2usb)) return rc;
  }
  return qvl_boot_make_file_v3(make);
}
