// Every result code of the engine in one table, grouped by the command or
// step that gives them: the groups of negative codes first, then the others
// in rising order of their first value. 0 is success everywhere. Each
// failure has a name of its own; a value serves several failures only where
// they belong to different commands or steps (the pages and scripts read a
// code together with the command that gave it), or where a command gives a
// whole kind of failure one value. Values are behaviour: the pages, the
// scripts and stored logs rely on them.
// The process exit status is the low byte of a code (exit_status.h).
#pragma once

// Commands that give every failure of a kind one value: the value is what
// the pages and scripts read, the names say which failure it was.
// bin2hex.
enum : int {
  kBin2hexNoInput = -1,
  kBin2hexInputUnreadable = -1,  // cannot be opened or read, or no memory for it
  kBin2hexOutputFailed = -1,
  kBin2hexBadSize = -2,          // `size` is no whole number of at least 1
  kBin2hexOutputIsInput = -3,    // the output would replace the input
};

// mksd.
enum : int {
  kMksdNoInput = -1,        // no input, or it cannot be opened
  kMksdOutputFailed = -1,   // the output cannot be created, written or renamed into place
  kMksdCopyFailed = -1,     // the input cannot be read to its end
  kMksdOutputIsInput = -2,  // the output would replace the input
};

// sha.
enum : int {
  kShaNoInput = -1,
  kShaInputUnreadable = -1,  // cannot be opened or positioned
  kShaMarkerFailed = -1,     // "<input>.sha" cannot be created or renamed into place
  kShaNoPageSize = -2,       // the header's page size is 0
  kShaPartTooLong = -3,      // a part reaches past the end of the file
  kShaMarkerIsInput = -4,    // "<input>.sha" is the input itself (a link to it)
};

// Key loader (qvl_rd_load_rsa_key_file), beside the library's codes of a
// text line that cannot be read.
enum : int {
  kKeyLoadNoFile = -1,       // no path, or the file cannot be opened
  kKeyLoadBadCount = -2,     // a binary file claims more words than a record holds
  kKeyLoadReadError = -3,    // its records cannot be read
};

// rsacheck.
enum : int {
  kRsacheckNoKey = -20,  // neither --rsakey nor --pemkey
};

// PemKeyFile reader and writer.
enum : int {
  kPemNoFile = -1,          // no path, or the file cannot be opened
  kPemNoKeyText = -1,       // no armoured key in it
  kPemBadDer = -1,          // the decoded key is no sequence of the eight integers
  kPemIllegalBlockSize = -30,
  kPemWriteFailed = -31,
};

// rsagen.
enum : int {
  kRsagenIllegalKeySize = -1,
  kRsagenIllegalExponent = -2,
  kRsagenFileOpenError = -3,
  kRsagenRecordFailed = -4,      // a component does not fit its record
  kRsagenShortComponents = -5,   // no key with full-length D and CRT values in kMaxAttempts
  kRsagenWriteFailed = -6,
  kRsagenRandomFailed = -7,      // the AES key could not be drawn
  kRsagenOutputClash = -8,       // two files of the set named the same file
};

// BL3x key area and the v2 ControlBlock transform.
enum : int {
  kKeyAreaNoKey = 1,        // the key file is not one the blob builder accepts
  kKeyAreaBlobSize = 2,     // the blob does not fit the 1168-byte area
  kV2BadKeyLength = 3,      // key length not 128, 256 or 512 bytes
  kV2PieceFailed = 4,       // a piece not below the modulus, or the private operation failed
};

// ControlBlock check (qvl_ctrl_blk_check), one per test, in test order.
enum : int {
  kCtrlBadMagic = 1,
  kCtrlBadMagic2 = 2,
  kCtrlBadVersion = 3,
  kCtrlBadSize = 4,
  kCtrlBadSize2 = 5,
  kCtrlBadOffset = 6,
  kCtrlNoBlock = 7,
};

