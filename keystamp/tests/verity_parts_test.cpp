// The plain parts of the dm-verity pipeline: the ramdisk check that runs
// before cpio, and the verity blob writer.
#include <QtTest>

#include "ramdisk_check.h"
#include "verity_blob.h"
#include "verity_fixture.h"

// Qt Test runs each private slot as a test; a slot ending in _data fills the rows that its
// same-named test then reads with QFETCH.
class VerityPartsTest : public QObject {
  Q_OBJECT

 private slots:
  // A ramdisk whose names leave the rootfs folder is refused before cpio.
  void craftedRamdiskIsRefused_data() {
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("reason");
    QTest::newRow("parent step") << QStringList{"../evil=file:x"} << "'..'";
    QTest::newRow("deep parent step") << QStringList{"sbin/../../evil=file:x"} << "'..'";
    QTest::newRow("absolute name") << QStringList{"/tmp/evil=file:x"} << "absolute";
    // The tree made in the test holds vendor as a symbolic link to /tmp, so an entry under vendor
    // would be written outside the tree.
    QTest::newRow("below a link") << QStringList{"vendor/evil=file:x"} << "below the symbolic link";
    // The link entry comes after the entry beneath it, so the check must also weigh links that
    // appear later in the archive.
    QTest::newRow("below a later link")
        << QStringList{"lnk/evil=file:x", "lnk=link:/tmp"} << "below the symbolic link";
  }
  void craftedRamdiskIsRefused() {
    QFETCH(QStringList, entries);
    QFETCH(QString, reason);
    QTemporaryDir tmp;
    const QString dir = tmp.path();
    QDir().mkpath(dir + "/tree/sbin");
    QFile::link("/tmp", dir + "/tree/vendor");
    // The fixture builds the archive from the tree plus the row's extra entries; status 0 only
    // means the archive was built.
    QCOMPARE(vfix::Check(QStringList{"mkcpio", dir + "/crafted", dir + "/tree"} + entries).status, 0);
    std::string why;
    // A refusal returns false and puts its reason into why; the path is handed over in the file
    // system's encoding.
    QVERIFY(!verity::CheckRamdiskArchive(QFile::encodeName(dir + "/crafted").toStdString(), &why));
    QVERIFY2(QString::fromStdString(why).contains(reason), why.c_str());
    // The same tree without the extra entries must pass, so the refusal above comes from those
    // entries alone.
    QCOMPARE(vfix::Check({"mkcpio", dir + "/plain", dir + "/tree"}).status, 0);
    QVERIFY(verity::CheckRamdiskArchive(QFile::encodeName(dir + "/plain").toStdString(), &why));
    // Truncated or foreign archives are refused too.
    const QByteArray plain = vfix::ReadAll(dir + "/plain");
    // Dropping the last 20 bytes cuts the archive short.
    QVERIFY(!verity::CheckRamdiskBytes(plain.left(plain.size() - 20).toStdString(), "t", &why));
    // A header of the old portable cpio format, with every field zero, must also be refused.
    QVERIFY(!verity::CheckRamdiskBytes(std::string("070707") + std::string(200, '0'), "o", &why));
  }

  // The blob: merged table, then hash tree, nothing else.
  void blobIsTableThenHashTree_data() {
    QTest::addColumn<int>("tableSize");
    QTest::addColumn<int>("treeSize");
    // The expected blob is 4096 + 1048576 = 1052672 bytes.
    QTest::newRow("4096-byte table, 1 MiB tree") << 4096 << (1 << 20);
    QTest::newRow("empty hash tree") << 4096 << 0;
    // Neither size is a multiple of 4096, so any padding between or after the parts would change
    // the size compared below.
    QTest::newRow("odd sizes") << 17 << 4099;
  }
  void blobIsTableThenHashTree() {
    QFETCH(int, tableSize);
    QFETCH(int, treeSize);
    QTemporaryDir tmp;
    const QString table = tmp.filePath("table.merge.bin"), tree = tmp.filePath("verity.img");
    const QString blob = tmp.filePath("append.bin");
    // Different pattern seeds make the table's bytes differ from the tree's, so a swapped order
    // fails the comparison.
    QVERIFY(vfix::WriteAll(table, vfix::Pattern(tableSize, 1)));
    QVERIFY(vfix::WriteAll(tree, vfix::Pattern(treeSize, 2)));
    // A blob already in place must be written over by the run.
    QVERIFY(vfix::WriteAll(blob, "old blob, longer than nothing"));
    QVERIFY(verity::WriteVerityBlob(blob, table, tree) == verity::BlobResult::kOk);
    const QByteArray out = vfix::ReadAll(blob);
    QCOMPARE(out.size(), tableSize + treeSize);
    QCOMPARE(out, vfix::ReadAll(table) + vfix::ReadAll(tree));
  }

  // Every failure is told apart and leaves no partial blob.
  void blobFailuresLeaveNoBlob() {
    QTemporaryDir tmp;
    const QString table = tmp.filePath("table.merge.bin"), tree = tmp.filePath("verity.img");
    const QString blob = tmp.filePath("append.bin");
    QVERIFY(vfix::WriteAll(table, vfix::Pattern(100, 1)));
    QVERIFY(vfix::WriteAll(tree, vfix::Pattern(100, 2)));
    QVERIFY(verity::WriteVerityBlob(blob, tmp.filePath("none"), tree) ==
            verity::BlobResult::kOpenTable);
    QVERIFY(!QFileInfo::exists(blob));
    QVERIFY(verity::WriteVerityBlob(blob, table, tmp.filePath("none")) ==
            verity::BlobResult::kOpenHash);
    QVERIFY(!QFileInfo::exists(blob));
    // A blob in a folder that does not exist cannot be opened, so no existence check follows.
    QVERIFY(verity::WriteVerityBlob(tmp.filePath("no/such/folder/blob"), table, tree) ==
            verity::BlobResult::kOpenBlob);
    // A folder in place of the hash tree opens but cannot be read.
    QDir().mkpath(tmp.filePath("tree.d"));
    // Only some failure is required here, not a particular result.
    QVERIFY(verity::WriteVerityBlob(blob, table, tmp.filePath("tree.d")) !=
            verity::BlobResult::kOk);
    QVERIFY(!QFileInfo::exists(blob));
  }
};

// The class is declared in this file with Q_OBJECT, so the included moc output supplies its
// meta-object code.
QTEST_MAIN(VerityPartsTest)
#include "verity_parts_test.moc"
