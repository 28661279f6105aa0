// The command line of every tool the pages start: the engine, the key
// generator, the image packer, 7-Zip, the AVB script, OpenSSL, the key
// converter, the boot-image tools, the Java signers and the one-step batch.
// Each step comes back as what runs (program and arguments, one value an
// argument, never a shell) and the line the log shows for it, which is
// informative only and may spell the arguments differently. The pages say
// what to do; only this unit knows how each tool spells it.
#pragma once

#include <QString>
#include <QStringList>

#include "tool_step.h"

namespace wf {

// Each step is what steps::RunStep and the direct step run.
using steps::StepKind;
using steps::ToolStep;

// The tools of the bin folder and of the SoC model.
struct ToolPaths {
  QString engine, keyGen, imagePack, sevenZip, lua, avbScript, signApk, keyConv, unpackBootImg,
      gzip, cpio, mkBootFs, mkBootImg, mkVerity, openssl, veritySigner;
};

namespace cmd {

// Engine, tool step on standard error: "--<word> --input <in> --qvluserkey
// <key> [--aeskey enable] --output <out>"; `logSuffix` ends the log line.
ToolStep EngineSign(const ToolPaths& t, const QString& word, const QString& input,
                    const QString& userKey, bool bAesKey, const QString& output,
                    const QString& logSuffix);
// Engine and key generator, direct steps.
ToolStep KeyGenerate(const ToolPaths& t, const QString& keyLen, const QString& keyExp,
                     const QString& ned, const QString& nex, const QString& nxd, const QString& txt,
                     const QString& aes);
ToolStep KeySign(const ToolPaths& t, const QString& rootKey1, const QString& rootKey2,
                 const QString& rootKey3, const QString& rootKey4, const QString& userKey,
                 const QString& signingKey, const QString& output);
ToolStep KeyBind(const ToolPaths& t, const QString& userKey, const QString& rootKeyMax,
                 const QString& aesKey, const QString& output);
ToolStep EfuseGenerate(const ToolPaths& t, const QString& userKey, const QString& output);

// Image packer, tool steps on standard output.
ToolStep PackerUnpackImage(const ToolPaths& t, const QString& image, const QString& work);
ToolStep PackerUnpackVerityImage(const ToolPaths& t, const QString& image, const QString& work);
ToolStep PackerRepack(const ToolPaths& t, const QString& imageCfg, const QString& work,
                      const QString& output);
ToolStep PackerAppendToSystem(const ToolPaths& t, const QString& systemImg, const QString& blob);
ToolStep PackerUpdateBlockImage(const ToolPaths& t, const QString& systemData,
                                const QString& transferList, const QString& blob);

// 7-Zip, which takes every name literally ("-spd": no wildcards, so a "?"
// or "*" in a folder or package name is that character). The technical
// listing of a package, a tool step whose answer (standard output) lands
// in *listing; the named entries at the root of an OTA package, a command
// step (the whole-image unpack); the verity package's files, a tool step.
ToolStep SevenZipList(const ToolPaths& t, const QString& package, QByteArray* listing);
ToolStep SevenZipExtractImages(const ToolPaths& t, const QString& package, const QString& work,
                               const QStringList& names);
ToolStep SevenZipExtractVerityFiles(const ToolPaths& t, const QString& package, const QString& work,
                                    bool b51, bool bReunpack);
// "u <zip> -y -ssc <files...>", the whole-image OTA package.
ToolStep SevenZipUpdateFiles(const ToolPaths& t, const QString& zip, const QStringList& files);
// "u <zip> <file> -y -ssc", the verity OTA package; bLogSwitches: the log
// line names the two switches too.
ToolStep SevenZipUpdateFile(const ToolPaths& t, const QString& zip, const QString& file,
                            bool bLogSwitches);
ToolStep SevenZipDeleteSystem(const ToolPaths& t, const QString& zip);

// The AVB script: the probe (tool step on standard error) and the
// re-signing (command step in the interpreter's bin folder).
ToolStep AvbProbe(const ToolPaths& t, const QString& mode, const QString& folder);
ToolStep AvbResign(const ToolPaths& t, const QString& mode, const QString& folder,
                   const QString& avbKey);

// OpenSSL, tool steps on standard error.
ToolStep OpensslPemToPk8(const ToolPaths& t, const QString& key, const QString& pk8);
ToolStep OpensslCertificatePublicKey(const ToolPaths& t, const QString& cert,
                                     const QString& output);
ToolStep OpensslPk8PublicKey(const ToolPaths& t, const QString& pk8, const QString& output);
ToolStep OpensslSignTable(const ToolPaths& t, const QString& key, const QString& signature,
                          const QString& table);

// The verity pipeline's other tools.
ToolStep KeyConvert(const ToolPaths& t, const QString& key, const QString& output);
ToolStep UnpackBootImage(const ToolPaths& t, const QString& bootImg, const QString& outDir);
ToolStep Gunzip(const ToolPaths& t, const QString& gzFile);
ToolStep GzipRamdiskCpio(const ToolPaths& t);
ToolStep CpioExtractRamdisk(const ToolPaths& t);
ToolStep MkBootFs(const ToolPaths& t, const QString& rootfs);
ToolStep MkVerity(const ToolPaths& t, const QString& signature, const QString& table,
                  const QString& merged);
// The in-process boot-image writer: program name and arguments as its
// command line would give them.
ToolStep MakeBootImage(const ToolPaths& t, const QString& kernel, const QString& ramdisk,
                       const QString& dtb, const QString& output);

// Java steps.
ToolStep SignApk(const ToolPaths& t, const QString& cert, const QString& pk8, const QString& input,
                 const QString& output);
ToolStep VeritySignTable(const ToolPaths& t, const QString& table, const QString& pk8,
                         const QString& signature);

// The one-step key batch, a command step: the batch itself is the program,
// with the key folder, the key length and the engine file name.
ToolStep KeyBatch(const QString& batch, const QString& keyFolder, const QString& keyLen,
                  const QString& engineName);

}  // namespace cmd

}  // namespace wf