// File operations (file_helpers.h).
enum : int {
  kFileNoFile = 1,         // null FILE* or a path that does not exist
  kFileOpenFailed = 2,
  kFileReadFailed = 3,
  kFileWriteFailed = 4,
  kFileSeekFailed = 5,
  kFileNotAligned = 6,     // span not a multiple of 16 bytes
  kFileShort = 7,          // fewer bytes in the rest than asked for
  kFileZeroLength = 8,     // a copy of 0 bytes
  kFileTooLarge = 9,       // qvl_file_boom on a file already larger than the size
  kFileCryptoFailed = 10,
};

// KeyMatrix structure.
enum : int {
  kKmxNoBuffer = 1,
  kKmxBadMagic = 2,
  kKmxBadVersion = 3,
  kKmxBadHeaderSize = 4,
  kKmxBadTotalSize = 5,
  kKmxBadEntryCount = 6,
  kKmxBadEntrySize = 7,
  kKmxBadEntryType = 8,
};

// Lz4cHeader and its LZ4 data.
enum : int {
  kLz4cTooLarge = 1,      // raw data does not fit the 32-bit size field / LZ4's input limit
  kLz4cNoMemory = 2,
  kLz4cCompressFailed = 3,
  kLz4cShort = 4,         // fewer bytes than a header, or than the compressed size it names
  kLz4cBadMagic = 5,
  kLz4cBadHeaderSize = 6,
  kLz4cDecompressFailed = 7,
  kLz4cSizeMismatch = 8,  // decompressed size differs from the header's raw size
};

// RSA key records.
enum : int {
  kRsaRecordBadKey = 1,    // no modulus, or the record is no whole number of pieces
  kRsaRecordOpFailed = 2,  // an operation failed (a piece not below the modulus)
};

// Key self-test and structural checks (22 to 25 follow kKeyCheckPLength: Q, DP, DQ, QP).
enum : int {
  kKeyCheckNLength = 11,     // len != 4 x words of N
  kKeyCheckEWords = 12,      // E is not one word
  kKeyCheckDLength = 13,     // len != 4 x words of D
  kKeyCheckNoModulus = 14,   // len is 0 or beyond what the library handles
  kKeyCheckRoundTrip = 15,   // the self-test block did not come back
  kKeyCheckPLength = 21,     // len / 2 != 4 x words of P (then Q, DP, DQ, QP: 22 to 25)
};

// AES key source: an AesKeyFile or a key package (signer_common.h).
enum : int {
  kAesKeyMissing = 21,
  kAesKeyBadSize = 22,
  kAesKeyReadFailed = 23,
};

// EncryptedPayload writer and reader (bl3enc).
enum : int {
  kPayloadNoInput = 31,
  kPayloadInputUnreadable = 32,
  kPayloadEmpty = 33,            // nothing left to encrypt
  kPayloadOutputIsInput = 34,    // the output would overwrite an input
  kPayloadOutputFailed = 35,     // output cannot be created, written or renamed into place
  kPayloadRandomFailed = 36,     // the strong generator failed
  kPayloadTooLarge = 37,         // L must fit the 32-bit length fields
  kPayloadCompressFailed = 38,
  kPayloadCopyFailed = 39,
  kPayloadPadFailed = 40,
  kPayloadEncryptFailed = 41,
  kPayloadHashFailed = 42,
  kPayloadStampFailed = 43,
  kPayloadBadSize = 44,          // reader: size not a multiple of 512, or no payload
  kPayloadDecryptFailed = 45,
  kPayloadAesKeyBadSize = 46,    // aeskey file neither 32 nor 6976 bytes
  kPayloadAesKeyUnreadable = 47,
  kPayloadAesKeyMissing = 48,    // aeskey names no file
};

// Part encryption: bl2enc, bl2enc3, bl30enc, bl40enc.
enum : int {
  kSpanNoInput = 51,
  kSpanNoAesKey = 52,
  kSpanAesKeyBadSize = 53,
  kSpanAesKeyUnreadable = 54,
  kSpanInputTooShort = 55,    // BL2 shorter than 65536 bytes
  kSpanNotAligned = 56,       // BL30/BL40 size not a multiple of 16
  kSpanOutputIsInput = 57,
  kSpanOutputFailed = 58,
  kSpanCopyFailed = 59,
  kSpanEncryptFailed = 60,
  kSpanBadSelector = 61,
};

