// Helpers of the whole-image page shared by its unpack and its encryption.
#pragma once

#include <QString>

class Keystamp_RDN;

namespace wf {

// Image types of the whole-image page, fixed by the filter the operator chose.
constexpr int kBurningImage = 0;
constexpr int kOtaPackage = 1;

// Points every path inside the work folder (bootloader and its companions,
// efuse pattern, kernel, recovery, device tree, vbmeta) at the files of
// m_strWorkPath as the image type names them; paths of files a type looks up
// and does not find are emptied. With bSetDtbFlag (the unpack) m_bEncryptDtb
// is set from what the folder holds (and, for an OTA package, the DTB check
// box); otherwise the flag stays as the unpack and the check box left it.
void DeriveWorkFolderPaths(Keystamp_RDN& w, bool bSetDtbFlag);

// The outputs beside the input: the secured image or packages named by the
// input's base name and the stamp of the page's input choice, and
// SECURE_BOOT_SET.
void DeriveOutputPaths(Keystamp_RDN& w);

// The page's Encrypt and output buttons after an input changed. Ready: the
// output button is enabled, the output field shows the output of the image
// type, and the Encrypt button is enabled when bEnableEncrypt (else left as
// it is). Not ready: both buttons are disabled.
void SetEntireReady(Keystamp_RDN& w, bool bReady, bool bEnableEncrypt = true);

// Makes the page's own new work folder inside the input's folder
// m_strImageDir, named by the page's stamp (or the next free one), and points
// m_strWorkPath at it. A missing input folder is reported with a box naming
// it, a work folder that cannot be made with "Create work path failed!".
bool MakeWorkFolder(Keystamp_RDN& w);

// Unpacks the input into the work folder m_strWorkPath, locates the
// partitions, probes their AVB state and derives the outputs; the work
// folder is then fresh. False after a failure it reported.
bool UnpackInput(Keystamp_RDN& w);

// Whether the work folder m_strWorkPath is still the page's own and holds
// what a successful unpack left in it: set by the unpack, cleared when an
// unpack starts and when an Encrypt starts changing the folder's files.
// Encrypt works on the folder as it stands only while this holds, and
// unpacks the input afresh into a new folder otherwise.
void SetWorkFolderFresh(Keystamp_RDN& w, bool bFresh);
bool IsWorkFolderFresh(const Keystamp_RDN& w);

}  // namespace wf
