// The whole-image page on the real main window with stand-in tools: the
// unpack of burning images and OTA packages, the encryption with its exact
// argument lists, log lines, boxes, output names and button rules, and its
// failure table.
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QDirIterator>
#include <QtTest>

#include "workflow_fixture.h"
#include "workflow_support.h"

using fixture::Call;

namespace {

// The filter is handed over with the chosen file, and it is what tells the page to treat the file
// as a burning image or as an OTA package; inputInMissingFoldersCreatesNothing runs the same typed
// path under both.
const QString kImageFilter = QStringLiteral("Quarvel burnning image (*.img)");
const QString kOtaFilter = QStringLiteral("Quarvel OTA package (*.zip)");

// Digests a whole file so a test can prove the input was left byte for byte as it was; the digest
// is taken before the run and compared after.
QByteArray Sha(const QString& path) {
  QFile f(path);
  // A file that cannot be opened gives an empty QByteArray, so a missing file never equals the
  // digest of an existing one.
  return f.open(QIODevice::ReadOnly)
             ? QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256)
             : QByteArray();
}

// Short form of stubs::ReadAll, used to compare a file's bytes with what a step should have
// written.
QByteArray Read(const QString& path) { return stubs::ReadAll(path); }

// What a folder holds, the work folder `except` left out: each entry by its
// relative path, with the digest of a file's bytes ("<folder>" for a folder).
QMap<QString, QByteArray> FolderState(const QString& dir, const QString& except) {
  // Keyed by path relative to `dir`, so two snapshots of the same folder compare entry by entry;
  // QMap keeps the keys ordered, so the order the iterator walks in does not matter.
  QMap<QString, QByteArray> state;
  // Hidden and System are included so dot files and special files beside the input count as
  // changes too.
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString path = it.next();
    // The added '/' keeps a sibling whose name only begins with the work folder's name in the
    // snapshot: with `except` ".../X", ".../X2/a" is kept while ".../X/a" is left out.
    if (path == except || path.startsWith(except + QLatin1Char('/'))) continue;
    // A real folder is marked rather than hashed; a link, even one to a folder, goes through Sha,
    // so a link that takes a folder's place shows as a change.
    state[QDir(dir).relativeFilePath(path)] =
        it.fileInfo().isDir() && !it.fileInfo().isSymLink() ? QByteArray("<folder>") : Sha(path);
  }
  return state;
}

// Files of a fixture package, by name.
using Part = QPair<QString, QByteArray>;
using Parts = QList<Part>;

// The default image has a bootloader, kernel, system, recovery and device tree, and no vbmeta; the
// three flags drop or add the optional partitions.
Parts BurningParts(bool bRecovery = true, bool bDtb = true, bool bVbmeta = false) {
  // The contents differ from one another so each check after a repack can tell exactly which bytes
  // a step prepended or appended.
  Parts parts = {{"bootloader.PARTITION", "plain bootloader"},
                 {"boot.PARTITION", "ANDROID! plain kernel"},
                 {"system.PARTITION", "system data"}};
  if (bRecovery) parts.append(Part("recovery.PARTITION", "ANDROID! plain recovery"));
  if (bDtb) parts.append(Part("_qvl_dtb.PARTITION", "plain device tree"));
  // vbmeta's bytes reappear in the checks with fixture::kAvbResignedMarker after them, which is
  // how a re-signing is recognised.
  if (bVbmeta) parts.append(Part("vbmeta.PARTITION", "vbmeta\n"));
  return parts;
}

// The order matters: dtb.img is entry 2, which dtbCheckBoxDecides relies on when it drops it with
// removeAt(2); the nested updater-script shows that subfolders survive the repack.
Parts OtaParts(bool bBootloader, bool bAvb) {
  Parts parts = {{"boot.img", "ANDROID! ota kernel"},
                 {"recovery.img", "ANDROID! ota recovery"},
                 {"dtb.img", "ota device tree"},
                 {"system.new.dat", "block data"},
                 {"META-INF/com/google/android/updater-script", "ui_print(\"x\");\n"}};
  // The bootloader and vbmeta images are optional, so both the bootloader-in-OTA path and the AVB
  // re-signing path can be reached.
  if (bBootloader) parts.append(Part("bootloader.img", "ota bootloader"));
  if (bAvb) parts.append(Part("vbmeta.img", "vbmeta\n"));
  return parts;
}

// Writes the parts into a scratch folder and packs them: a tar for the
// packer stand-in, a zip (Debian's 7z) for an OTA package.
bool MakePackage(const QString& scratch, const QString& out, const Parts& parts, bool bZip) {
  // Every package is made from an empty scratch folder, so nothing written for an earlier package,
  // a link included, is still lying there.
  QDir(scratch).removeRecursively();
  QStringList names;
  for (const auto& p : parts) {
    if (!qtsupport::WriteAll(scratch + QLatin1Char('/') + p.first, p.second)) return false;
    names << p.first;
  }
  // Both tools run in the scratch folder, so the archive entries are the plain relative names and
  // not absolute paths.
  if (bZip)
    return fixture::Run(QStringLiteral("7z"), QStringList{"a", "-tzip", out} + names, scratch);
  return fixture::Run(QStringLiteral("tar"), QStringList{"-cf", out} + names, scratch);
}

// As MakePackage, with an entry `link` that is a symbolic link to `target`
// (stored as a link: tar does so, 7-Zip with -snl).
bool MakePackageWithLink(const QString& scratch, const QString& out, const Parts& parts,
                         const QString& link, const QString& target, bool bZip) {
  // The normal package is built first only to lay the part files down; the archive is then removed
  // so the second run writes a fresh one instead of adding to it, and the link is made beside the
  // parts.
  if (!MakePackage(scratch, out, parts, bZip) || !QFile::remove(out) ||
      !QFile::link(target, scratch + QLatin1Char('/') + link))
    return false;
  // The link goes into the archive under its own name, ahead of the regular parts.
  QStringList names{link};
  for (const auto& p : parts) names << p.first;
  // -snl makes 7-Zip store the link itself rather than the file it points to.
  if (bZip)
    return fixture::Run(QStringLiteral("7z"), QStringList{"a", "-tzip", "-snl", out} + names,
                        scratch);
  return fixture::Run(QStringLiteral("tar"), QStringList{"-cf", out} + names, scratch);
}

// Takes the list by value, so the caller's list is left alone; walking from the end keeps removeAt
// from shifting the entries that are still to be checked, and every entry of that name is dropped.
Parts Without(Parts parts, const QString& name) {
  for (int i = parts.size() - 1; i >= 0; --i)
    if (parts[i].first == name) parts.removeAt(i);
  return parts;
}

// Picks the nth call of `tool`, counting from 0: seen++ compares before it increments, so nth 1
// matches the second call.
QStringList Args(const QList<Call>& calls, const QString& tool, int nth = 0) {
  int seen = 0;
  for (const Call& c : calls) {
    if (c.tool == tool && seen++ == nth) return c.args;
  }
  // When there is no such call, a one-element marker list is returned rather than an empty one, so
  // QCOMPARE fails with the tool and index in its message, even against an empty expected list.
  return {QStringLiteral("<no call %1 of %2>").arg(nth).arg(tool)};
}

// Returns a pointer into `calls`, which is valid only as long as that list lives; every caller
// keeps the list in a local const and checks the pointer with QVERIFY before using it.
const Call* FindCall(const QList<Call>& calls, const QString& tool, const QString& firstArg) {
  for (const Call& c : calls) {
    if (c.tool == tool && !c.args.isEmpty() && c.args.first() == firstArg) return &c;
  }
  return nullptr;
}

}  // namespace

// Drives the real window through PageDriver's w_, seams_, Invoke, ChooseFile, BoxTexts and
// HasLine; the tools it runs are the bench's, and each run's calls are read back with
// bench_.Calls().
class EntirePageTest : public QObject, public fixture::PageDriver {
  Q_OBJECT

 private:
  // One bench serves the whole class; init() hands it to Fresh before each test, and the test rows
  // give their folders distinct names, mostly from the data tag, so rows never share files.
  fixture::Bench bench_;
  // The keys are made once in initTestCase and shared by all tests; the "other" pair is used only
  // to build mismatched signing pairs.
  QString key_, pem_, pk8_, avbKey_, otherPem_, otherPk8_;

  // The package dialog answers with `file` under `filter`.
  void ChooseImage(const QString& file, const QString& filter) {
    // The answer list is replaced, not appended to, so the InputImagePath slot always gets exactly
    // this one file; an empty `file` stands for Cancel in cancelOnlyRenewsTheTimeStamp.
    seams_.packageAnswers = {wf::PackageChoice{file, filter}};
    Invoke("InputImagePath");
  }