// Password and customer-id patterns: mkpsd, mkcusid.
enum : int {
  kPatternBadPassword = 71,
  kPatternBadOption = 72,
  kPatternNoOutput = 73,
  kPatternWriteFailed = 74,
  kPatternHashFailed = 75,
  kPatternRandomFailed = 76,
  kPatternNoCustomerId = 77,
  kPatternBadCustomerId = 78,   // text not 5 to 8 characters
  kPatternBadHexCustomerId = 79,  // no longer given: a hex ID ends at its first non-hex character
  kPatternNoPassword = 80,
  kPatternNoOption = 81,
};

// Efuse protection key.
enum : int {
  kEfuseKeyMissing = 91,    // no such file (or no engine folder to look in)
  kEfuseKeyBadFile = 92,    // not a 4680-byte key file, or unreadable
  kEfuseKeyBadLength = 93,  // not a 2048-bit key
  kEfuseKeyUnusable = 94,   // components missing or the private/public round trip fails
};

// Dispatcher: a command ended by an exception instead of a result. Values
// no command gives, so the failure line says what happened.
enum : int {
  kRunOutOfMemory = 95,     // an allocation failed (std::bad_alloc)
  kRunInternalError = 96,   // any other exception
};

// BL2, BL30 and BL40 signer.
enum : int {
  kBlNoInput = 101,
  kBlSkipInSignedMode = 102,
  kBlIllegalInput = 103,
  kBlTooLong = 104,          // payload longer than its area (a BL2: non-zero bytes past it)
  kBlInputUnreadable = 105,
  kBlOutputFailed = 106,
  kBlKeyFileBadSize = 107,   // key package not 6976 bytes or keymax not 2264
  kBlKeyFileUnreadable = 108,
  kBlKeymaxKeyLength = 109,  // the keymax signer's word count not 32, 64 or 128
  kBlKeyBlobFailed = 110,
  kBlKeyLoadFailed = 111,
  kBlInternal = 112,         // "qvl log : internal error!"
  kBlKeyOffsetCheck = 113,
  kBlDataOffsetCheck = 114,
  kBlSignFailed = 115,
  kBlBadSelector = 116,
  kBlOutputIsInput = 117,
};

// Efuse pattern.
enum : int {
  kEfuseBadSize = 101,       // a plain pattern must be 512 bytes, a protected one 1024
  kEfuseRandomFailed = 102,
  kEfuseSealFailed = 103,
  kEfuseTransformFailed = 104,
  kEfuseNotProtected = 105,  // the restored block is no ControlBlock (other key, damaged, plain input)
  kEfuseOpenFailed = 106,
  kEfuseNoInput = 107,
  kEfuseReadFailed = 108,
  kEfuseWriteFailed = 109,
  kEfuseOutputIsInput = 110,
};

// Signed container.
enum : int {
  kSigNoInput = 101,
  kSigInputUnreadable = 102,
  kSigBl2TooLarge = 103,     // payload above 0xB000 for the output "bl2.encrypt"
  kSigKeyNotRoot = 104,      // key not one of the root keys of the input matrices
  kSigKeyLoadFailed = 105,
  kSigNoKeyEntry = 106,      // the blob builder refuses the key file
  kSigKeyAreaTooSmall = 107, // "qvl log : fatal error! block here..."
  kSigAssembleFailed = 108,
  kSigSignFailed = 109,
  kSigOutputIsInput = 110,
  kSigOutputFailed = 111,
};

// efsproc.
enum : int {
  kProcNoInput = 111,
  kProcBadSize = 112,  // neither a plain (512) nor a protected (1024) pattern
};

