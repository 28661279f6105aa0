/*
 * Builds the ToolStep descriptions that pages run: the program, its argument list, the line
 * written to the log, the output channel read, and for some steps a kind and a working folder.
 * Nothing runs here; the host or a StepSession runs the returned step. The four local helpers
 * differ only in kind. Tool keeps ToolStep's default kind, while Direct, Command and Java set
 * their own; Java steps have no log line and read standard error. Each log line is built apart
 * from the argument list, and every value is its own list entry.
 */
#include "tool_commands.h"

#include <QDir>
#include <QFileInfo>

#include "step_texts.h"
#include "window_text.h"

namespace wf {

namespace {

// The base of the other helpers. workDir stays empty and kind keeps ToolStep's default unless a
// caller changes them afterwards.
ToolStep Tool(const QString& program, const QStringList& args, const QString& logLine,
              QProcess::ProcessChannel channel) {
  ToolStep s;
  s.program = program;
  s.arguments = args;
  s.logLine = logLine;
  s.channel = channel;
  return s;
}

ToolStep Direct(const QString& program, const QStringList& args, const QString& logLine) {
  // Direct steps read standard output. The host's RunDirect is the runner meant for them.
  ToolStep s = Tool(program, args, logLine, QProcess::StandardOutput);
  s.kind = StepKind::kDirect;
  return s;
}

// workDir defaults to empty. SevenZipExtractImages and AvbResign pass a folder, and their relative
// paths depend on it.
ToolStep Command(const QString& program, const QStringList& args, const QString& logLine,
                 const QString& workDir = QString()) {
  ToolStep s = Tool(program, args, logLine, QProcess::StandardOutput);
  s.kind = StepKind::kCommand;
  s.workDir = workDir;
  return s;
}

// The jar path goes into program, the log line stays empty, and standard error is the channel
// read.
ToolStep Java(const QString& jar, const QStringList& args) {
  ToolStep s = Tool(jar, args, QString(), QProcess::StandardError);
  s.kind = StepKind::kJava;
  return s;
}

// Used only for the shown log line. The path is wrapped as it stands, so a quote inside it is left
// unchanged.
QString Quoted(const QString& path) { return QLatin1Char('"') + path + QLatin1Char('"'); }

}  // namespace

namespace cmd {

// The arguments run in this order: --<word>, --input, --qvluserkey, optionally "--aeskey enable",
// then --output. The log line follows the same order. For example, word W with bAesKey true gives
// "--W --input I --qvluserkey K --aeskey enable --output O".
ToolStep EngineSign(const ToolPaths& t, const QString& word, const QString& input,
                    const QString& userKey, bool bAesKey, const QString& output,
                    const QString& logSuffix) {
  QString logLine =
      QStringLiteral("CMD: %1 --%2 --input %3 --qvluserkey %4").arg(t.engine, word, input, userKey);
  QStringList args = {QStringLiteral("--") + word, QStringLiteral("--input"), input,
                      QStringLiteral("--qvluserkey"), userKey};
  if (bAesKey) {
    logLine += QStringLiteral(" --aeskey enable");
    args << QStringLiteral("--aeskey") << QStringLiteral("enable");
  }
  // logSuffix goes only into the log line, after the output path; it never reaches the arguments.
  logLine += QStringLiteral(" --output %1").arg(output) + logSuffix;
  args << QStringLiteral("--output") << output;
  return Tool(t.engine, args, logLine, QProcess::StandardError);
}

// keyLen and keyExp pass through unchanged: decimal and hexadecimal strings, as KeySetNames holds
// them. The five file paths follow in the order ned, nex, nxd, txt, aes. This log line has no
// "CMD:" prefix.
ToolStep KeyGenerate(const ToolPaths& t, const QString& keyLen, const QString& keyExp,
                     const QString& ned, const QString& nex, const QString& nxd, const QString& txt,
                     const QString& aes) {
  return Direct(
      t.keyGen,
      {QStringLiteral("--rsagen"), QStringLiteral("--keylen"), keyLen, QStringLiteral("--exp"),
       keyExp, QStringLiteral("--ned"), ned, QStringLiteral("--nex"), nex, QStringLiteral("--nxd"),
       nxd, QStringLiteral("--txt"), txt, QStringLiteral("--aes"), aes},
      QStringLiteral(
          "%1 --rsagen --keylen %2 --exp %3 --ned %4 --nex %5 --nxd %6 --txt %7 --aes %8")
          .arg(t.keyGen, keyLen, keyExp, ned, nex, nxd, txt, aes));
}

// Four root keys, one user key and one signing key go to the engine's --keysig mode as separate
// flag-value pairs. All of them, and the output, are paths given by the caller.
ToolStep KeySign(const ToolPaths& t, const QString& rootKey1, const QString& rootKey2,
                 const QString& rootKey3, const QString& rootKey4, const QString& userKey,
                 const QString& signingKey, const QString& output) {
  return Direct(
      t.engine,
      {QStringLiteral("--keysig"), QStringLiteral("--rkey1"), rootKey1, QStringLiteral("--rkey2"),
       rootKey2, QStringLiteral("--rkey3"), rootKey3, QStringLiteral("--rkey4"), rootKey4,
       QStringLiteral("--ukey1"), userKey, QStringLiteral("--skey"), signingKey,
       QStringLiteral("--output"), output},
      QStringLiteral("CMD: %1 --keysig --rkey1 %2 --rkey2 %3 --rkey3 %4 --rkey4 %5 "
                     "--ukey1 %6 --skey %7 --output %8")
          .arg(t.engine, rootKey1, rootKey2, rootKey3, rootKey4, userKey, signingKey, output));
}

// A Direct step of the engine's --keybnd mode. Its log line, like KeyGenerate's, has no "CMD:"
// prefix.
ToolStep KeyBind(const ToolPaths& t, const QString& userKey, const QString& rootKeyMax,
                 const QString& aesKey, const QString& output) {
  return Direct(t.engine,
                {QStringLiteral("--keybnd"), QStringLiteral("--ukey"), userKey,
                 QStringLiteral("--rootkeymax"), rootKeyMax, QStringLiteral("--aeskey"), aesKey,
                 QStringLiteral("--output"), output},
                QStringLiteral("%1 --keybnd --ukey %2 --rootkeymax %3 --aeskey %4 --output %5")
                    .arg(t.engine, userKey, rootKeyMax, aesKey, output));
}

// Only the user key and the output path are passed to --efsgen.
ToolStep EfuseGenerate(const ToolPaths& t, const QString& userKey, const QString& output) {
  return Direct(
      t.engine,
      {QStringLiteral("--efsgen"), QStringLiteral("--qvluserkey"), userKey,
       QStringLiteral("--output"), output},
      QStringLiteral("%1 --efsgen --qvluserkey %2 --output %3").arg(t.engine, userKey, output));
}

// The trailing "none" argument belongs to this plain-image unpack only; PackerUnpackVerityImage
// passes the same -d form without it.
ToolStep PackerUnpackImage(const ToolPaths& t, const QString& image, const QString& work) {
  return Tool(t.imagePack, {QStringLiteral("-d"), image, work, QStringLiteral("none")},
              QStringLiteral("CMD: %1 -d %2 %3 none").arg(t.imagePack, image, work),
              QProcess::StandardOutput);
}

ToolStep PackerUnpackVerityImage(const ToolPaths& t, const QString& image, const QString& work) {
  return Tool(t.imagePack, {QStringLiteral("-d"), image, work},
              ks::WindowText::tr("CMD: %1 -d %2 %3").arg(t.imagePack, image, work),
              QProcess::StandardOutput);
}

// -r repacks the contents of work into output according to imageCfg, which is passed as the first
// value.
ToolStep PackerRepack(const ToolPaths& t, const QString& imageCfg, const QString& work,
                      const QString& output) {
  return Tool(t.imagePack, {QStringLiteral("-r"), imageCfg, work, output},
              ks::WindowText::tr("CMD: %1 -r %2 %3 %4").arg(t.imagePack, imageCfg, work, output),
              QProcess::StandardOutput);
}

// -dm takes the system image and the blob to append, in that order.
ToolStep PackerAppendToSystem(const ToolPaths& t, const QString& systemImg, const QString& blob) {
  return Tool(t.imagePack, {QStringLiteral("-dm"), systemImg, blob},
              ks::WindowText::tr("CMD: %1 -dm %2 %3").arg(t.imagePack, systemImg, blob),
              QProcess::StandardOutput);
}

// -nd takes the block data, its transfer list and the blob, in that order.
ToolStep PackerUpdateBlockImage(const ToolPaths& t, const QString& systemData,
                                const QString& transferList, const QString& blob) {
  return Tool(
      t.imagePack, {QStringLiteral("-nd"), systemData, transferList, blob},
      ks::WindowText::tr("CMD: %1 -nd %2 %3 %4").arg(t.imagePack, systemData, transferList, blob),
      QProcess::StandardOutput);
}

// -slt and -ba give the bare "key = value" blocks that ParsePackageListing reads. "--" ends the
// switches, so a package path starting with "-" is taken as a name. The caller's buffer rides
// along in s.answer.
ToolStep SevenZipList(const ToolPaths& t, const QString& package, QByteArray* listing) {
  ToolStep s = Tool(t.sevenZip,
                    {QStringLiteral("l"), QStringLiteral("-slt"), QStringLiteral("-ba"),
                     QStringLiteral("-spd"), QStringLiteral("--"), package},
                    QStringLiteral("CMD: %1 l -slt -ba -spd %2").arg(t.sevenZip, package),
                    QProcess::StandardError);
  s.answer = listing;
  return s;
}

ToolStep SevenZipExtractImages(const ToolPaths& t, const QString& package, const QString& work,
                               const QStringList& names) {
  // What runs is one argument a value, switches before "--": a package path
  // with blanks or quotes, or one starting with "-", is taken as it stands.
  // 7-Zip puts the archive's name for a "*" in its output folder, so it runs
  // in the work folder and extracts into ".".
  QString shown = QStringLiteral("\"%1\" x \"%2\"").arg(t.sevenZip, package);
  // Names are quoted only in the shown line; in the arguments each one is its own entry.
  for (const QString& n : names) shown += QStringLiteral(" \"%1\"").arg(n);
  shown += QStringLiteral(" -y -spd -o\"%1\"").arg(work);
  // Switches come first, then "--", the package and the names, so a name beginning with "-" is
  // never read as a switch. The work folder as workDir makes "-o." extract there.
  return Command(t.sevenZip,
                 QStringList{QStringLiteral("x"), QStringLiteral("-y"), QStringLiteral("-spd"),
                             QStringLiteral("-o."), QStringLiteral("--"), package} +
                     names,
                 shown, work);
}

// b51 picks the block-image set: system.new.dat, the transfer list and the two verity files under
// system. Otherwise it picks system.img with its table and hash tree. bReunpack adds -ssc.
ToolStep SevenZipExtractVerityFiles(const ToolPaths& t, const QString& package, const QString& work,
                                    bool b51, bool bReunpack) {
  // Run in the work folder, extracting into "." (see SevenZipExtractImages).
  const QString out = QStringLiteral("-o.");
  QStringList args = {QStringLiteral("x"), QStringLiteral("-spd"), package,
                      QStringLiteral("boot.img")};
  QString logLine;
  if (b51) {
    // The first unpack names the block list after the table, the re-unpack
    // before it; 7-Zip takes them in any order.
    if (bReunpack) {
      // A backslash in these names is the folder separator for the bin folder's 7-Zip, so each
      // name reaches a file inside the package's system folder.
      args << QStringLiteral("system.new.dat") << QStringLiteral("system.transfer.list")
           << QStringLiteral("system\\verity_table.bin") << QStringLiteral("system\\verity.img")
           << out << QStringLiteral("-y") << QStringLiteral("-ssc");
      logLine = ks::WindowText::tr(
          "CMD: %1 x %2 boot.img system.new.dat system.transfer.list "
          "system\\verity_table.bin system\\verity.img -o%3 -y -ssc");
    } else {
      args << QStringLiteral("system.new.dat") << QStringLiteral("system\\verity_table.bin")
           << QStringLiteral("system.transfer.list") << QStringLiteral("system\\verity.img")
           << QStringLiteral("-y") << out;
      logLine = ks::WindowText::tr(
          "CMD: %1 x %2 boot.img system.new.dat system.transter.list "
          "system\\verity_table.bin system\\verity.img -o %3");
    }
  } else {
    args << QStringLiteral("system.img") << QStringLiteral("system\\table.bin")
         << QStringLiteral("system\\system.img.raw.hash");
    if (bReunpack) {
      args << out << QStringLiteral("-y") << QStringLiteral("-ssc");
      logLine = ks::WindowText::tr(
          "CMD: %1 %2 boot.img system.img system\\table.bin "
          "system\\system.img.raw.hash -o%3 -y -ssc");
    } else {
      args << QStringLiteral("-y") << out;
      logLine = ks::WindowText::tr(
          "CMD: %1 %2 boot.img system.img system\\table.bin "
          "system\\system.img.raw.hash -o%3");
    }
  }
  // Every template fills its placeholders with the tool, the package and the work folder, in that
  // order. The log shows the work folder after -o, while the step itself extracts into "."
  // relative to workDir.
  ToolStep s =
      Tool(t.sevenZip, args, logLine.arg(t.sevenZip, package, work), QProcess::StandardOutput);
  s.workDir = work;
  return s;
}

// The files follow the switches in the arguments. In the log line, each file is appended with a
// trailing blank.
ToolStep SevenZipUpdateFiles(const ToolPaths& t, const QString& zip, const QStringList& files) {
  QString logLine = QStringLiteral("CMD: %1 u %2 -y -ssc ").arg(t.sevenZip, zip);
  for (const QString& f : files) logLine += f + QLatin1Char(' ');
  return Tool(t.sevenZip,
              QStringList{QStringLiteral("u"), zip, QStringLiteral("-y"), QStringLiteral("-ssc"),
                          QStringLiteral("-spd")} +
                  files,
              logLine, QProcess::StandardOutput);
}

// bLogSwitches changes only the log line; the arguments always carry -y, -ssc and -spd.
ToolStep SevenZipUpdateFile(const ToolPaths& t, const QString& zip, const QString& file,
                            bool bLogSwitches) {
  const QString logLine =
      bLogSwitches ? ks::WindowText::tr("CMD: %1 u %2 %3 -y -ssc").arg(t.sevenZip, zip, file)
                   : ks::WindowText::tr("CMD: %1 u %2 %3").arg(t.sevenZip, zip, file);
  return Tool(t.sevenZip,
              {QStringLiteral("u"), zip, file, QStringLiteral("-y"), QStringLiteral("-ssc"),
               QStringLiteral("-spd")},
              logLine, QProcess::StandardOutput);
}

// Removes the package entry named "system", together with anything 7-Zip holds under it.
ToolStep SevenZipDeleteSystem(const ToolPaths& t, const QString& zip) {
  return Tool(t.sevenZip,
              {QStringLiteral("d"), zip, QStringLiteral("system"), QStringLiteral("-y"),
               QStringLiteral("-ssc"), QStringLiteral("-spd")},
              ks::WindowText::tr("CMD: %1 d %2 system -y -ssc").arg(t.sevenZip, zip),
              QProcess::StandardOutput);
}

// Runs the AVB script's before_sign phase through the Lua interpreter, with the mode and folder
// given. The interpreter and the script are passed as given, without native separators, and no
// working folder is set.
ToolStep AvbProbe(const ToolPaths& t, const QString& mode, const QString& folder) {
  return Tool(t.lua, {t.avbScript, QStringLiteral("before_sign"), mode, folder},
              QStringLiteral("CMD: %1 %2 before_sign %3 %4").arg(t.lua, t.avbScript, mode, folder),
              QProcess::StandardError);
}

ToolStep AvbResign(const ToolPaths& t, const QString& mode, const QString& folder,
                   const QString& avbKey) {
  // The interpreter and the script of the application's bin folder, which
  // the script runs in.
  const QString lua = QDir::toNativeSeparators(t.lua);
  const QString script = QDir::toNativeSeparators(t.avbScript);
  const QString dir = QDir::toNativeSeparators(folder);
  // The log shows the command line with every path in double quotes; what
  // runs is one argument a value, so no path is ever split.
  const QString shown = QStringList{Quoted(lua), Quoted(script), QStringLiteral("after_sign"),
                                    mode,        Quoted(dir),    Quoted(avbKey)}
                            .join(QLatin1Char(' '));
  // lua, script and folder are converted to native separators, but avbKey is passed as the caller
  // gave it. The working folder is the interpreter's own folder.
  return Command(lua, {script, QStringLiteral("after_sign"), mode, dir, avbKey}, shown,
                 QFileInfo(t.lua).absolutePath());
}

ToolStep OpensslPemToPk8(const ToolPaths& t, const QString& key, const QString& pk8) {
  // An empty pass phrase on the command line: an encrypted key fails at
  // once instead of waiting for an answer on a terminal.
  return Tool(
      t.openssl,
      {QStringLiteral("pkcs8"), QStringLiteral("-topk8"), QStringLiteral("-inform"),
       QStringLiteral("PEM"), QStringLiteral("-outform"), QStringLiteral("DER"),
       QStringLiteral("-in"), key, QStringLiteral("-out"), pk8, QStringLiteral("-nocrypt"),
       QStringLiteral("-passin"), QStringLiteral("pass:")},
      ks::WindowText::tr("CMD: %1 pkcs8 -topk8 -inform PEM -outform DER -in %2 -out %3 -nocrypt")
          .arg(t.openssl, key, pk8),
      QProcess::StandardError);
}

// -noout drops the certificate itself, so the output holds only its PEM public key. That output is
// compared byte for byte with OpensslPk8PublicKey's output in CheckOtaSigningPair.
ToolStep OpensslCertificatePublicKey(const ToolPaths& t, const QString& cert,
                                     const QString& output) {
  return Tool(
      t.openssl,
      {QStringLiteral("x509"), QStringLiteral("-in"), cert, QStringLiteral("-noout"),
       QStringLiteral("-pubkey"), QStringLiteral("-out"), output},
      ks::WindowText::tr("CMD: %1 x509 -in %2 -noout -pubkey -out %3").arg(t.openssl, cert, output),
      QProcess::StandardError);
}

ToolStep OpensslPk8PublicKey(const ToolPaths& t, const QString& pk8, const QString& output) {
  // An encrypted pk8 fails at once, as signapk would fail without a
  // terminal to ask on.
  return Tool(t.openssl,
              {QStringLiteral("pkey"), QStringLiteral("-inform"), QStringLiteral("DER"),
               QStringLiteral("-in"), pk8, QStringLiteral("-passin"), QStringLiteral("pass:"),
               QStringLiteral("-pubout"), QStringLiteral("-out"), output},
              ks::WindowText::tr("CMD: %1 pkey -inform DER -in %2 -pubout -out %3")
                  .arg(t.openssl, pk8, output),
              QProcess::StandardError);
}

// Writes a SHA-1 signature of the table into signature, using the same empty pass phrase as
// OpensslPemToPk8. The log line leaves the pass phrase switch out.
ToolStep OpensslSignTable(const ToolPaths& t, const QString& key, const QString& signature,
                          const QString& table) {
  return Tool(t.openssl,
              {QStringLiteral("dgst"), QStringLiteral("-sha1"), QStringLiteral("-sign"), key,
               QStringLiteral("-passin"), QStringLiteral("pass:"), QStringLiteral("-out"),
               signature, table},
              ks::WindowText::tr("CMD: %1 dgst -sha1 -sign %2 -out %3 %4")
                  .arg(t.openssl, key, signature, table),
              QProcess::StandardError);
}

// The converter takes just the input key and the output path, in that order.
ToolStep KeyConvert(const ToolPaths& t, const QString& key, const QString& output) {
  return Tool(t.keyConv, {key, output},
              ks::WindowText::tr("CMD: %1 %2 %3").arg(t.keyConv, key, output),
              QProcess::StandardOutput);
}

// -i names the boot image and -o the folder that receives its parts.
ToolStep UnpackBootImage(const ToolPaths& t, const QString& bootImg, const QString& outDir) {
  return Tool(t.unpackBootImg, {QStringLiteral("-i"), bootImg, QStringLiteral("-o"), outDir},
              ks::WindowText::tr("CMD: %1 -i %2 -o %3").arg(t.unpackBootImg, bootImg, outDir),
              QProcess::StandardOutput);
}

// gzip -d replaces the .gz file with its decompressed content beside it, so the caller finds the
// file under its name without the suffix.
ToolStep Gunzip(const ToolPaths& t, const QString& gzFile) {
  return Tool(t.gzip, {QStringLiteral("-d"), gzFile},
              ks::WindowText::tr("CMD: %1 -d %2").arg(t.gzip, gzFile), QProcess::StandardOutput);
}

// The name is relative, so the step works only in a session whose working folder holds
// ramdisk.cpio; gzip writes ramdisk.cpio.gz beside it at the highest compression level.
ToolStep GzipRamdiskCpio(const ToolPaths& t) {
  return Tool(t.gzip, {QStringLiteral("-9"), QStringLiteral("ramdisk.cpio")},
              ks::WindowText::tr("CMD: %1 -9 ramdisk.cpio").arg(t.gzip), QProcess::StandardOutput);
}

// The archive "../ramdisk" is read relative to the working folder and extracted into it.
// --no-absolute-filenames keeps members with absolute names inside that folder.
ToolStep CpioExtractRamdisk(const ToolPaths& t) {
  return Tool(t.cpio,
              {QStringLiteral("-i"), QStringLiteral("-F"), QStringLiteral("../ramdisk"),
               QStringLiteral("--no-absolute-filenames")},
              ks::WindowText::tr("CMD: %1 -i -F ../ramdisk").arg(t.cpio), QProcess::StandardError);
}

// mkbootfs takes the root folder as its only argument; its output is not set here.
ToolStep MkBootFs(const ToolPaths& t, const QString& rootfs) {
  return Tool(t.mkBootFs, {rootfs}, ks::WindowText::tr("CMD: %1 %2").arg(t.mkBootFs, rootfs),
              QProcess::StandardError);
}

// The three paths go through in the order signature, table, merged.
ToolStep MkVerity(const ToolPaths& t, const QString& signature, const QString& table,
                  const QString& merged) {
  return Tool(t.mkVerity, {signature, table, merged},
              ks::WindowText::tr("CMD: %1 %2 %3 %4").arg(t.mkVerity, signature, table, merged),
              QProcess::StandardError);
}

// The base address 0x0 and the kernel offset 0x1080000 are fixed for every page. The device tree
// is passed as the --second image.
ToolStep MakeBootImage(const ToolPaths& t, const QString& kernel, const QString& ramdisk,
                       const QString& dtb, const QString& output) {
  return Tool(
      t.mkBootImg,
      {QStringLiteral("--kernel"), kernel, QStringLiteral("--base"), QStringLiteral("0x0"),
       QStringLiteral("--kernel_offset"), QStringLiteral("0x1080000"), QStringLiteral("--ramdisk"),
       ramdisk, QStringLiteral("--second"), dtb, QStringLiteral("--output"), output},
      ks::WindowText::tr("CMD: %1 --kernel %2 --base 0x0 --kernel_offset 0x1080000 --ramdisk %3 "
                         "--second %4 --output %5")
          .arg(t.mkBootImg, kernel, ramdisk, dtb, output),
      QProcess::StandardError);
}

// signapk's -w signs the whole file, the form an OTA package needs. The certificate and key come
// before the input and output.
ToolStep SignApk(const ToolPaths& t, const QString& cert, const QString& pk8, const QString& input,
                 const QString& output) {
  return Java(t.signApk, {QStringLiteral("-w"), cert, pk8, input, output});
}

// The verity signer gets table, key and signature as plain values with no switches.
ToolStep VeritySignTable(const ToolPaths& t, const QString& table, const QString& pk8,
                         const QString& signature) {
  return Java(t.veritySigner, {table, pk8, signature});
}

// The shown line comes from steptext::ShownCommandLine over the same argument list, so the log and
// the arguments match. Only keyFolder is turned into native separators.
ToolStep KeyBatch(const QString& batch, const QString& keyFolder, const QString& keyLen,
                  const QString& engineName) {
  // The batch is the program itself: one that is missing or not executable
  // cannot be started, and the step fails as for any such program.
  const QStringList args = {QDir::toNativeSeparators(keyFolder), keyLen, engineName};
  return Command(batch, args, steptext::ShownCommandLine(batch, args));
}

}  // namespace cmd

}  // namespace wf