 private slots:
  // A certificate and its pk8, made by openssl.
  bool MakeOtaPair(const QString& name, QString* pem, QString* pk8) {
    // All keys live in the bench's "keys" folder, next to key_ and avbKey_.
    const QString dir = bench_.Folder("keys");
    *pem = dir + "/" + name + ".x509.pem";
    *pk8 = dir + "/" + name + ".pk8";
    // The PEM private key is only a way station: the certificate and the pk8 made from it are what
    // the page is given.
    const QString key = dir + "/" + name + ".key";
    // `req -x509 -newkey -nodes` makes an unencrypted RSA key and a self-signed certificate in one
    // call; `pkcs8 -topk8 -outform DER -nocrypt` then turns the key into the DER pk8 that the
    // signing step's `-w` takes; the && stops at the first failure.
    return fixture::Run("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key,
                                    "-out", *pem, "-days", "2", "-subj", "/CN=" + name}) &&
           fixture::Run("openssl", {"pkcs8", "-topk8", "-inform", "PEM", "-outform", "DER",
                                    "-nocrypt", "-in", key, "-out", *pk8});
  }

  // Runs once, before the first test; QVERIFY here stops the whole class if a key cannot be made.
  void initTestCase() {
    // The name ends in ".qvl-user-key.sig", the same suffix the Bind page gives the packages it
    // writes; the content is only a few bytes, since the bench's engine never checks it.
    key_ = bench_.Folder("keys") + "/user.qvl-user-key.sig";
    avbKey_ = bench_.Folder("keys") + "/avb.pem";
    for (const QString& f : {key_, avbKey_}) QVERIFY(qtsupport::WriteAll(f, "key"));
    // Two independent pairs, so a certificate from one pair can be combined with the pk8 of the
    // other.
    QVERIFY(MakeOtaPair("release", &pem_, &pk8_));
    QVERIFY(MakeOtaPair("other", &otherPem_, &otherPk8_));
  }

  // Each test starts from a window and seams made afresh on the shared bench, and cleanup hands
  // them back.
  void init() { Fresh(bench_); }
  void cleanup() { Done(); }

  void burningImageIsUnpackedAndSecured() {
    // A folder with a blank and both quotes: every tool gets it as one value.
    const QString dir = bench_.Folder("burn dir 'q\"");
    const QString image = dir + "/product.img";
    QVERIFY(MakePackage(bench_.root() + "/scratch", image, BurningParts(), false));
    // Taken before any choice, so a write to the input at any step would change the digest.
    const QByteArray imageSha = Sha(image);

    // A pattern left from an earlier key: after a successful run it must hold the new efuse
    // content.
    QVERIFY(qtsupport::WriteAll(dir + "/SECURE_BOOT_SET", "pattern of an earlier key"));
    ChooseFile("InputUserKeyPath", key_);
    // A key alone does not enable Encrypt; the image is still missing.
    QVERIFY(!w_->ui.enEntireBtn->isEnabled());
    ChooseImage(image, kImageFilter);
    // The stamp is read only after the image has been chosen, because a choice may renew it (see
    // cancelOnlyRenewsTheTimeStamp), and the work folder and output are named after it.
    const QString ts = w_->m_strTimeStamp;
    // The work folder is named by the stamp and lies beside the input, e.g. ".../burn dir
    // 'q\"/20240101120000" for that stamp.
    const QString work = dir + "/" + ts;
    QCOMPARE(w_->Entire().State().workPath, work);
    QVERIFY(QFileInfo(work).isDir());
    QCOMPARE(w_->ui.inEntireImagePath->text(), image);
    QVERIFY(w_->ui.enEntireBtn->isEnabled());
    // The output name is the input's base name, then the stamp, then ".secureboot.img", so runs
    // with different stamps never overwrite one another.
    const QString out = dir + "/product." + ts + ".secureboot.img";
    QCOMPARE(w_->ui.outEntireImagePath->text(), out);
    // The unpack logs each optional partition it found, followed by a colon.
    QVERIFY(HasLine("recovery:"));
    QVERIFY(HasLine("_qvl_dtb:"));
    // A good image is unpacked without any box.
    QCOMPARE(seams_.boxes.size(), 0);

    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Encrpting image / Success!"});
    // Encrypting writes into the work folder only, never into the input image.
    QCOMPARE(Sha(image), imageSha);
    // A successful run removes its work folder; after a failure it stays (see
    // burningImageFailures).
    QVERIFY(!QFileInfo::exists(work));
    QCOMPARE(Read(dir + "/SECURE_BOOT_SET"), QByteArray(fixture::kEfuseContent));

    // Copied once, so the pointers FindCall returns stay valid for the rest of the test.
    const QList<Call> calls = bench_.Calls();
    const QString bl = work + "/bootloader.PARTITION";
    // The first packer call unpacks the input with -d into the work folder.
    QCOMPARE(Args(calls, "QvlImagePack.exe", 0), (QStringList{"-d", image, work, "none"}));
    // Only the bootloader is encrypted with `--aeskey enable`; its output is the input path with
    // ".encrypt" added.
    QCOMPARE(Args(calls, "qvl_encrypt_sn4e.exe", 0),
             (QStringList{"--bootsig", "--input", bl, "--qvluserkey", key_, "--aeskey", "enable",
                          "--output", bl + ".encrypt"}));
    // The device tree goes through --binsig, without an AES key.
    const Call* dtb = FindCall(calls, "qvl_encrypt_sn4e.exe", "--binsig");
    QVERIFY(dtb);
    QCOMPARE(dtb->args,
             (QStringList{"--binsig", "--input", work + "/_qvl_dtb.PARTITION", "--qvluserkey", key_,
                          "--output", work + "/_qvl_dtb.PARTITION.encrypt"}));
    // The image is packed in the work folder and put beside the input at the end.
    const QString packed = work + "/product." + ts + ".secureboot.img";
    // The second packer call repacks with -r from the work folder's image.cfg, and the image is
    // written inside the work folder first.
    QCOMPARE(Args(calls, "QvlImagePack.exe", 1),
             (QStringList{"-r", work + "/image.cfg", work, packed}));
    // The log shows the command unquoted after "CMD: ", with the engine's full path first.
    QVERIFY(HasLine(QStringLiteral("CMD: %1 --bootsig --input %2 --qvluserkey %3 --aeskey enable "
                                   "--output %2.encrypt")
                        .arg(bench_.engine(), bl, key_)));
    QVERIFY(HasLine(
        QStringLiteral("CMD: %1 -r %2/image.cfg %2 %3").arg(bench_.packer(), work, packed)));

    // The repacked image: secured bootloader, kernel and recovery; the device
    // tree as it was.
    const QString check = bench_.Folder("check-burn");
    // The repacked image is unpacked with the system tar to look at each partition's bytes.
    QVERIFY(fixture::Run("tar", {"-xf", out, "-C", check}));
    // The bootloader gets both a marker in front and "TRAILER" behind; the kernel and recovery get
    // only the kernel marker in front.
    QCOMPARE(Read(check + "/bootloader.PARTITION"),
             QByteArray(fixture::kBootloaderMarker) + "plain bootloader" + "TRAILER");
    QCOMPARE(Read(check + "/boot.PARTITION"),
             QByteArray(fixture::kKernelMarker) + "ANDROID! plain kernel");
    QCOMPARE(Read(check + "/recovery.PARTITION"),
             QByteArray(fixture::kKernelMarker) + "ANDROID! plain recovery");
    // In the repacked burning image the device tree and system partitions come back byte for byte
    // as they went in.
    QCOMPARE(Read(check + "/_qvl_dtb.PARTITION"), QByteArray("plain device tree"));
    QCOMPARE(Read(check + "/system.PARTITION"), QByteArray("system data"));
  }

  void burningImageUnderAvbIsResigned() {
    const QString dir = bench_.Folder("burn-avb");
    const QString image = dir + "/product.img";
    QVERIFY(MakePackage(bench_.root() + "/scratch", image, BurningParts(true, true, true), false));
    // With KS_AVB_PROBE set to 0 the unpacked image counts as AVB-covered, whereas without it the
    // probe logs a missing footer and bAvbImage stays false (see
    // burningImageBootloaderFailureLeavesInputAlone).
    qputenv("KS_AVB_PROBE", "0");
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(image, kImageFilter);
    // Both flags must be set: the image is AVB and the page will re-sign it.
    QVERIFY(w_->Entire().State().bAvbImage && w_->Entire().State().bAvbSign);
    // The AVB key button is enabled only once re-signing is needed.
    QVERIFY(w_->ui.AvbKeyPathBtn->isEnabled());
    const QString work = w_->Entire().State().workPath;
    // Encrypt is pressed only after the AVB key has been chosen, so the re-signing step has its
    // key.
    ChooseFile("HandleAvbKeyPath", avbKey_);
    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Encrpting image / Success!"});
    QList<Call> lua;
    for (const Call& c : bench_.Calls())
      if (c.tool == "lua53.exe") lua << c;
    // Exactly two script runs, before_sign and then after_sign; the second one adds the AVB key.
    QCOMPARE(lua.size(), 2);
    // The second argument is "img" for a burning image and "ota" for an OTA package.
    QCOMPARE(lua[0].args, (QStringList{bench_.script(), "before_sign", "img", work}));
    QCOMPARE(lua[1].args, (QStringList{bench_.script(), "after_sign", "img", work, avbKey_}));
    const QString check = bench_.Folder("check-burn-avb");
    QVERIFY(fixture::Run("tar", {"-xf", w_->Entire().State().outImagePath, "-C", check}));
    // vbmeta comes back with the re-signed marker appended, which proves the after_sign output was
    // packed in.
    QCOMPARE(Read(check + "/vbmeta.PARTITION"),
             QByteArray("vbmeta\n") + fixture::kAvbResignedMarker);
  }

  // Failures after the bootloader step: each ends with its box, leaves the
  // input alone and writes no image.
  void burningImageFailures_data() {
    // `fail` names the step that KS_FAIL makes fail, `noOutput` a suffix for KS_NO_OUTPUT, and
    // bRemoveCfg drops image.cfg after the unpack; each row expects the box the run ends with.
    QTest::addColumn<QByteArray>("fail");
    QTest::addColumn<QByteArray>("noOutput");
    QTest::addColumn<bool>("bRemoveCfg");
    QTest::addColumn<QString>("box");
    // With KS_NO_OUTPUT ".usb.tpl" the bootloader step's companion file is never written, and the
    // run stops at the bootloader with that box.
    QTest::newRow("tpl companion missing") << QByteArray() << QByteArray(".usb.tpl") << false
                                           << "Encrypt bootloader / Failed! Encrypted tpl not exit";
    QTest::newRow("efuse step fails")
        << QByteArray("efsgen") << QByteArray() << false << "Gen efuse / Failed in gen efuse";
    QTest::newRow("kernel engine fails")
        << QByteArray("imgsig") << QByteArray() << false << "Encrypt kernel / Encrypt failed!";
    // image.cfg is removed only after the unpack, so the unpack itself succeeds and only the
    // repack step meets the missing file.
    QTest::newRow("image.cfg missing") << QByteArray() << QByteArray() << true
                                       << "Pack Quarvel Burning image / image.cfg not exists!";
    QTest::newRow("repack fails") << QByteArray("repack") << QByteArray() << false
                                  << "Pack Quarvel Burning image / Pack failed!";
  }
  // Each row runs the same pipeline and breaks it at a different step, all of them after the
  // unpack.
  void burningImageFailures() {
    QFETCH(QByteArray, fail);
    QFETCH(QByteArray, noOutput);
    QFETCH(bool, bRemoveCfg);
    QFETCH(QString, box);
    // The data tag becomes part of the folder name, so every row gets its own input and work
    // folder.
    const QString dir = bench_.Folder(QStringLiteral("burn-fail-%1").arg(QTest::currentDataTag()));
    const QString image = dir + "/product.img";
    QVERIFY(MakePackage(bench_.root() + "/scratch", image, BurningParts(), false));
    const QByteArray imageSha = Sha(image);
    // An earlier run's pattern beside the input.
    QVERIFY(qtsupport::WriteAll(dir + "/SECURE_BOOT_SET", "pattern of an earlier key"));
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(image, kImageFilter);
    const QString work = w_->Entire().State().workPath;
    // The snapshot is taken after the unpack, so the work folder is left out of it and only what
    // lies beside the input is compared.
    const auto before = FolderState(dir, work);
    if (bRemoveCfg) QVERIFY(QFile::remove(work + "/image.cfg"));
    if (!fail.isEmpty()) qputenv("KS_FAIL", fail);
    // isNull, not isEmpty: a null QByteArray means "do not set", while an empty but non-null one
    // would still set the variable.
    if (!noOutput.isNull()) qputenv("KS_NO_OUTPUT", noOutput);
    Invoke("EntireEncrypt");
    // Checked first, so BoxTexts().last() is never called on an empty list.
    QVERIFY(!seams_.boxes.isEmpty());
    QCOMPARE(BoxTexts().last(), box);
    // Failure must be the end of the run: no success box may come after a failing step.
    QVERIFY(!BoxTexts().contains("Encrpting image / Success!"));
    QCOMPARE(Sha(image), imageSha);
    QVERIFY(!QFile::exists(w_->Entire().State().outImagePath));
    // A failed run keeps its work folder, so the next Encrypt can start from it;
    // encryptAfterAFailureUnpacksAfresh shows that it unpacks again instead.
    QVERIFY(QFileInfo(work).isDir());
    // Beside the input nothing is new or replaced: SECURE_BOOT_SET still
    // belongs to the earlier image.
    QCOMPARE(FolderState(dir, work), before);
  }

  // After a failed run, Encrypt again starts from the input: the bootloader
  // is secured once, not once more on top of what the failed run left.
  void encryptAfterAFailureUnpacksAfresh_data() {
    // bBlockEfuse puts a folder where SECURE_BOOT_SET would go; without it the kernel step is made
    // to fail instead.
    QTest::addColumn<bool>("bBlockEfuse");
    QTest::addColumn<QString>("box");
    QTest::newRow("kernel engine fails") << false << "Encrypt kernel / Encrypt failed!";
    // A folder in the way of SECURE_BOOT_SET: the last step cannot put it in
    // place, and the image does not go in without it.
    QTest::newRow("SECURE_BOOT_SET cannot be replaced") << true << "Copy efuse / Failed!";
  }
  // Each row fails once, then succeeds after the cause is mended, and the checks prove that the
  // second run started from the input.
  void encryptAfterAFailureUnpacksAfresh() {
    QFETCH(bool, bBlockEfuse);
    QFETCH(QString, box);
    const QString dir = bench_.Folder(QStringLiteral("again-%1").arg(QTest::currentDataTag()));
    const QString image = dir + "/product.img";
    QVERIFY(MakePackage(bench_.root() + "/scratch", image, BurningParts(), false));
    const QString sbs = dir + "/SECURE_BOOT_SET";
    // Writing a file inside "SECURE_BOOT_SET" turns that name into a non-empty folder, which a
    // step that writes a file under the name cannot replace.
    if (bBlockEfuse) QVERIFY(qtsupport::WriteAll(sbs + "/in the way", "x"));
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(image, kImageFilter);
    const QString work = w_->Entire().State().workPath;
    const auto before = FolderState(dir, work);
    // Only the kernel row sets KS_FAIL, since its failure is caused by the environment and not by
    // the folder.
    if (!bBlockEfuse) qputenv("KS_FAIL", "imgsig");
    Invoke("EntireEncrypt");
    // Exactly one box: a failing copy of the efuse pattern is reported and the image is not put
    // beside the input.
    QCOMPARE(BoxTexts(), QStringList{box});
    QCOMPARE(FolderState(dir, work), before);
    QVERIFY(QFileInfo(work).isDir());

    // The operator mends the cause and presses Encrypt again.
    bench_.Reset();
    seams_.boxes.clear();
    // In the efuse row the folder in the way is removed; the other row needs nothing mended.
    if (bBlockEfuse) QVERIFY(QDir(sbs).removeRecursively());
    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Encrpting image / Success!"});
    const QList<Call> calls = bench_.Calls();
    // The second Encrypt unpacks the input again with -d into the same work folder path.
    QCOMPARE(Args(calls, "QvlImagePack.exe", 0), (QStringList{"-d", image, work, "none"}));
    const QString check = bench_.Folder(QStringLiteral("check-%1").arg(QTest::currentDataTag()));
    QVERIFY(fixture::Run("tar", {"-xf", w_->Entire().State().outImagePath, "-C", check}));
    // The marker appears once and "TRAILER" once: a bootloader secured a second time on top of the
    // failed run's output would carry two.
    QCOMPARE(Read(check + "/bootloader.PARTITION"),
             QByteArray(fixture::kBootloaderMarker) + "plain bootloader" + "TRAILER");
    QCOMPARE(Read(check + "/boot.PARTITION"),
             QByteArray(fixture::kKernelMarker) + "ANDROID! plain kernel");
    // SECURE_BOOT_SET is now a file holding the new pattern, not the folder that was in its way.
    QCOMPARE(Read(sbs), QByteArray(fixture::kEfuseContent));
    QVERIFY(!QFileInfo::exists(work));
  }

  // A typed input path in folders that do not exist: it is refused as no
  // existing file, naming it; nothing is made for it and nothing runs.
  void inputInMissingFoldersCreatesNothing_data() {
    // The same missing path is typed under each filter, so both the image and the OTA paths are
    // checked.
    QTest::addColumn<QString>("filter");
    QTest::newRow("burning image") << kImageFilter;
    QTest::newRow("OTA package") << kOtaFilter;
  }
  void inputInMissingFoldersCreatesNothing() {
    QFETCH(QString, filter);
    const QString dir = bench_.Folder(QStringLiteral("typo-%1").arg(QTest::currentDataTag()));
    // Two levels of folders that do not exist, so creating either one would show up in `dir`.
    const QString missing = dir + "/typo/sub";
    const QString box =
        "Input unencrypted package / Not an existing regular file: " + missing + "/img.img";
    // The refusal happens at the choice itself, before any folder is made for the stamp.
    ChooseImage(missing + "/img.img", filter);
    QCOMPARE(BoxTexts(), QStringList{box});
    QVERIFY(!w_->ui.enEntireBtn->isEnabled());
    // Every other input is chosen as well, so Encrypt cannot be refused for any other missing
    // input.
    ChooseFile("InputUserKeyPath", key_);
    ChooseFile("InputPemPath", pem_);
    ChooseFile("InputPk8Path", pk8_);
    Invoke("EntireEncrypt");
    // Encrypt adds no box of its own: the list still holds only the refusal.
    QCOMPARE(BoxTexts(), QStringList{box});
    QVERIFY(w_->Entire().State().imagePath.isEmpty());
    // `dir` is still empty: neither "typo" nor any work folder was created for the refused path.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList());
    // No tool ran, neither at the choice nor at Encrypt.
    QVERIFY(bench_.Calls().isEmpty());
  }

  void otaPackageIsSecuredResignedAndSigned() {
    const QString dir = bench_.Folder("ota dir 'q\"");
    const QString pkg = dir + "/update.zip";
    // OTA package with vbmeta and without a bootloader, made as a zip under a folder name with a
    // blank and quotes.
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg, OtaParts(false, true), true));
    const QByteArray pkgSha = Sha(pkg);
    qputenv("KS_AVB_PROBE", "0");

    // The package is chosen before the key; the page still enables Encrypt only once all inputs
    // are there.
    ChooseImage(pkg, kOtaFilter);
    const QString ts = w_->m_strTimeStamp;
    const QString work = dir + "/" + ts;
    // For an OTA package the Encrypt button reads "Sign", and the certificate and AVB key buttons
    // open.
    QCOMPARE(w_->ui.enEntireBtn->text(), QStringLiteral("Sign"));
    QVERIFY(w_->ui.inEntirePemPathBtn->isEnabled());
    QVERIFY(w_->ui.AvbKeyPathBtn->isEnabled());
    QVERIFY(w_->Entire().State().bAvbSign);
    // The missing bootloader is only logged; the run goes on without it.
    QVERIFY(HasLine("bootloader.img not exsit"));
    ChooseFile("InputUserKeyPath", key_);
    ChooseFile("InputPemPath", pem_);
    // With the certificate but no pk8 the button stays off; the pk8 turns it on.
    QVERIFY(!w_->ui.enEntireBtn->isEnabled());
    ChooseFile("InputPk8Path", pk8_);
    QVERIFY(w_->ui.enEntireBtn->isEnabled());
    const QString signedZip = dir + "/update." + ts + ".secureboot.signed.zip";
    const QString zip = dir + "/update." + ts + ".secureboot.zip";
    // The output shown is the signed package, named base + stamp + ".secureboot.signed.zip".
    QCOMPARE(w_->ui.outEntireImagePath->text(), signedZip);

    // AVB in force and no AVB key yet.
    Invoke("EntireEncrypt");
    // AVB is in force but no AVB key has been chosen: Encrypt stops with this box before anything
    // runs.
    QCOMPARE(BoxTexts(), QStringList{"failed! / Input Avb Key!"});
    seams_.boxes.clear();
    ChooseFile("HandleAvbKeyPath", avbKey_);
    // The chosen AVB key is shown in its field.
    QCOMPARE(w_->ui.AvbKeyPath->text(), avbKey_);

    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Signing OTA / Success!"});
    QCOMPARE(Sha(pkg), pkgSha);
    QVERIFY(QFile::exists(signedZip));
    // Only the signed package goes beside the input; the unsigned one stays in the work folder and
    // goes with it.
    QVERIFY(!QFile::exists(zip));
    QVERIFY(!QFileInfo::exists(work));

    const QList<Call> calls = bench_.Calls();
    // 7-Zip's -spd turns off wildcard matching and "--" ends the switches, so a path with '?', '*'
    // or a leading '-' is taken as it stands; -slt -ba gives the plain technical listing the page
    // reads.
    QCOMPARE(Args(calls, "7z.exe", 0), (QStringList{"l", "-slt", "-ba", "-spd", "--", pkg}));
    // The extraction names only the images found in the listing, in name order (boot, dtb,
    // recovery, vbmeta); system.new.dat stays packed.
    QCOMPARE(Args(calls, "7z.exe", 1), (QStringList{"x", "-y", "-spd", "-o.", "--", pkg, "boot.img",
                                                    "dtb.img", "recovery.img", "vbmeta.img"}));
    // 7-Zip extracts into its working folder, the work folder.
    const Call* extract = FindCall(calls, "7z.exe", "x");
    QVERIFY(extract);
    // "-o." writes into 7-Zip's working folder, which must be the work folder for the images to
    // land there.
    QCOMPARE(extract->cwd, work);
    QCOMPARE(Args(calls, "lua53.exe", 0),
             (QStringList{bench_.script(), "before_sign", "ota", work}));
    // Only proves that some script call exists; the checks below look at both calls in order.
    const Call* resign = FindCall(calls, "lua53.exe", bench_.script());
    QVERIFY(resign);
    const QList<Call> luaCalls = [&] {
      QList<Call> l;
      for (const Call& c : calls)
        if (c.tool == "lua53.exe") l << c;
      return l;
    }();
    QCOMPARE(luaCalls.size(), 2);
    // after_sign gets the work folder and then the AVB key.
    QCOMPARE(luaCalls[1].args, (QStringList{bench_.script(), "after_sign", "ota", work, avbKey_}));
    // Compared as canonical paths, so a temporary folder reached through a link still matches.
    QCOMPARE(QDir(luaCalls[1].cwd).canonicalPath(), QDir(bench_.bin()).canonicalPath());
    // Both packages are made in the work folder; the signed one is put
    // beside the input at the end.
    const QString stagedZip = work + "/update." + ts + ".secureboot.zip";
    const QString stagedSigned = work + "/update." + ts + ".secureboot.signed.zip";
    // The third 7z call updates the staged package with the four images as full paths; -ssc keeps
    // names case-sensitive.
    QCOMPARE(Args(calls, "7z.exe", 2),
             (QStringList{"u", stagedZip, "-y", "-ssc", "-spd", work + "/boot.img",
                          work + "/recovery.img", work + "/dtb.img", work + "/vbmeta.img"}));
    // The package is signed only once its root holds what was put in.
    QCOMPARE(Args(calls, "7z.exe", 3), (QStringList{"l", "-slt", "-ba", "-spd", "--", stagedZip}));
    // The first java argument is a heap size, checked only by its -Xmx prefix; the rest are
    // compared exactly.
    const QStringList java = Args(calls, "java", 0);
    QCOMPARE(java.mid(1),
             (QStringList{"-jar", bench_.jar(), "-w", pem_, pk8_, stagedZip, stagedSigned}));
    QVERIFY(java.first().startsWith("-Xmx"));
    // The extraction's command line stands twice: the page's and the step's.
    QCOMPARE(fixture::LogLines(*w_).count(
                 QStringLiteral("\"%1\" x \"%2\" \"boot.img\" \"dtb.img\" \"recovery.img\" "
                                "\"vbmeta.img\" -y -spd -o\"%3\"")
                     .arg(bench_.sevenZip(), pkg, work)),
             2);
    QVERIFY(HasLine(QStringLiteral("\"%1\" \"%2\" after_sign ota \"%3\" \"%4\"")
                        .arg(bench_.lua(), bench_.script(), work, avbKey_)));
    // The logged text is compared literally, with the trailing blank, and the -spd that the
    // arguments carry is not in it.
    QVERIFY(HasLine(QStringLiteral("CMD: %1 u %2 -y -ssc %3/boot.img %3/recovery.img %3/dtb.img "
                                   "%3/vbmeta.img ")
                        .arg(bench_.sevenZip(), stagedZip, work)));

    // The signed package: secured images, the signed device tree, the
    // re-signed vbmeta, everything else as it was.
    const QString check = bench_.Folder("check-ota");
    // The signed package is extracted with the system 7z to check the bytes of each entry.
    QVERIFY(fixture::Run("7z", {"x", "-y", "-o" + check, signedZip}));
    QCOMPARE(Read(check + "/boot.img"), QByteArray(fixture::kKernelMarker) + "ANDROID! ota kernel");
    QCOMPARE(Read(check + "/recovery.img"),
             QByteArray(fixture::kKernelMarker) + "ANDROID! ota recovery");
    // In the OTA package the device tree comes back with the binary marker, unlike the burning
    // image, where it stays as it was.
    QCOMPARE(Read(check + "/dtb.img"), QByteArray(fixture::kBinaryMarker) + "ota device tree");
    QCOMPARE(Read(check + "/vbmeta.img"), QByteArray("vbmeta\n") + fixture::kAvbResignedMarker);
    QCOMPARE(Read(check + "/system.new.dat"), QByteArray("block data"));
    QVERIFY(QFile::exists(check + "/META-INF/com/google/android/updater-script"));
    // No extra file is added to the package beside the images that were put in.
    QVERIFY(!QFile::exists(check + "/DDR_ENC.USB"));
  }

  // signapk signs with the pk8 and puts the certificate into the package:
  // with a certificate of another key no device accepts the package. The
  // pair is refused before anything is secured.
  void otaSigningPairOfTwoKeysIsRefused_data() {
    // true pairs the other certificate with our pk8; false pairs our certificate with the other
    // pk8.
    QTest::addColumn<bool>("bOtherCertificate");
    QTest::newRow("certificate of another key") << true;
    QTest::newRow("pk8 of another key") << false;
  }
  void otaSigningPairOfTwoKeysIsRefused() {
    QFETCH(bool, bOtherCertificate);
    const QString dir = bench_.Folder(QStringLiteral("pair-%1").arg(QTest::currentDataTag()));
    const QString pkg = dir + "/update.zip";
    // The package has a bootloader and no vbmeta, so AVB does not stop the run before the pair
    // check.
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg, OtaParts(true, false), true));
    const QString pem = bOtherCertificate ? otherPem_ : pem_;
    const QString pk8 = bOtherCertificate ? pk8_ : otherPk8_;
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    ChooseFile("InputPemPath", pem);
    ChooseFile("InputPk8Path", pk8);
    // Taken before Encrypt, so the final check can prove that the same folder was used up to the
    // end and then removed.
    const QString work = w_->Entire().State().workPath;
    const auto before = FolderState(dir, QString());
    // Empties the call record, so the tool list below holds only what Encrypt ran.
    bench_.Reset();
    Invoke("EntireEncrypt");
    const QString text = "The certificate " + pem + " does not match the key " + pk8 + "!";
    QCOMPARE(BoxTexts(), QStringList{"Sign Android OTA package zip / " + text});
    QVERIFY(HasLine(text));
    // Only the two openssl calls of the pair check ran: nothing was secured, packed or signed.
    QCOMPARE(fixture::Tools(bench_.Calls()), (QStringList{"openssl.exe", "openssl.exe"}));
    // Beside the input and in the work folder all is as the unpack left it.
    QCOMPARE(FolderState(dir, QString()), before);

    // The operator chooses the right pk8 or certificate: the same work
    // folder is secured and signed.
    seams_.boxes.clear();
    // Only the wrong half of the pair is replaced; the key, the image and the work folder stay as
    // they were.
    if (bOtherCertificate)
      ChooseFile("InputPemPath", pem_);
    else
      ChooseFile("InputPk8Path", pk8_);
    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Signing OTA / Success!"});
    // The java arguments run -Xmx..., -jar, jar, -w, pem, pk8, so mid(4, 2) is the certificate and
    // the pk8 that were actually used.
    QCOMPARE(Args(bench_.Calls(), "java", 0).mid(4, 2), (QStringList{pem_, pk8_}));
    QVERIFY(!QFileInfo::exists(work));
  }

  void otaBootloaderGetsEfuseAndCompanionsStayOut() {
    const QString dir = bench_.Folder("ota-bl");
    const QString pkg = dir + "/update.zip";
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg, OtaParts(true, false), true));
    // Signing is switched off, so the run ends with the unsigned package beside the input and java
    // never runs.
    w_->ui.checkBox_DisEnableSign->setChecked(true);
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    const QString ts = w_->m_strTimeStamp;
    const QString work = dir + "/" + ts;
    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Signing OTA / Success!"});
    const QString zip = dir + "/update." + ts + ".secureboot.zip";
    QVERIFY(QFile::exists(zip));
    // A bootloader in the package also produces the efuse pattern beside the input.
    QCOMPARE(Read(dir + "/SECURE_BOOT_SET"), QByteArray(fixture::kEfuseContent));
    const QList<Call> calls = bench_.Calls();
    QVERIFY(!Fixture_HasTool(calls, "java"));
    // bootloader.img is put back first, ahead of the kernel, recovery and device tree.
    QCOMPARE(Args(calls, "7z.exe", 2),
             (QStringList{"u", work + "/update." + ts + ".secureboot.zip", "-y", "-ssc", "-spd",
                          work + "/bootloader.img", work + "/boot.img", work + "/recovery.img",
                          work + "/dtb.img"}));
    const QString check = bench_.Folder("check-ota-bl");
    QVERIFY(fixture::Run("7z", {"x", "-y", "-o" + check, zip}));
    QVERIFY(Read(check + "/bootloader.img").startsWith(fixture::kBootloaderMarker));
    // The bootloader step's companion files stay in the work folder and never go into the package.
    QVERIFY(!QFile::exists(check + "/UBOOT_ENC.USB"));
  }

  // The same input chosen again forgets the work folder; Encrypt then
  // unpacks afresh into a new folder of the page's own instead of running on
  // the current folder, and writes the output named at the choice.
  void sameInputAgainUnpacksAfresh() {
    const QString dir = bench_.Folder("again");
    const QString pkg = dir + "/update.zip";
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg, OtaParts(false, false), true));
    w_->ui.checkBox_DisEnableSign->setChecked(true);
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    // Kept to prove that the second choice removes this folder.
    const QString firstWork = w_->Entire().State().workPath;
    // The output name chosen at the first choice must still be the one written at the end.
    const QString named = w_->Entire().State().outZipPath;
    ChooseImage(pkg, kOtaFilter);
    // Choosing the same package again drops the work folder and deletes it from disk.
    QVERIFY(w_->Entire().State().workPath.isEmpty());
    QVERIFY(!QFileInfo::exists(firstWork));

    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Signing OTA / Success!"});
    const QString work = w_->Entire().State().workPath;
    // The new work folder again lies beside the input.
    QCOMPARE(QFileInfo(work).absolutePath(), dir);
    const QList<Call> calls = bench_.Calls();
    // The 7z call at index 3 (counting from 0, as Args does) is the extraction that Encrypt runs
    // into its new folder.
    QCOMPARE(Args(calls, "7z.exe", 3), (QStringList{"x", "-y", "-spd", "-o.", "--", pkg, "boot.img",
                                                    "dtb.img", "recovery.img"}));
    QCOMPARE(w_->Entire().State().outZipPath, named);
    QVERIFY(QFile::exists(named));
    // Never the program's current folder.
    for (const Call& c : calls) {
      for (const QString& a : c.args) QVERIFY2(!a.startsWith("/boot.img"), qPrintable(a));
    }
  }

  // 7-Zip takes every path literally: a package in a folder "rel?1" gets its
  // root images replaced (not a copy under "rel?1/<stamp>/"), and "ota?.zip"
  // is that package alone, not also "otaX.zip" beside it. A 7-Zip that
  // reports success without putting the images at the root gives no package.
  void sevenZipTakesPathsLiterally_data() {
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("name");
    // bUpdateDoesNothing swaps in a 7z that reports success for "u" and changes nothing.
    QTest::addColumn<bool>("bUpdateDoesNothing");
    QTest::newRow("folder with a question mark") << "rel?1"
                                                 << "update.zip" << false;
    QTest::newRow("folder with a star") << "rel*"
                                        << "update.zip" << false;
    QTest::newRow("package with a question mark") << "literal"
                                                  << "ota?.zip" << false;
    QTest::newRow("update that changes nothing") << "noop"
                                                 << "update.zip" << true;
  }
  void sevenZipTakesPathsLiterally() {
    QFETCH(QString, folder);
    QFETCH(QString, name);
    QFETCH(bool, bUpdateDoesNothing);
    const QString dir = bench_.Folder(folder);
    const QString pkg = dir + "/" + name;
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg, OtaParts(false, false), true));
    // A decoy a wildcard would match: a package, and the folder "relX1".
    Parts decoy = {{"boot.img", "ANDROID! decoy kernel"}, {"extra.img", "decoy"}};
    // "ota?.zip" read as a pattern would also match "otaX.zip", which holds an extra.img that must
    // never turn up.
    QVERIFY(MakePackage(bench_.root() + "/scratch", dir + "/otaX.zip", decoy, true));
    // "relX1" is matched by both "rel?1" and "rel*", so a pattern match would reach its decoy
    // kernel.
    QVERIFY(qtsupport::WriteAll(bench_.Folder("relX1") + "/boot.img", "ANDROID! decoy kernel"));
    if (bUpdateDoesNothing) {
      // The wrapper script exits 0 for the update command and passes every other command to the
      // bench's 7z.
      w_->m_tools.sevenZip = stubs::WriteStub(
          bench_.Folder("noop-7z"), "7z.exe",
          QStringLiteral("[ \"$1\" = u ] && exit 0\nexec '%1' \"$@\"\n").arg(bench_.sevenZip()));
    }
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    ChooseFile("InputPemPath", pem_);
    ChooseFile("InputPk8Path", pk8_);
    // The extraction took nothing from the decoy package.
    QVERIFY(!QFile::exists(w_->Entire().State().workPath + "/extra.img"));
    Invoke("EntireEncrypt");
    const QString signedZip = w_->Entire().State().outSignedZipPath;
    if (bUpdateDoesNothing) {
      QCOMPARE(BoxTexts(), QStringList{"Pack Android OTA package zip / Pack failed!"});
      // After an update that did nothing, the listing of the staged package finds boot.img missing
      // from its root, and the page says so.
      QVERIFY(HasLine(QStringLiteral("boot.img is not at the root of %1/update.%2.secureboot.zip "
                                     "as it was put in")
                          .arg(w_->Entire().State().workPath, w_->m_strTimeStamp)));
      // Neither signing nor a signed output follows an update that failed.
      QVERIFY(!Fixture_HasTool(bench_.Calls(), "java"));
      QVERIFY(!QFile::exists(signedZip));
      return;
    }
    QCOMPARE(BoxTexts(), QStringList{"Signing OTA / Success!"});
    // (7-Zip's "-o" takes a "*" for the archive's name: a check folder without one.)
    const QString check = bench_.Folder(QStringLiteral("check-literal-%1").arg(qHash(folder)));
    // The check extraction uses -spd and "--" too, since the signed package's path may hold '?' or
    // '*'.
    QVERIFY(fixture::Run("7z", {"x", "-y", "-spd", "-o" + check, "--", signedZip}));
    QCOMPARE(Read(check + "/boot.img"), QByteArray(fixture::kKernelMarker) + "ANDROID! ota kernel");
    QCOMPARE(Read(check + "/recovery.img"),
             QByteArray(fixture::kKernelMarker) + "ANDROID! ota recovery");
    QCOMPARE(Read(check + "/dtb.img"), QByteArray(fixture::kBinaryMarker) + "ota device tree");
    QVERIFY(!QFile::exists(check + "/extra.img"));
    // Nothing but the package's own entries.
    QDirIterator it(check, QDir::Files, QDirIterator::Subdirectories);
    QStringList files;
    while (it.hasNext()) files << QDir(check).relativeFilePath(it.next());
    files.sort();
    QCOMPARE(files, (QStringList{"META-INF/com/google/android/updater-script", "boot.img",
                                 "dtb.img", "recovery.img", "system.new.dat"}));
  }

  // A refused choice changes nothing: the page keeps the package it shows,
  // with its work folder, and Encrypt secures that one; the refused file is
  // never unpacked nor named to any tool.
  void refusedPathIsNeverUnpackedNorEncrypted() {
    const QString dir = bench_.Folder("refused");
    const QString pkg = dir + "/update.zip";
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg, OtaParts(false, false), true));
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    ChooseFile("InputPemPath", pem_);
    ChooseFile("InputPk8Path", pk8_);
    QVERIFY(w_->ui.enEntireBtn->isEnabled());
    const QString firstWork = w_->Entire().State().workPath;
    // The calls made up to here are dropped, so those of the refused choice and of Encrypt can be
    // checked alone.
    bench_.Reset();
    const QString refused = dir + QString::fromUtf8("/\xe6\x9b\xb4\xe6\x96\xb0.zip");
    // A byte-for-byte copy of the good package, under a name that the page refuses.
    QVERIFY(QFile::copy(pkg, refused));
    ChooseImage(refused, kOtaFilter);
    // The refused choice is named by this box, and nothing else happens.
    QCOMPARE(BoxTexts(),
             QStringList{"Input unencrypted package / Do not use non-english file path!"});
    // The page still shows the earlier package, keeps its work folder, and leaves Encrypt enabled.
    QCOMPARE(w_->Entire().State().imagePath, pkg);
    QCOMPARE(w_->ui.inEntireImagePath->text(), pkg);
    QCOMPARE(w_->Entire().State().workPath, firstWork);
    QVERIFY(QFileInfo(firstWork).isDir());
    QVERIFY(w_->ui.enEntireBtn->isEnabled());
    seams_.boxes.clear();
    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Signing OTA / Success!"});
    QVERIFY(!bench_.Calls().isEmpty());
    // No argument of any call, the unpack or the encryption, names the refused file.
    for (const Call& c : bench_.Calls())
      for (const QString& a : c.args) QVERIFY2(!a.contains(refused), qPrintable(a));
  }

  // Only a regular file is an image: a FIFO typed in the package dialog
  // would block the packer, and keystamp under its dialog, for ever. The
  // choice is refused with a box naming it, and nothing runs.
  void nonRegularImageIsRefused_data() {
    QTest::addColumn<QString>("kind");
    QTest::newRow("FIFO") << "fifo";
    QTest::newRow("folder") << "folder";
    QTest::newRow("missing") << "missing";
  }
  void nonRegularImageIsRefused() {
    QFETCH(QString, kind);
    const QString dir = bench_.Folder("not-regular-" + kind);
    const QString image = dir + "/typed.img";
    // mkfifo with mode 0600 makes a named pipe; opening it to read it would block.
    if (kind == "fifo") QVERIFY(::mkfifo(QFile::encodeName(image).constData(), 0600) == 0);
    // A folder made under the image's name is refused the same way.
    if (kind == "folder") QVERIFY(QDir().mkpath(image));
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(image, kImageFilter);
    QCOMPARE(BoxTexts(),
             QStringList{"Input unencrypted package / Not an existing regular file: " + image});
    QVERIFY(w_->Entire().State().imagePath.isEmpty());
    QVERIFY(w_->ui.inEntireImagePath->text().isEmpty());
    QVERIFY(w_->Entire().State().workPath.isEmpty());
    QVERIFY(!w_->ui.enEntireBtn->isEnabled());
    QVERIFY(bench_.Calls().isEmpty());
    // System is included so the FIFO is listed; "missing" leaves the folder empty, and the other
    // kinds leave only what the test made.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::System),
             kind == "missing" ? QStringList() : QStringList{"typed.img"});
  }

  // Each row: how the run is broken, the box it ends with, whether an
  // output package may be left beside the input.
  void otaFailures_data() {
    // bExitLine says whether the log gets an "ExitCode: 0x7" line; bBootloader adds
    // bootloader.img, so the later steps are reached with one present.
    QTest::addColumn<QByteArray>("fail");
    QTest::addColumn<QByteArray>("noOutput");
    QTest::addColumn<QString>("box");
    QTest::addColumn<bool>("bExitLine");
    QTest::addColumn<bool>("bBootloader");
    QTest::newRow("kernel engine fails") << QByteArray("imgsig") << QByteArray()
                                         << "Encrypt kernel / Encrypt failed!" << true << false;
    // QByteArray("") is empty but not null, so KS_NO_OUTPUT is set to an empty value: the kernel
    // engine exits normally without writing its output, and no exit line is logged.
    QTest::newRow("kernel output missing")
        << QByteArray() << QByteArray("") << "Encrypt kernel / Encrypt failed!" << false << false;
    QTest::newRow("device tree engine fails")
        << QByteArray("binsig") << QByteArray() << "Encrypt DTB / Encrypt failed!" << true << false;
    // The last two rows fail after the kernel and device tree have been secured, in the AVB and
    // signing steps.
    QTest::newRow("AVB re-signing fails")
        << QByteArray("after_sign") << QByteArray() << "build avb sign / Failed!" << true << true;
    QTest::newRow("signing fails") << QByteArray("java") << QByteArray()
                                   << "Sign Android OTA package zip / Sign failed!" << true << true;
  }
  void otaFailures() {
    QFETCH(QByteArray, fail);
    QFETCH(QByteArray, noOutput);
    QFETCH(QString, box);
    QFETCH(bool, bExitLine);
    QFETCH(bool, bBootloader);
    const QString dir = bench_.Folder(QStringLiteral("fail-%1").arg(QTest::currentDataTag()));
    const QString pkg = dir + "/update.zip";
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg, OtaParts(bBootloader, true), true));
    const QByteArray pkgSha = Sha(pkg);
    // An earlier pattern beside the input, which no failing run may replace.
    QVERIFY(qtsupport::WriteAll(dir + "/SECURE_BOOT_SET", "pattern of an earlier key"));
    qputenv("KS_AVB_PROBE", "0");
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    ChooseFile("InputPemPath", pem_);
    ChooseFile("InputPk8Path", pk8_);
    ChooseFile("HandleAvbKeyPath", avbKey_);
    const QString work = w_->Entire().State().workPath;
    // An earlier run of the same stamp signed this package already.
    QVERIFY(qtsupport::WriteAll(w_->Entire().State().outSignedZipPath,
                                "signed package of an earlier run"));
    const auto before = FolderState(dir, work);
    if (!fail.isEmpty()) qputenv("KS_FAIL", fail);
    if (!noOutput.isNull()) qputenv("KS_NO_OUTPUT", noOutput);

    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{box});
    QCOMPARE(Sha(pkg), pkgSha);
    QVERIFY(QFileInfo(work).isDir());
    // The unsigned package is not put beside the input either.
    QVERIFY(!QFile::exists(w_->Entire().State().outZipPath));
    QCOMPARE(FolderState(dir, work), before);
    // The exit line is logged only where a tool exited non-zero, not where it only left its output
    // out.
    QCOMPARE(HasLine("ExitCode: 0x7"), bExitLine);
  }

  // Unticked after the unpack, the DTB check box keeps the device tree as it
  // is; ticked on a package without one, the DTB steps do nothing.
  void dtbCheckBoxDecides() {
    const QString dir = bench_.Folder("dtb-box");
    const QString pkg = dir + "/update.zip";
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg, OtaParts(false, false), true));
    w_->ui.checkBox_DisEnableSign->setChecked(true);
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    // A package with dtb.img starts with the box ticked.
    QVERIFY(w_->Entire().State().bEncryptDtb);
    // click() toggles the box and goes through its handler, which updates the page state;
    // setChecked is used above only for the signing box.
    w_->ui.checkBox_Dtb->click();
    QVERIFY(!w_->Entire().State().bEncryptDtb);
    const QString zip = w_->Entire().State().outZipPath;
    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Signing OTA / Success!"});
    QVERIFY(!FindCall(bench_.Calls(), "qvl_encrypt_sn4e.exe", "--binsig"));
    // "Rename DTB" is not logged either: the device tree step does nothing.
    QVERIFY(!HasLine("Rename DTB"));
    const QString check = bench_.Folder("check-dtb-box");
    QVERIFY(fixture::Run("7z", {"x", "-y", "-o" + check, zip}));
    QCOMPARE(Read(check + "/dtb.img"), QByteArray("ota device tree"));

    Parts noDtb = OtaParts(false, false);
    // Removes dtb.img, entry 2 in OtaParts' order.
    noDtb.removeAt(2);
    const QString pkg2 = dir + "/nodtb.zip";
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg2, noDtb, true));
    // The calls and boxes of the first package are dropped before the second is chosen.
    bench_.Reset();
    seams_.boxes.clear();
    ChooseImage(pkg2, kOtaFilter);
    // Without dtb.img the box starts unticked, and the unpack logs that nothing needs encrypting.
    QVERIFY(!w_->Entire().State().bEncryptDtb);
    QVERIFY(HasLine("dt.img not exsit,not need encrypt!"));
    w_->ui.checkBox_Dtb->click();
    QVERIFY(w_->Entire().State().bEncryptDtb);
    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Signing OTA / Success!"});
    // Ticked on a package without a device tree, the step logs "Rename DTB" but still runs no
    // --binsig.
    QVERIFY(HasLine("Rename DTB"));
    QVERIFY(!FindCall(bench_.Calls(), "qvl_encrypt_sn4e.exe", "--binsig"));
  }

  // vbmeta holds the digests of the images it covers: once the kernel is
  // secured it must be re-signed, whatever else the package lacks.
  void otaWithVbmetaIsResigned_data() {
    QTest::addColumn<QString>("missing");
    QTest::newRow("no recovery") << "recovery.img";
    QTest::newRow("no device tree") << "dtb.img";
  }
  void otaWithVbmetaIsResigned() {
    QFETCH(QString, missing);
    const QString dir = bench_.Folder(QStringLiteral("vbmeta-%1").arg(QTest::currentDataTag()));
    const QString pkg = dir + "/update.zip";
    // Each row drops a different image while keeping vbmeta.img.
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg, Without(OtaParts(false, true), missing),
                        true));
    qputenv("KS_AVB_PROBE", "0");
    w_->ui.checkBox_DisEnableSign->setChecked(true);
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    QVERIFY(w_->Entire().State().bAvbSign);
    ChooseFile("HandleAvbKeyPath", avbKey_);
    const QString work = w_->Entire().State().workPath;
    const QString zip = w_->Entire().State().outZipPath;
    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Signing OTA / Success!"});
    QStringList lua;
    for (const Call& c : bench_.Calls())
      if (c.tool == "lua53.exe") lua << c.args.mid(1, 2).join(' ');
    // Both script steps run, in order, even though an image is missing.
    QCOMPARE(lua, (QStringList{"before_sign ota", "after_sign ota"}));
    const QString check =
        bench_.Folder(QStringLiteral("check-vbmeta-%1").arg(QTest::currentDataTag()));
    QVERIFY(fixture::Run("7z", {"x", "-y", "-o" + check, zip}));
    QCOMPARE(Read(check + "/vbmeta.img"), QByteArray("vbmeta\n") + fixture::kAvbResignedMarker);
    QCOMPARE(Read(check + "/boot.img"), QByteArray(fixture::kKernelMarker) + "ANDROID! ota kernel");
  }

  // The page secures one partition of each kind: an A/B image would keep
  // its other slot unsecured, so it is refused whole.
  void abBurningImageIsRefused() {
    const QString dir = bench_.Folder("a-b");
    const QString image = dir + "/product.img";
    const Parts parts = {{"bootloader.PARTITION", "plain bootloader"},
                         {"boot_a.PARTITION", "ANDROID! kernel a"},
                         {"boot_b.PARTITION", "ANDROID! kernel b"},
                         {"vbmeta_a.PARTITION", "vbmeta\n"},
                         {"system_a.PARTITION", "system data"}};
    QVERIFY(MakePackage(bench_.root() + "/scratch", image, parts, false));
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(image, kImageFilter);
    // The refusal names each slotted partition in the order they were packed; system_a is not
    // named.
    const QString text =
        "A/B images are not supported: every slot must be secured (boot_a.PARTITION, "
        "boot_b.PARTITION, vbmeta_a.PARTITION)!";
    QCOMPARE(BoxTexts(), QStringList{"Unpack Quarvel Burning image / " + text});
    QVERIFY(HasLine(text));
    // No work folder is left for the stamp.
    QVERIFY(!QFileInfo::exists(dir + "/" + w_->m_strTimeStamp));
    QVERIFY(w_->ui.inEntireImagePath->text().isEmpty());
    QVERIFY(!w_->ui.enEntireBtn->isEnabled());
    // The packer ran once for the unpack, and no encryption followed.
    QCOMPARE(fixture::Tools(bench_.Calls()), QStringList{"QvlImagePack.exe"});
  }

  // A partition the page secures that is a link in the package: skipped as
  // missing, it would go out unsecured under a "Success!".
  void linkedPartitionIsAFailure_data() {
    QTest::addColumn<bool>("bOta");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("box");
    // Each row expects the box of its own unpack, named after the entry that is a link.
    const QString ota = "Unpack Android OTA package / ";
    const QString burning = "Unpack Quarvel Burning image / ";
    QTest::newRow("OTA boot.img to nowhere")
        << true << "boot.img"
        << "gone.img" << ota + "boot.img is not a regular file!";
    QTest::newRow("OTA dtb.img to a file outside")
        << true << "dtb.img"
        << "/etc/hostname" << ota + "dtb.img is not a regular file!";
    QTest::newRow("burning boot.PARTITION to nowhere")
        << false << "boot.PARTITION"
        << "gone" << burning + "boot.PARTITION is not a regular file!";
    QTest::newRow("burning vbmeta.PARTITION to a file outside")
        << false << "vbmeta.PARTITION"
        << "/etc/hostname" << burning + "vbmeta.PARTITION is not a regular file!";
  }
  void linkedPartitionIsAFailure() {
    QFETCH(bool, bOta);
    QFETCH(QString, link);
    QFETCH(QString, target);
    QFETCH(QString, box);
    const QString dir = bench_.Folder(QStringLiteral("link-%1").arg(QTest::currentDataTag()));
    const QString pkg = dir + (bOta ? "/update.zip" : "/product.img");
    // Without removes the regular entry of the same name so the link takes its place;
    // vbmeta.PARTITION is not in the default BurningParts, so that row only adds the link.
    const Parts parts = Without(bOta ? OtaParts(true, false) : BurningParts(), link);
    QVERIFY(MakePackageWithLink(bench_.root() + "/scratch", pkg, parts, link, target, bOta));
    ChooseFile("InputUserKeyPath", key_);
    // The refusal happens at the choice: the page shows no image and Encrypt stays off.
    ChooseImage(pkg, bOta ? kOtaFilter : kImageFilter);
    QCOMPARE(BoxTexts(), QStringList{box});
    QVERIFY(w_->ui.inEntireImagePath->text().isEmpty());
    QVERIFY(!w_->ui.enEntireBtn->isEnabled());
    Invoke("EntireEncrypt");
    // Pressing Encrypt repeats the same box instead of running anything.
    QCOMPARE(BoxTexts(), (QStringList{box, box}));
    QVERIFY(!fixture::Tools(bench_.Calls()).contains("qvl_encrypt_sn4e.exe"));
    // Only the package itself lies beside it: no output and no SECURE_BOOT_SET.
    QStringList beside = QDir(dir).entryList(QDir::Files | QDir::NoDotAndDotDot);
    QCOMPARE(beside, QStringList{QFileInfo(pkg).fileName()});
  }

  void garbageZipFailsTheUnpack() {
    const QString dir = bench_.Folder("garbage");
    const QString pkg = dir + "/update.zip";
    // Plain text under a ".zip" name, so 7-Zip cannot read it.
    QVERIFY(qtsupport::WriteAll(pkg, "this is no zip archive at all"));
    ChooseImage(pkg, kOtaFilter);
    QCOMPARE(BoxTexts(), QStringList{"7z.exe zip / Failed!"});
    QVERIFY(w_->ui.inEntireImagePath->text().isEmpty());
    QVERIFY(!w_->ui.enEntireBtn->isEnabled());
    // The failed unpack leaves the file as it was.
    QCOMPARE(Read(pkg), QByteArray("this is no zip archive at all"));
  }

  // A package without any image would have 7-Zip add its working folder
  // (the key folder with it) to a package that is then signed.
  void emptyUpdateIsAFailure() {
    const QString dir = bench_.Folder("empty");
    const QString pkg = dir + "/update.zip";
    // The package holds no image at all, so the extraction has nothing to take out.
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg,
                        {{"system.new.dat", "data"}, {"README.txt", "no images"}}, true));
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    ChooseFile("InputPemPath", pem_);
    ChooseFile("InputPk8Path", pk8_);
    QVERIFY(w_->ui.enEntireBtn->isEnabled());
    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Pack Android OTA package zip / Pack failed!"});
    // The listing (no image to take out) and the check of the signing pair only.
    QCOMPARE(fixture::Tools(bench_.Calls()), (QStringList{"7z.exe", "openssl.exe", "openssl.exe"}));
    QVERIFY(!QFile::exists(w_->Entire().State().outZipPath));
    QVERIFY(!QFile::exists(w_->Entire().State().outSignedZipPath));
  }

  void burningImageUnpackFailures_data() {
    QTest::addColumn<QByteArray>("fail");
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("box");
    QTest::newRow("packer fails") << QByteArray("unpack") << QString()
                                  << "Unpack Quarvel Burning image / Unpack failed!";
    QTest::newRow("no bootloader") << QByteArray() << "bootloader.PARTITION"
                                   << "Unpack Quarvel Burning image / bootloader file not exists!";
  }
  void burningImageUnpackFailures() {
    QFETCH(QByteArray, fail);
    QFETCH(QString, missing);
    QFETCH(QString, box);
    const QString dir = bench_.Folder(QStringLiteral("unpack-%1").arg(QTest::currentDataTag()));
    const QString image = dir + "/product.img";
    Parts parts = BurningParts();
    // The same removal as Without; an empty `missing` matches no part, so the "packer fails" row
    // keeps them all.
    for (int i = parts.size() - 1; i >= 0; --i)
      if (parts[i].first == missing) parts.removeAt(i);
    QVERIFY(MakePackage(bench_.root() + "/scratch", image, parts, false));
    // KS_FAIL "unpack" makes the packer's -d fail.
    if (!fail.isEmpty()) qputenv("KS_FAIL", fail);
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(image, kImageFilter);
    QCOMPARE(BoxTexts(), QStringList{box});
    // A failed unpack leaves no work folder for the stamp, and the page shows no image.
    QVERIFY(!QFileInfo::exists(dir + "/" + w_->m_strTimeStamp));
    QVERIFY(w_->ui.inEntireImagePath->text().isEmpty());
    QVERIFY(!w_->ui.enEntireBtn->isEnabled());
  }

  // "boot" is a prefix of "bootloader": without boot.PARTITION the
  // bootloader is taken for the kernel too, and the kernel check never fails.
  void kernelIsTheFirstBootPrefixedPartition() {
    const QString dir = bench_.Folder("no-kernel");
    const QString image = dir + "/product.img";
    // BurningParts(false, false) gives bootloader, boot and system; removeAt(1) drops
    // boot.PARTITION.
    Parts parts = BurningParts(false, false);
    parts.removeAt(1);
    QVERIFY(MakePackage(bench_.root() + "/scratch", image, parts, false));
    ChooseImage(image, kImageFilter);
    // The choice passes without a box, because the bootloader is taken as the kernel.
    QCOMPARE(BoxTexts(), QStringList());
    // The first partition whose name starts with "boot" is "bootloader.PARTITION".
    QCOMPARE(w_->Entire().State().kernelPath,
             w_->Entire().State().workPath + "/bootloader.PARTITION");
    QVERIFY(HasLine("recovery NOT existed, so not need encrypt it"));
    QVERIFY(HasLine("_qvl_dtb NOT existed, so not need encrypt it"));
    QVERIFY(!w_->Entire().State().bEncryptDtb);
  }

  void burningImageBootloaderFailureLeavesInputAlone() {
    const QString dir = bench_.Folder("bootsig-fails");
    const QString image = dir + "/product.img";
    // With vbmeta, but without KS_AVB_PROBE the probe reports no footer, so the image is not
    // treated as AVB.
    QVERIFY(MakePackage(bench_.root() + "/scratch", image, BurningParts(true, true, true), false));
    const QByteArray imageSha = Sha(image);
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(image, kImageFilter);
    QVERIFY(HasLine("vbmeta:"));
    QVERIFY(HasLine("Not have avb info footer, Return Code: 0x10"));
    QVERIFY(!w_->Entire().State().bAvbImage);
    // The bootloader step fails first, before any other step.
    qputenv("KS_FAIL", "bootsig");
    Invoke("EntireEncrypt");
    // The box ends in "Failed! " with a trailing blank, compared literally.
    QCOMPARE(BoxTexts(), QStringList{"Encrypt bootloader / Failed! "});
    QVERIFY(HasLine("ExitCode: 0x7"));
    QCOMPARE(Sha(image), imageSha);
    QVERIFY(!QFile::exists(w_->Entire().State().outImagePath));
    // No SECURE_BOOT_SET had been made, and the failed run makes none.
    QVERIFY(!QFile::exists(dir + "/SECURE_BOOT_SET"));
    QVERIFY(QFileInfo(w_->Entire().State().workPath).isDir());
  }

  // The Partition page's choices stay on that page: the whole-image Encrypt
  // acts on its own work folder and key.
  void partitionPageChoicesDoNotLeakIn() {
    const QString dir = bench_.Folder("cross");
    const QString pkg = dir + "/update.zip";
    QVERIFY(MakePackage(bench_.root() + "/scratch", pkg, OtaParts(false, false), true));
    w_->ui.checkBox_DisEnableSign->setChecked(true);
    ChooseFile("InputUserKeyPath", key_);
    ChooseImage(pkg, kOtaFilter);
    const QString work = w_->Entire().State().workPath;

    const QString other = bench_.Folder("cross-partition");
    const QString otherKey = other + "/other.qvl-user-key.sig";
    const QString kernel = other + "/boot.img";
    QVERIFY(qtsupport::WriteAll(otherKey, "other key"));
    QVERIFY(qtsupport::WriteAll(kernel, "ANDROID! partition kernel"));
    // The Partition page's kernel box and its own key and kernel are set after the Entire page has
    // its choices.
    w_->ui.paKernelCB->setChecked(true);
    ChooseFile("InputPartitionUserKeyPath", otherKey);
    ChooseFile("InputPartitionKernelPath", kernel);
    // The Partition page's choices are its own: the Entire page still points
    // into its work folder.
    QCOMPARE(w_->Entire().State().kernelPath, work + "/boot.img");

    Invoke("EntireEncrypt");
    QCOMPARE(BoxTexts(), QStringList{"Signing OTA / Success!"});
    const QList<Call> calls = bench_.Calls();
    // The kernel encryption uses the Entire page's key_ and its work folder's boot.img, not the
    // Partition page's.
    const Call* imgsig = FindCall(calls, "qvl_encrypt_sn4e.exe", "--imgsig");
    QVERIFY(imgsig);
    QCOMPARE(imgsig->args, (QStringList{"--imgsig", "--input", work + "/boot.img", "--qvluserkey",
                                        key_, "--output", work + "/boot.img.encrypt"}));
    // The Partition page's kernel is neither changed nor encrypted beside itself.
    QCOMPARE(Read(kernel), QByteArray("ANDROID! partition kernel"));
    QVERIFY(!QFile::exists(kernel + "." + w_->m_strTimeStamp + ".encrypt"));
  }

  void cancelOnlyRenewsTheTimeStamp() {
    // A fixed stamp, so the check below can tell that it was renewed.
    w_->m_strTimeStamp = "19990101000000";
    // An empty file is how the package dialog answers Cancel.
    ChooseImage(QString(), kImageFilter);
    // Cancel renews the stamp but leaves the page without an image or work folder and runs no
    // tool.
    QVERIFY(w_->m_strTimeStamp != "19990101000000");
    QVERIFY(w_->Entire().State().imagePath.isEmpty());
    QVERIFY(w_->Entire().State().workPath.isEmpty());
    QVERIFY(bench_.Calls().isEmpty());
  }

 private:
  // Whether any recorded call used `tool`, matched by its name as fixture::Tools lists it.
  static bool Fixture_HasTool(const QList<Call>& calls, const QString& tool) {
    return fixture::Tools(calls).contains(tool);
  }
};

// QTEST_MAIN gives the class its own main, which runs every private slot as a test, each row of a
// _data slot once.
QTEST_MAIN(EntirePageTest)
#include "entire_page_test.moc"