// keysig, keysig3 and the keymax check.
enum : int {
  kKeysigTooFewArguments = 121,
  kKeysigIllegalKeyFile = 122,  // "qvl log: error! Illegal key file %s"
  kKeysigNoSkey = 123,
  kKeysigNoOutput = 124,
  kKeysigOutputIsInput = 125,
  kKeysigOutputFailed = 126,
  kKeyCheckNoMatrix = 131,      // matrix data missing
  kKeyCheckNoKey = 132,         // key file not given or missing
  kKeyCheckBadMatrixSize = 133, // neither a 416-byte pair nor a 2264-byte keymax
  kKeyCheckLoadFailed = 134,
  kKeyCheckNotFullKey = 135,
  kKeyCheckNoEntry = 136,       // the blob builder refuses the key file
  kKeyCheckNoMatch = 137,
  kKeyCheckUnreadable = 138,
};

// upgsig and the UpgradeSignature.
enum : int {
  kUpgNoImage = 121,
  kUpgNoPackage = 122,
  kUpgBadPackageSize = 123,   // not a 6976-byte key package
  kUpgKeyLoadFailed = 124,    // the package's user key cannot be loaded or has no usable length
  kUpgBadKeymax = 125,        // the root KeyMatrix is not valid
  kUpgOpenFailed = 126,
  kUpgNotAligned = 127,       // the span before the trailer is no multiple of 16
  kUpgRsaFailed = 128,        // a piece cannot be transformed
  kUpgBadControl = 129,       // check: bytes 0..15 not zero
  kUpgBadContent = 130,       // check: the content digest differs
  kUpgBadRootKey = 131,       // check: the root-key hash differs
  kUpgBadAesKey = 132,        // check: the AES key differs
  kUpgTooShort = 133,         // check: the file cannot hold a trailer
  kUpgWriteFailed = 134,      // append: the trailer could not be written (the image is restored)
  kUpgRandomFailed = 135,
  kUpgReadFailed = 136,
  // 137 and 138 are upgsig's own option checks.
  kUpgImageIsPackage = 139,   // the image is the key package itself (also through a link)
};

// bl2sig, bl2sig3, bl30sig, bl40sig, pxpproc commands.
enum : int {
  kBlCmdFewArguments = 121,
  kBlCmdFewKeyArguments = 122,
  kBlCmdNoInput = 123,
  kBlCmdIllegalFile = 124,
  kPxpNotSupported = 125,
};

// upgsig command.
enum : int {
  kUpgsigIllegalFile = 137,
  kUpgsigIllegalSize = 138,
};

// keybnd, keybnd3 and the package check.
enum : int {
  kBndNoUserKey = 141,        // "qvl log: error! v3 Illegal input ukey"
  kBndNoKeymax = 142,         // "qvl log: error! v3 Illegal input rootkeymax"
  kBndBadKeymaxSize = 143,    // the keymax must be a 2264-byte file
  kBndBadUserKeySize = 144,   // the user key must be a binary key file
  kBndUserKeyUnreadable = 145,
  kBndKeymaxUnreadable = 146,
  kBndRandomFailed = 147,
  kBndAesKeyBadSize = 148,
  kBndAesKeyUnreadable = 149,
  kBndOutputIsInput = 150,
  kBndOutputFailed = 151,
  kBndBadTotal = 152,
  kBndAesKeyMissing = 158,    // aeskey names no file
  kBlobCheckNoPackage = 153,
  kBlobCheckUnreadable = 154,
  kBlobCheckNoMatch = 155,
  kBlobCheckIsV2 = 156,
  kBlobCheckIsV3 = 157,
};

