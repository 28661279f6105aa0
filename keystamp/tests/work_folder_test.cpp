// The work folders of the whole-image and dm-verity pages on the real main
// window: each page makes its own, new and owner-only, beside its input;
// entries planted at the names of the coming seconds are never taken, the
// umask gives nobody else a way in, and two pages in one folder never use or
// remove each other's folder. And what the verity page hands its tools: a
// package in a folder whose name holds a wildcard is updated at its root,
// and the clear key and the signer's files stay inside the work folder.
#include "work_folder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QDirIterator>

#include "key_names.h"
#include "verity_test_base.h"
#include "workflow_fixture.h"

using namespace vtest;

namespace {

const QString kEntireImageFilter = QStringLiteral("Quarvel burnning image (*.img)");
const QString kEntireOtaFilter = QStringLiteral("Quarvel OTA package (*.zip)");

// Writes `parts` (name, content) into `scratch` and packs them: a tar for
// the packer stand-in, or a zip.
bool Pack(const QString& scratch, const QString& out,
          const QList<QPair<QString, QByteArray>>& parts, bool bZip) {
  QStringList names;
  for (const auto& p : parts) {
    if (!vfix::WriteAll(scratch + "/" + p.first, p.second)) return false;
    names << p.first;
  }
  return bZip ? fixture::Run("7z", QStringList{"a", "-tzip", out} + names, scratch)
              : fixture::Run("tar", QStringList{"-cf", out} + names, scratch);
}

// Mode bits and identity of an entry, not following a link.
struct Entry {
  bool bExists = false, bDir = false, bLink = false;
  mode_t mode = 0;
  uid_t uid = 0;
  dev_t dev = 0;
  ino_t ino = 0;
  bool operator==(const Entry& o) const {
    return bExists == o.bExists && bDir == o.bDir && bLink == o.bLink && dev == o.dev &&
           ino == o.ino;
  }
};
Entry Stat(const QString& path) {
  Entry e;
  struct stat st;
  if (::lstat(QFile::encodeName(path).constData(), &st) != 0) return e;
  e.bExists = true;
  e.bDir = S_ISDIR(st.st_mode);
  e.bLink = S_ISLNK(st.st_mode);
  e.mode = st.st_mode & 07777;
  e.uid = st.st_uid;
  e.dev = st.st_dev;
  e.ino = st.st_ino;
  return e;
}

// The names of a folder's entries, recursively, with their contents.
QMap<QString, QByteArray> Tree(const QString& dir) {
  QMap<QString, QByteArray> out;
  QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                  QDirIterator::Subdirectories);
  while (it.hasNext()) {
    const QString p = it.next();
    out[QDir(dir).relativeFilePath(p)] = it.fileInfo().isFile() ? vfix::ReadAll(p) : "<entry>";
  }
  return out;
}

// A work folder as a page must have it: a folder of this user's, no link,
// nobody else's rights, and never one of the names planted beforehand.
void CheckOwnFolder(const QString& work, const QStringList& planted) {
  QVERIFY(!work.isEmpty());
  const Entry e = Stat(work);
  QVERIFY2(e.bDir && !e.bLink, qPrintable(work));
  QCOMPARE(e.uid, ::geteuid());
  QCOMPARE(int(e.mode), 0700);
  QVERIFY2(!planted.contains(work), qPrintable(work));
}

}  // namespace

class WorkFolderTest : public VerityTestBase {
  Q_OBJECT

  fixture::Bench bench_{false};
  QString userKey_;

  // A window with the stand-ins for the whole-image page and the bin
  // folder's tools for the verity pages (the packer and 7-Zip are then the
  // bin folder's for both); a burning image of the whole-image page is one
  // of the packer stand-in.
  void Point(Keystamp_RDN& w, bool bEntireImage = false) {
    bench_.Point(w);
    PointToolsAtBin(w);
    if (bEntireImage) w.m_tools.imagePack = bench_.packer();
  }

