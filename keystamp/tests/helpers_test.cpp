// The shared helpers: plain-ASCII paths, the search for unpacked partitions,
// the removal of work folders (links never followed), the platform layer's
// search path, program lookup, JDK home and memory, and the step texts.
#include <sys/stat.h>
#include <unistd.h>

#include <QtTest>

#include "path_helpers.h"
#include "platform.h"
#include "quick_waiting.h"
#include "scoped_override.h"
#include "step_texts.h"
#include "stub_tools.h"

namespace {

void Touch(const QString& path, const QByteArray& data = "x") {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  if (f.open(QIODevice::WriteOnly)) f.write(data);
}

}  // namespace

class HelpersTest : public QObject {
  Q_OBJECT

  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;

 private slots:
  void isEnglishPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<bool>("expected");
    QTest::newRow("plain") << "/home/rel/images/update.img" << true;
    QTest::newRow("empty") << "" << true;
    QTest::newRow("blanks") << "/home/rel/my images/a b.img" << true;
    QTest::newRow("punctuation and DEL") << QString("/a/~!@#$%^&()_+{}'\x7f") << true;
    QTest::newRow("e acute (Latin-1)") << QString::fromUtf8("/home/rel/caf\xc3\xa9.img") << false;
    QTest::newRow("first code above ASCII")
        << QString(QChar(0x80)) + QStringLiteral("x") << false;
    QTest::newRow("no-break space") << QString(QChar(0xa0)) << false;
    QTest::newRow("chinese folder") << QString::fromUtf8("/home/\xe5\x9b\xbe\xe5\x83\x8f/a.img")
                                    << false;
    QTest::newRow("emoji (surrogates)") << QString::fromUtf8("/a/\xf0\x9f\x94\x91") << false;
    QTest::newRow("NUL ends the walk")
        << QStringLiteral("/a") + QChar(0) + QString::fromUtf8("\xc3\xa9") << true;
  }
  void isEnglishPath() {
    QFETCH(QString, path);
    QFETCH(bool, expected);
    QCOMPARE(ks::IsEnglishPath(path), expected);
  }

  void findPartitionFile_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QString>("prefix");
    QTest::addColumn<QString>("expected");
    QTest::newRow("case-insensitive name order")
        << QStringList{"SYSTEM_B.partition", "system.PARTITION"} << "system" << "system.PARTITION";
    QTest::newRow("prefix matches a longer base name")
        << QStringList{"bootloader.PARTITION"} << "boot" << "bootloader.PARTITION";
    QTest::newRow("boot before bootloader")
        << QStringList{"bootloader.PARTITION", "boot.PARTITION"} << "boot" << "boot.PARTITION";
    QTest::newRow("prefix in any case") << QStringList{"Recovery.Partition"} << "RECOVERY"
                                        << "Recovery.Partition";
    QTest::newRow("suffix is after the last dot")
        << QStringList{"boot.PARTITION.bak", "boot.img"} << "boot" << "";
    QTest::newRow("base name is before the first dot")
        << QStringList{"x.boot.PARTITION", "_qvl_dtb.PARTITION"} << "_qvl_dtb"
        << "_qvl_dtb.PARTITION";
    QTest::newRow("hidden files are not looked at") << QStringList{".boot.PARTITION"} << ""
                                                    << "";
    QTest::newRow("folders are not looked at") << QStringList{"boot.PARTITION/inner"} << "boot"
                                               << "";
    QTest::newRow("nothing") << QStringList{} << "boot" << "";
  }
  void findPartitionFile() {
    QFETCH(QStringList, files);
    QFETCH(QString, prefix);
    QFETCH(QString, expected);
    QTemporaryDir dir;
    for (const QString& f : files) Touch(dir.filePath(f));
    QCOMPARE(ks::FindPartitionFile(dir.path(), prefix),
             expected.isEmpty() ? QString() : QDir(dir.path()).absoluteFilePath(expected));
  }

  void findPartitionFileSkipsLinksAndMissingFolders() {
    QTemporaryDir dir;
    Touch(dir.filePath("outside/boot.PARTITION"));
    QDir().mkpath(dir.filePath("unpacked"));
    QVERIFY(QFile::link(dir.filePath("outside/boot.PARTITION"),
                        dir.filePath("unpacked/boot.PARTITION")));
    QCOMPARE(ks::FindPartitionFile(dir.filePath("unpacked"), "boot"), QString());
    QCOMPARE(ks::FindPartitionFile(dir.filePath("missing"), "boot"), QString());
    QCOMPARE(ks::FindPartitionFile(QString(), "boot"), QString());
  }

  // An unpacked ramdisk: hidden entries, read-only files and folders, links
  // to files and folders outside. Everything inside goes; what the links
  // point at keeps its content and mode; the parent folder stays.
  void removeDirTreeNeverFollowsLinks() {
    QTemporaryDir top;
    const QString outsideFile = top.filePath("outside/secret.key");
    const QString outsideDir = top.filePath("outside/sys");
    Touch(outsideFile, "keep me");
    QVERIFY(QFile::setPermissions(outsideFile, QFile::ReadOwner));  // 0400
    Touch(outsideDir + "/power");
    QVERIFY(QFile::setPermissions(outsideDir, QFile::ReadOwner | QFile::ExeOwner));  // 0500

    const QString work = top.filePath("parent/20261216072500");
    Touch(work + "/boot/rootfs/init.rc");
    Touch(work + "/.hidden");
    Touch(work + "/boot/.hidden-dir/file");
    Touch(work + "/readonly.img");
    QVERIFY(QFile::setPermissions(work + "/readonly.img", QFile::ReadOwner));
    Touch(work + "/locked/inside");
    QVERIFY(QFile::setPermissions(work + "/locked", QFile::ReadOwner | QFile::ExeOwner));
    QVERIFY(QFile::link(outsideFile, work + "/boot/rootfs/verity_key"));
    QVERIFY(QFile::link(outsideDir, work + "/boot/rootfs/sys"));
    QVERIFY(QFile::link(top.filePath("nowhere"), work + "/dangling"));
    QVERIFY(mkfifo(QFile::encodeName(work + "/fifo").constData(), 0600) == 0);

    QVERIFY(ks::RemoveDirTree(work));
    QVERIFY(!QFileInfo::exists(work));
    QVERIFY(QFileInfo(top.filePath("parent")).isDir());
    QCOMPARE(stubs::ReadAll(outsideFile), QByteArray("keep me"));
    struct stat st;
    QCOMPARE(stat(QFile::encodeName(outsideFile).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0400));
    QCOMPARE(stat(QFile::encodeName(outsideDir).constData(), &st), 0);
    QCOMPARE(st.st_mode & 07777, mode_t(0500));
    QVERIFY(QFileInfo::exists(outsideDir + "/power"));
    QFile::setPermissions(outsideDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  void removeDirTreeRefusals() {
    QTemporaryDir top;
    Touch(top.filePath("target/file"));
    QVERIFY(QFile::link(top.filePath("target"), top.filePath("link")));
    QVERIFY(!ks::RemoveDirTree(QString()));
    const QString before = QDir::currentPath();
    QDir::setCurrent(top.path());
    QVERIFY(!ks::RemoveDirTree("target"));  // relative
    QDir::setCurrent(before);
    QVERIFY(QFileInfo::exists(top.filePath("target/file")));
    QVERIFY(!ks::RemoveDirTree("/"));
    QVERIFY(!ks::RemoveDirTree(top.filePath("link")));  // a link is no folder
    QVERIFY(!ks::RemoveDirTree(top.filePath("target/file")));
    QVERIFY(QFileInfo::exists(top.filePath("target/file")));
    QVERIFY(ks::RemoveDirTree(top.filePath("never-made")));
  }

  void appendSearchPath_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected");
    QTest::newRow("usual") << "/usr/bin:/bin" << "/jdk/bin" << "/usr/bin:/bin:/jdk/bin";
    QTest::newRow("empty PATH") << "" << "/jdk/bin" << "/jdk/bin";
    QTest::newRow("trailing colon") << "/usr/bin:" << "/jdk/bin" << "/usr/bin:/jdk/bin";
    QTest::newRow("empty entries inside") << "::/usr/bin::/bin" << "/jdk/bin"
                                          << "/usr/bin:/bin:/jdk/bin";
    QTest::newRow("no JDK") << "/usr/bin" << "" << "/usr/bin";
  }
  void appendSearchPath() {
    QFETCH(QString, path);
    QFETCH(QString, dir);
    QFETCH(QString, expected);
    QCOMPARE(platform::AppendSearchPath(path, dir), expected);
  }

  void findProgram() {
    QTemporaryDir dir;
    const QString a = dir.filePath("a"), b = dir.filePath("b");
    const QString tool = stubs::WriteStub(b, "tool", "exit 0");
    Touch(a + "/tool");  // not executable
    QDir().mkpath(a + "/dirtool/x");
    QCOMPARE(platform::FindProgram("tool", a + ":" + b), tool);
    QCOMPARE(platform::FindProgram("dirtool", a), QString());
    QCOMPARE(platform::FindProgram("tool", "relative/bin:" + a), QString());
    QCOMPARE(platform::FindProgram("/app/./bin/x.exe", ""), QStringLiteral("/app/./bin/x.exe"));
    QCOMPARE(platform::FindProgram("./bin/x.exe", ""), QDir::currentPath() + "/./bin/x.exe");
    QCOMPARE(platform::FindProgram("", b), QString());
  }

  // JAVA_HOME when it holds bin/java; else the real home of java on PATH
  // (Debian's /usr/bin/java is a chain of links); else the default JVM.
  void findJdkHome() {
    QTemporaryDir dir;
    const QString home = dir.filePath("jvm/java-17"), other = dir.filePath("jvm/other");
    const QString fallback = dir.filePath("jvm/default-java");
    stubs::WriteStub(home + "/bin", "java", "exit 0");
    stubs::WriteStub(other + "/bin", "java", "exit 0");
    stubs::WriteStub(fallback + "/bin", "java", "exit 0");
    QDir().mkpath(dir.filePath("alternatives"));
    QDir().mkpath(dir.filePath("usr/bin"));
    QVERIFY(QFile::link(home + "/bin/java", dir.filePath("alternatives/java")));
    QVERIFY(QFile::link(dir.filePath("alternatives/java"), dir.filePath("usr/bin/java")));

    QProcessEnvironment env;
    env.insert("PATH", dir.filePath("usr/bin"));
    QCOMPARE(platform::FindJdkHome(env, fallback), home);
    env.insert("JAVA_HOME", other);
    QCOMPARE(platform::FindJdkHome(env, fallback), other);
    env.insert("JAVA_HOME", dir.filePath("no-jdk-here"));
    QCOMPARE(platform::FindJdkHome(env, fallback), home);
    env.insert("PATH", "/nonexistent");
    QCOMPARE(platform::FindJdkHome(env, fallback), fallback);
    QCOMPARE(platform::FindJdkHome(env, dir.filePath("missing")), QString());
  }

  void memAvailable_data() {
    QTest::addColumn<QByteArray>("meminfo");
    QTest::addColumn<quint64>("expected");
    QTest::newRow("usual") << QByteArray("MemTotal:       16318480 kB\nMemFree:  1 kB\n"
                                         "MemAvailable:   12345678 kB\n")
                           << quint64(12345678) * 1024;
    QTest::newRow("beyond 32 bits") << QByteArray("MemAvailable: 5242880 kB\n")
                                    << (quint64(5) << 30);
    QTest::newRow("missing line") << QByteArray("MemTotal: 1 kB\n") << quint64(0);
    QTest::newRow("garbage") << QByteArray("MemAvailable: lots\n") << quint64(0);
  }
  void memAvailable() {
    QFETCH(QByteArray, meminfo);
    QFETCH(quint64, expected);
    QCOMPARE(platform::ParseMemAvailable(meminfo), expected);
  }

  void memAvailableFromFile() {
    QTemporaryDir dir;
    Touch(dir.filePath("meminfo"), "MemAvailable: 2048 kB\n");
    {
      testsupport::ScopedOverride mem(platform::g_strMemInfoPath, dir.filePath("meminfo"));
      QCOMPARE(platform::AvailablePhysicalMemory(), quint64(2048 * 1024));
    }
    {
      testsupport::ScopedOverride mem(platform::g_strMemInfoPath, dir.filePath("missing"));
      QCOMPARE(platform::AvailablePhysicalMemory(), quint64(0));
    }
    QVERIFY(platform::AvailablePhysicalMemory() > 0);
  }

  void stepTexts() {
    QCOMPARE(steptext::ExitCodeLine(-1100), QStringLiteral("ExitCode: 0xfffffbb4"));
    QCOMPARE(steptext::ExitCodeLine(-1), QStringLiteral("ExitCode: 0xffffffff"));
    QCOMPARE(steptext::ExitCodeLine(255), QStringLiteral("ExitCode: 0xff"));
    QCOMPARE(steptext::AvailPhysLine(0x1234567890ull), QStringLiteral("AvailPhys:0x34567890"));
    QCOMPARE(steptext::JavaHeapOption(0x40000000ull), QStringLiteral("-Xmx512m"));
    QCOMPARE(steptext::JavaHeapOption(0x40000001ull), QStringLiteral("-Xmx1024m"));
    // 5 GiB: its low 32 bits alone would read as exactly 1 GiB.
    QCOMPARE(steptext::JavaHeapOption(0x140000000ull), QStringLiteral("-Xmx1024m"));
    QCOMPARE(steptext::JavaHeapOption(0), QStringLiteral("-Xmx512m"));
    QCOMPARE(steptext::JavaCommandLine("-Xmx512m", "/app/./bin/signapk.jar",
                                       {"-w", "/k/a.x509.pem", "/k/a b.pk8", "in.zip"}),
             QStringLiteral("java -Xmx512m -jar \"/app/./bin/signapk.jar\" -w \"/k/a.x509.pem\" "
                            "\"/k/a b.pk8\" \"in.zip\""));
    QCOMPARE(steptext::JavaArguments("-Xmx1024m", "/j.jar", {"-w", "a b"}),
             (QStringList{"-Xmx1024m", "-jar", "/j.jar", "-w", "a b"}));
    QCOMPARE(steptext::ShownCommandLine("/app/bin/7z.exe", {"x", "/my dir/p.zip", ""}),
             QStringLiteral("/app/bin/7z.exe x \"/my dir/p.zip\" \"\""));
  }
};

QTEST_MAIN(HelpersTest)
#include "helpers_test.moc"