// Bootloader assembly: bootmk, bootmk3.
enum : int {
  kBootNoBl2 = 161,           // bl2 not given or no file
  kBootBl2Short = 162,        // bl2 shorter than 64 KiB
  kBootKeyMissing = 163,      // userkey given but no file
  kBootKeyLoadFailed = 164,   // userkey given but its RSA key does not load
  kBootKeyBadLength = 165,    // the key is not 1024, 2048 or 4096 bits
  kBootKeyUnreadable = 166,   // the AES key (the package's last 32 bytes) cannot be read
  kBootDdrMissing = 167,      // a ddrfw option names no file
  kBootDdrUnreadable = 168,
  kBootDdrShort = 169,        // fewer than 96 bytes
  kBootDdrBadMagic = 170,
  kBootDdrBadDigest = 171,
  kBootPartMissing = 172,     // a bl30..bl33 option names no file
  kBootPartUnreadable = 173,
  kBootPartShort = 174,       // the package holds nothing behind its data offset
  kBootSignFailed = 175,
  kBootEncryptFailed = 176,
  kBootUsbMissing = 177,      // bl2usb names no file
  kBootUsbCompressFailed = 178,
  kBootOutputFailed = 179,
  kBootInputUnreadable = 180,  // reassembly: the image being re-signed
  kBootInputDdrBad = 181,      // reassembly: its DDR table reaches past its end
  kBootTooLarge = 182,         // offsets beyond the header's 32-bit fields
  kBootImageUnreadable = 183,  // companions: the finished image cannot be read
  kBootCompanionFailed = 184,  // companions: one cannot be written
  kBootUsbUnreadable = 185,    // companions: the USB BL2 cannot be read
  kBootUpgradeFailed = 186,    // the UpgradeSignature cannot be appended
  kBootKeyNoAesKey = 187,      // the userkey file is no key package: it carries no AES key
  kBootUsbEmpty = 188,         // bl2usb names an empty file: no BL2 to boot from USB
  kBootOutputIsInput = 189,    // the image or a companion would replace a file the run reads
};

// efsgen, efsgen3.
enum : int {
  kGenNoKeySource = 161,     // neither a package nor an existing keymax
  kGenAesKeyMissing = 162,   // aeskey given but no such file
  kGenM4Missing = 163,       // m4qvluserkey given but no such file
  kGenBadKeymaxSize = 164,
  kGenBadAesKeySize = 165,
  kGenBadM4Size = 166,
  kGenPackageRefused = 167,  // the package check failed
  kGenM4Refused = 168,
  kGenBadKeymax = 169,       // the root KeyMatrix is not valid
  kGenBadM4Keymax = 170,
  kGenReadFailed = 171,
  kGenOutputIsInput = 172,
  kGenWriteFailed = 173,
};

// Bootloader split (bootsig).
enum : int {
  kSplitNoHeader = 191,     // the image ends before the end of its FipHeader
  kSplitSecured = 192,      // no plain FipHeader: already secured (or no bootloader)
  kSplitPartPastEnd = 193,  // an entry reaches outside the image
  kSplitPartShort = 194,    // an area too short for the header it must have
  kSplitBl30Bad = 195,      // BL30's inner package names a payload past its area
  kSplitUsbShort = 196,     // the Lz4cHeader of the USB BL2 is cut off
  kSplitUsbBad = 197,       // its LZ4 data does not decompress to its size
};

// bootsig, bootsig3, beyond those of the steps they run (the package check, the split, the part signers and encryptions, and the reassembly return their own).
enum : int {
  kBootSigScratchFailed = 198,  // the scratch folder or a part file cannot be written
  kBootSigFewArguments = 250,
  kBootSigIllegalFile = 251,
  kBootSigNoInput = 252,
  kBootSigNoPackage = 253,
  kBootSigInputUnreadable = 254,
  kBootSigOutputIsInput = 255,  // the output would replace the input or the package
};

// BL3x signer: bl3sig, bl3sig3.
enum : int {
  kBl3NoInput = 201,
  kBl3NoOutput = 202,
  kBl3KeyLoadFailed = 203,
  kBl3InputUnreadable = 204,
  kBl3NoType = 205,
  kBl3BadType = 206,
  kBl3CompressFailed = 207,
  kBl3TooLarge = 208,
  kBl3SignFailed = 209,
  kBl3KeyAreaFailed = 210,
  kBl3OutputFailed = 211,
  kBl3EncryptFailed = 212,
  kBl3OutputIsInput = 213,
  kBl3NotPayload = 214,      // v2: the input does not begin with a valid ControlBlock
  kBl3TransformFailed = 215, // v2: a ControlBlock piece could not be transformed
  kBl3NoPayload = 216,       // nothing after the ImageInfoHeader area
  kBl3NoAesKey = 217,        // the signing key file is no key package: it carries no AES key
  kBl3KeyMissing = 218,      // qvluserkey or userkey names no file
  kBl3KeyUnreadable = 219,   // qvluserkey or userkey names a file that cannot be read
};