  static void ChooseEntire(Keystamp_RDN& w, seams::ScriptedSeams& s, const QString& file,
                           const QString& filter) {
    s.packageAnswers = {wf::PackageChoice{file, filter}};
    QVERIFY(QMetaObject::invokeMethod(&w, "InputImagePath"));
  }
  void ChooseEntireKey(Keystamp_RDN& w) {
    seams_.fileAnswers = QStringList{userKey_};
    QVERIFY(QMetaObject::invokeMethod(&w, "InputUserKeyPath"));
  }
  // A burning image of the packer stand-in, alone in a new folder.
  QString EntireImage() {
    const QString dir = NewFolder();
    const QString image = dir + "/product.img";
    return Pack(NewFolder(), image,
                {{"bootloader.PARTITION", "plain bootloader"},
                 {"boot.PARTITION", "ANDROID! the image's kernel"},
                 {"system.PARTITION", "system data"}},
                false)
               ? image
               : QString();
  }
  QString EntireOta(const QString& dir, const QString& name, const QByteArray& kernel) {
    const QString pkg = dir + "/" + name;
    return Pack(NewFolder(), pkg,
                {{"boot.img", kernel},
                 {"recovery.img", "ANDROID! recovery"},
                 {"dtb.img", "device tree"}},
                true)
               ? pkg
               : QString();
  }

 private slots:
  void initTestCase() {
    SetUpCase();
    userKey_ = NewFolder() + "/user.qvl-user-key.sig";
    QVERIFY(vfix::WriteAll(userKey_, "key"));
  }
  void init() {
    SetUpRow();
    bench_.Reset();
  }

  // Folders and links put at the names of the coming seconds are left as
  // they are: the page makes a folder of its own under a free name.
  void plantedNamesAreNeverTaken_data() {
    QTest::addColumn<QString>("page");  // "entire", "verity44", "verity51"
    QTest::addColumn<bool>("bLink");    // a link to a folder elsewhere, else a folder
    QTest::newRow("whole image, folder") << "entire" << false;
    QTest::newRow("whole image, link") << "entire" << true;
    QTest::newRow("4.4, folder") << "verity44" << false;
    QTest::newRow("5.1, link") << "verity51" << true;
  }
  void plantedNamesAreNeverTaken() {
    QFETCH(QString, page);
    QFETCH(bool, bLink);
    seams::ScopedSeams scope(&seams_);
    QString input;
    if (page == "entire") {
      input = EntireImage();
    } else {
      QVERIFY(Shared());
      input = CopyPackage(Shared()->image);
    }
    QVERIFY(!input.isEmpty());
    const QString dir = QFileInfo(input).absolutePath();
    // A folder holding a partition file of someone else's, or a link to an
    // empty folder elsewhere, at each name of the next ten seconds.
    const QString target = NewFolder();
    QStringList planted;
    QString stamp = wf::TimeStampNow();
    for (int i = 0; i < 10; ++i, stamp = keys::StampAfter(stamp)) {
      const QString path = dir + "/" + stamp;
      if (bLink)
        QVERIFY(QFile::link(target, path));
      else
        QVERIFY(vfix::WriteAll(path + "/boot-a.PARTITION", "ANDROID! planted kernel"));
      planted << path;
    }
    QMap<QString, QMap<QString, QByteArray>> before;
    for (const QString& p : planted) before[p] = Tree(p);

    Keystamp_RDN w;
    Point(w, page == "entire");
    QString work;
    if (page == "entire") {
      ChooseEntireKey(w);
      ChooseEntire(w, seams_, input, kEntireImageFilter);
      work = w.Entire().State().workPath;
    } else {
      const bool b51 = page == "verity51";
      verity::VerityPage& p = b51 ? w.Verity51() : w.Verity44();
      ChooseInputs(w, p, b51, keys_.verityPem, input, false);
      work = p.State().workPath;
    }
    QVERIFY2(seams_.boxes.isEmpty(), qPrintable(LastBox(seams_)));
    QVERIFY(planted.contains(dir + "/" + w.m_strTimeStamp));  // the choice met a planted name
    CheckOwnFolder(work, planted);
    if (QTest::currentTestFailed()) return;
    QVERIFY(QFileInfo(work).absolutePath() == dir);

    if (page == "entire") {
      QVERIFY(QMetaObject::invokeMethod(&w, "EntireEncrypt"));
      QCOMPARE(LastBox(seams_), QStringLiteral("Encrpting image / Success!"));
      // The secured image holds the image's own kernel.
      const QString check = NewFolder();
      QVERIFY(fixture::Run("tar", {"-xf", w.Entire().State().outImagePath, "-C", check}));
      QCOMPARE(vfix::ReadAll(check + "/boot.PARTITION"),
               QByteArray(fixture::kKernelMarker) + "ANDROID! the image's kernel");
      QVERIFY(!QFileInfo::exists(check + "/boot-a.PARTITION"));
    }
    for (const QString& p : planted) {
      QCOMPARE(QFileInfo(p).isSymLink(), bLink);
      QCOMPARE(Tree(p), before[p]);
    }
    QCOMPARE(Tree(target), (QMap<QString, QByteArray>()));
  }

