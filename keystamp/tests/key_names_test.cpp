// The folders of the key pages: every folder they make is owner-only from the
// start, folders that exist keep their modes, and a stamped folder or file
// never takes the name of an existing one.
#include "key_names.h"

#include <sys/stat.h>

#include <QtTest>

#include "key_pages_fixture.h"

class KeyNamesTest : public QObject {
  Q_OBJECT

 private slots:
  void newParentsAreOwnerOnlyExistingKeepTheirMode() {
    QTemporaryDir dir;
    const QString open = dir.path() + "/open";
    QVERIFY(QDir().mkdir(open));
    ::chmod(QFile::encodeName(open).constData(), 0755);
    QVERIFY(keys::MakeOwnerOnlyPath(open + "/a/b/./c"));
    QCOMPARE(keytest::Mode(open), 0755);
    for (const char* sub : {"/a", "/a/b", "/a/b/c"}) QCOMPARE(keytest::Mode(open + sub), 0700);
    QVERIFY(keys::MakeOwnerOnlyPath(open + "/a/b/c"));  // exists: fine

    keytest::WriteFileBytes(dir.path() + "/file", "x");
    QVERIFY(!keys::MakeOwnerOnlyPath(dir.path() + "/file"));
    QVERIFY(!keys::MakeOwnerOnlyPath(dir.path() + "/file/sub"));
    QVERIFY(!keys::MakeOwnerOnlyPath(QString()));
  }

  void stampedNamesMoveOnWhileTaken() {
    QTemporaryDir dir;
    QString stamp = keys::CurrentTimeStamp();
    const QString first = stamp;
    const QString a = keys::MakeStampedKeyFolder(dir.path() + "/key", "_X", &stamp);
    QCOMPARE(a, dir.path() + "/key/" + first + "_X");
    const QString b = keys::MakeStampedKeyFolder(dir.path() + "/key", "_X", &stamp);
    QVERIFY(b != a);
    QVERIFY(stamp > first);
    QCOMPARE(keytest::Mode(b), 0700);

    QString fileStamp = first;
    keytest::WriteFileBytes(dir.path() + "/" + first + ".sig", "earlier");
    const QString file = keys::FreshStampedFile(dir.path(), ".sig", &fileStamp);
    QVERIFY(fileStamp > first);
    QCOMPARE(file, dir.path() + "/" + fileStamp + ".sig");
    QVERIFY(!QFileInfo::exists(file));
  }

  // The next second on the calendar, across minutes, days and years, and
  // through an hour that local time repeats.
  void stampAfter_data() {
    QTest::addColumn<QString>("stamp");
    QTest::addColumn<QString>("next");
    QTest::newRow("second") << "20261025013000" << "20261025013001";
    QTest::newRow("hour") << "20261025025959" << "20261025030000";
    QTest::newRow("year") << "20261231235959" << "20270101000000";
    QTest::newRow("leap day") << "20280228235959" << "20280229000000";
  }
  void stampAfter() {
    QFETCH(QString, stamp);
    QFETCH(QString, next);
    QCOMPARE(keys::StampAfter(stamp), next);
  }

  // Taken names are stepped over without waiting for the clock, which here
  // stands an hour behind the names already there.
  void freeStampNeverWaitsForTheClock() {
    testsupport::ScopedOverride<qint64> back(keys::g_nClockShiftSecs, -3600);
    const QString before = keys::CurrentTimeStamp();
    const QString now = keys::FreeTimeStamp([](const QString&) { return false; });
    QVERIFY(now >= before && now <= keys::CurrentTimeStamp());
    const QStringList taken = {now, keys::StampAfter(now), keys::StampAfter(keys::StampAfter(now))};
    const QString free =
        keys::FreeTimeStamp([&](const QString& s) { return taken.contains(s); }, now);
    QCOMPARE(free, keys::StampAfter(taken.last()));
  }
};

QTEST_MAIN(KeyNamesTest)
#include "key_names_test.moc"