// sigchk: the secure-boot image check.
enum : int {
  kChkIllegalFile = 221,
  kChkV2NoKey = 222,  // no key block carries the entry's key hash
  kChkPatternUnreadable = 223,
  kChkPatternBad = 224,
  kChkImageUnreadable = 225,
  kChkImageShort = 226,
  kChkDecryptFailed = 227,
  kChkRootHashMismatch = 228,
  kChkBlockShort = 229,
  kChkBadMagic = 230,
  kChkBadFixed10 = 231,
  kChkBadFixed11 = 232,
  kChkBadHeaderSize = 233,
  kChkBadSignatureOffset = 234,
  kChkDigestOnly = 235,
  kChkBadSignatureType = 236,
  kChkBadBlockSize = 237,
  kChkBadHashedSpan = 238,
  kChkBadKeyPlace = 239,
  kChkBadKeyLength = 240,
  kChkSignature = 241,
  kChkKeyNotInMatrix = 242,
  kChkRootMatrix = 243,
  kChkNotRootKey = 244,
  kChkHeaderSignature = 245,
  kChkPartPlace = 246,
  kChkPartSignature = 247,
  kChkPartDigest = 248,
  kChkPartNoHeader = 249,
  // v2 only (the range above is full; these still keep a non-zero low byte)
  kChkV2Plain = 250,         // the ControlBlock was never transformed
  kChkV2ControlBlock = 251,  // the transformed block is no valid ControlBlock
  kChkV2Lengths = 252,       // payload, hashed or encrypted length outside the area
  kChkV2Digest = 253,        // the payload differs from the block's digest
  kChkV2HeaderShort = 254,   // the header payload cannot hold its part and key tables
  // v3 only, a second range (0x1C1 on: exit statuses 193 to 198, none of the
  // first range's)
  kChkDdrPlace = 449,        // a DDR payload lies outside the image or is no whole number of blocks
  kChkDdrDigest = 450,       // a DDR payload differs from its descriptor's digest
  kChkTrailerControl = 451,  // UpgradeSignature: its zero bytes are not zero (other key or damage)
  kChkTrailerContent = 452,  // UpgradeSignature: the image before it differs from its digest
  kChkTrailerRootKey = 453,  // UpgradeSignature: another root-key hash than the pattern's
  kChkTrailerAesKey = 454,   // UpgradeSignature: another AES key than the pattern's
};

// bl3sig, bl3sig3 commands.
enum : int { kBl3CmdFewArguments = 221, kBl3CmdNoInput = 222 };

// Protected parts of the kernel and binary signers.
enum : int {
  kPartTooLarge = 301,     // the payload does not fit the 32-bit length fields
  kPartEmpty = 302,
  kPartReadFailed = 303,
  kPartRandomFailed = 304,
  kPartEncryptFailed = 305,
  kPartTransformFailed = 306,
  kPartWriteFailed = 307,
};

// imgsig, binsig.
enum : int {
  kKsIllegalKey = 401,
  kKsIllegalInput = 402,
  kKsInputUnreadable = 403,
  kKsNotBootImage = 404,      // no "ANDROID!"
  kKsAlreadySecured = 405,    // "QVLSECU!" already in place
  kKsBadPageSize = 406,
  kKsNoKernel = 407,
  kKsPartOutsideFile = 408,   // a part's offset and size reach past the end of the input
  kKsHeaderTailNotZero = 409, // header page bytes 1536..2047 not zero
  kKsBadPackage = 410,        // not a 6976-byte key package with a valid root matrix
  kKsKeyAreaFailed = 411,
  kKsKeyLoadFailed = 412,
  kKsTooLarge = 413,          // a size or offset beyond the 32-bit fields
  kKsSignFailed = 414,
  kKsOutputFailed = 415,
  kKsOutputIsInput = 416,
  kKsUpgradeFailed = 417,
  kKsAlreadySecuredBinary = 418,  // binsig: the input begins with a secured binary of this package
  kKsPartFailed = 420,        // + the part's index (kernel 0, ramdisk 1, second stage 2)
};