  // Under umask 000 each page's work folder is still the owner's alone.
  void workFoldersAreOwnerOnlyUnderUmask000_data() {
    QTest::addColumn<QString>("page");
    QTest::newRow("whole image") << "entire";
    QTest::newRow("4.4") << "verity44";
  }
  void workFoldersAreOwnerOnlyUnderUmask000() {
    QFETCH(QString, page);
    seams::ScopedSeams scope(&seams_);
    QVERIFY(Shared());
    const QString input = page == "entire" ? EntireImage() : CopyPackage(Shared()->image);
    Keystamp_RDN w;
    Point(w, page == "entire");
    const mode_t old = ::umask(0);
    QString work;
    if (page == "entire") {
      ChooseEntire(w, seams_, input, kEntireImageFilter);
      work = w.Entire().State().workPath;
    } else {
      verity::VerityPage& p = w.Verity44();
      ChooseInputs(w, p, false, keys_.verityPem, input, false);
      work = p.State().workPath;
    }
    ::umask(old);
    QVERIFY2(seams_.boxes.isEmpty(), qPrintable(LastBox(seams_)));
    CheckOwnFolder(work, {});
  }

  // Each page chooses its input again (which forgets its folder) while the
  // other page has a live folder in the same directory, named by the newer
  // shared stamp; Encrypt then unpacks into a new folder of the page's own,
  // leaves the other page's folder as it is, and writes the output its field
  // shows.
  void twoPagesNeverShareAFolder() {
    seams::ScopedSeams scope(&seams_);
    QVERIFY(Shared());
    const QString image = CopyPackage(Shared()->image);
    const QString dir = QFileInfo(image).absolutePath();
    const QString zip = EntireOta(dir, "update.zip", "ANDROID! the package's kernel");
    const QString zip2 = EntireOta(dir, "other.zip", "ANDROID! the other package's kernel");
    QVERIFY(!zip.isEmpty() && !zip2.isEmpty());
    Keystamp_RDN w;
    Point(w);
    w.ui.checkBox_DisEnableSign->setChecked(true);
    verity::VerityPage& verity = w.Verity44();
    ChooseEntireKey(w);

    // The whole-image page forgets its folder; the verity page makes one.
    ChooseEntire(w, seams_, zip, kEntireOtaFilter);
    ChooseEntire(w, seams_, zip, kEntireOtaFilter);
    QVERIFY(w.Entire().State().workPath.isEmpty());
    const QString entireShown = w.Entire().State().outZipPath;
    ChooseInputs(w, verity, false, keys_.verityPem, image, false);
    const QString verityWork = verity.State().workPath;
    const Entry verityFolder = Stat(verityWork);
    const auto verityTree = Tree(verityWork);
    QVERIFY(verityFolder.bDir);

    QVERIFY(QMetaObject::invokeMethod(&w, "EntireEncrypt"));
    QCOMPARE(LastBox(seams_), QStringLiteral("Signing OTA / Success!"));
    QCOMPARE(w.Entire().State().outZipPath, entireShown);
    QVERIFY(QFile::exists(entireShown));
    QVERIFY(Stat(verityWork) == verityFolder);
    QCOMPARE(Tree(verityWork), verityTree);

    // Now the verity page forgets its folder and the whole-image page makes
    // one for another package.
    ChooseInputs(w, verity, false, keys_.verityPem, image, false);
    QVERIFY(verity.State().workPath.isEmpty());
    const QString verityShown = w.ui.outVerityPackage->text();
    ChooseEntire(w, seams_, zip2, kEntireOtaFilter);
    const QString entireWork = w.Entire().State().workPath;
    const Entry entireFolder = Stat(entireWork);
    const auto entireTree = Tree(entireWork);
    QVERIFY(entireFolder.bDir);
    const int boxes = seams_.boxes.size();

    verity.Ui().encryptBtn->click();
    QVERIFY2(LastBox(seams_) == "Dm-verity / Success!", qPrintable(LastBox(seams_) + LogText(w)));
    QCOMPARE(seams_.boxes.size(), boxes + 1);
    QCOMPARE(verity.State().outPath, verityShown);
    QVERIFY(QFile::exists(verityShown));
    QVERIFY(Stat(entireWork) == entireFolder);
    QCOMPARE(Tree(entireWork), entireTree);
  }

  // A 5.1/6.0 OTA package in a folder "rel?1" (beside a folder "relX1" that
  // the wildcard would match): the package root gets the rebuilt boot image,
  // system data and block list, and loses its system folder.
  void verityPackageInAWildcardFolder() {
    seams::ScopedSeams scope(&seams_);
    const vfix::Firmware* fw = Shared();
    QVERIFY(fw);
    const QString parent = NewFolder();
    const QString dir = parent + "/rel?1";
    QVERIFY(QDir().mkpath(dir) && QDir().mkpath(parent + "/relX1"));
    QVERIFY(vfix::WriteAll(parent + "/relX1/boot.img", "a decoy"));
    const QString package = dir + "/update.zip";
    QVERIFY(QFile::copy(fw->ota51, package));
    Keystamp_RDN w;
    PointToolsAtBin(w);
    verity::VerityPage& page = w.Verity51();
    ChooseInputs(w, page, true, keys_.verityPem, package, true);
    QVERIFY2(seams_.boxes.isEmpty(), qPrintable(LastBox(seams_)));
    page.Ui().encryptBtn->click();
    QVERIFY2(LastBox(seams_) == "Dm-verity / Success!", qPrintable(LastBox(seams_) + LogText(w)));
    CheckOtaPackage(*fw, package, page.State().signedZipPath,
                    {"boot.img", "system.new.dat", "system.transfer.list"});
    // The clear PKCS#8 key, the unsigned package and signapk's output were
    // all made in the page's owner-only work folder, nothing beside the key
    // or the package.
    const QString work = page.State().workPath;
    QString pk8, signerIn, signerOut;
    for (const fixture::Call& c : bench_.Calls()) {
      if (c.tool == "openssl.exe" && c.args.value(0) == "pkcs8")
        pk8 = c.args.value(c.args.indexOf("-out") + 1);
      if (c.tool == "signapk.jar") {
        signerIn = c.args.value(c.args.size() - 2);
        signerOut = c.args.last();
      }
    }
    for (const QString& made : {pk8, signerIn, signerOut})
      QVERIFY2(!made.isEmpty() && QFileInfo(made).absolutePath() == work, qPrintable(made));
    QVERIFY(!QFileInfo::exists(keys_.verityPem + ".pk8"));
    QCOMPARE(Entries(dir),
             QStringList({QFileInfo(page.State().signedZipPath).fileName(), "update.zip"}));
  }
};

VERITY_TEST_MAIN(WorkFolderTest)
#include "verity_page.h"
#include "work_folder_test.moc"
