// The Chinese catalogue: every entry finished and keeping what the code and
// the file dialog read out of a text (placeholders, filter patterns, command
// lines, paths); and, with the catalogue installed, boxes and log lines of
// the workflow pages in Chinese, with their arguments and their command lines
// as they were.
#include <QRegularExpression>
#include <QTranslator>
#include <QXmlStreamReader>

#include "gui_fixture.h"
#include "java_env.h"
#include "key_pages_fixture.h"
#include "onestep_page.h"
#include "process_runner.h"
#include "quick_waiting.h"
#include "verity_page.h"
#include "workflow_support.h"

namespace {

struct Entry {
  QString context, source, translation, type;
};

QList<Entry> ReadCatalogue(const QString& path = ksgui::SourceCatalogue()) {
  QList<Entry> entries;
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return entries;
  QXmlStreamReader xml(&file);
  QString context;
  while (!xml.atEnd()) {
    xml.readNext();
    if (!xml.isStartElement()) continue;
    if (xml.name() == QLatin1String("name")) context = xml.readElementText();
    if (xml.name() == QLatin1String("source"))
      entries.append({context, xml.readElementText(), {}, {}});
    if (xml.name() == QLatin1String("translation") && !entries.isEmpty()) {
      entries.last().type = xml.attributes().value(QLatin1String("type")).toString();
      entries.last().translation = xml.readElementText();
    }
  }
  if (xml.hasError()) entries.clear();
  return entries;
}

// Every match of `pattern` in `text`, in order.
QStringList Matches(const QString& pattern, const QString& text) {
  QStringList out;
  auto it = QRegularExpression(pattern).globalMatch(text);
  while (it.hasNext()) out << it.next().captured(0);
  return out;
}

// %1.. of QString::arg (any order) and printf conversions (in order).
QStringList Placeholders(const QString& text) {
  QStringList numbered = Matches(QStringLiteral("%\\d+"), text);
  numbered.sort();
  return numbered +
         Matches(QStringLiteral("%[-+ #0]*\\d*(?:\\.\\d+)?(?:hh|h|ll|l)?[diouxXcsp]"), text);
}

// The window must not keep its translator beyond the test.
class InstalledCatalogue {
 public:
  InstalledCatalogue() {
    loaded_ = translator_.load(ksgui::BuiltCatalogue());
    QCoreApplication::installTranslator(&translator_);
  }
  ~InstalledCatalogue() { QCoreApplication::removeTranslator(&translator_); }
  bool Loaded() const { return loaded_; }

 private:
  QTranslator translator_;
  bool loaded_ = false;
};

}  // namespace

class TranslationTest : public QObject {
  Q_OBJECT

  // Steps end as soon as their tools do, not at the dialog's next second.
  qtsupport::QuickWaitingChecks quickChecks_;

 private slots:
  void entriesKeepWhatIsReadOutOfThem() {
    const QList<Entry> entries = ReadCatalogue();
    QVERIFY(entries.size() > 65);
    QSet<QString> contexts;
    for (const Entry& e : entries) {
      const QByteArray what = (e.context + QStringLiteral(": ") + e.source).toUtf8();
      contexts << e.context;
      // lrelease drops unfinished texts; an obsolete one is never looked up.
      QVERIFY2(e.type.isEmpty() && !e.translation.isEmpty(), what.constData());
      QVERIFY2(Placeholders(e.translation) == Placeholders(e.source), what.constData());
      // A file-dialog filter keeps its patterns and its separators.
      const QString pattern = QStringLiteral("\\(\\*[^)]*\\)");
      QVERIFY2(Matches(pattern, e.translation) == Matches(pattern, e.source), what.constData());
      QVERIFY2(e.translation.count(QStringLiteral(";;")) == e.source.count(QStringLiteral(";;")),
               what.constData());
      // Command lines and paths read the same in every language.
      if (e.source.startsWith(QLatin1String("CMD: ")) || e.source.startsWith(QLatin1String("./")))
        QVERIFY2(e.translation == e.source, what.constData());
    }
    QCOMPARE(contexts,
             QSet<QString>({QStringLiteral("Keystamp_RDN"), QStringLiteral("Keystamp_RDNClass"),
                            QStringLiteral("QQvlWaiting")}));
  }

  // Regenerating the catalogue with lupdate keeps the texts of every page
  // and of the steps and helpers they share: every literal of keystamp's
  // sources that the catalogue translates in the window's context is one
  // lupdate finds there (given the folders as include paths, as a catalogue
  // is regenerated: a unit reaches the window's context through a class of
  // another folder).
  void pageTextsReachLupdate() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList sources;
    QStringList includes;
    for (const char* folder :
         {"frame", "frame/services", "workflows", "workflows/shared", "verity"}) {
      const QDir d(QStringLiteral(KS_SOURCE_DIR "/keystamp/") + QLatin1String(folder));
      includes << QStringLiteral("-I") + d.path();
      for (const QString& name :
           d.entryList({QStringLiteral("*.cpp"), QStringLiteral("*.h")}, QDir::Files))
        sources << d.filePath(name);
    }
    const QString ts = dir.filePath(QStringLiteral("pages.ts"));
    const qtsupport::ProcessResult lupdate =
        qtsupport::RunProcess(QStringLiteral(KS_LUPDATE),
                              QStringList{QStringLiteral("-silent"), QStringLiteral("-locations"),
                                          QStringLiteral("none")} +
                                  includes + sources + QStringList{QStringLiteral("-ts"), ts},
                              QString(), qtsupport::Channels::kSeparate);
    QVERIFY2(lupdate.status == 0, lupdate.err.constData());
    QSet<QString> extracted;
    for (const Entry& e : ReadCatalogue(ts))
      if (e.context == QLatin1String("Keystamp_RDN")) extracted << e.source;

    QSet<QString> literals;
    for (const QString& source : sources) {
      QFile file(source);
      QVERIFY(file.open(QIODevice::ReadOnly));
      const QString text = QString::fromUtf8(file.readAll());
      // A C string literal, with its escapes.
      const QRegularExpression literal(QStringLiteral("\"((?:[^\"\\\\\n]|\\\\.)*)\""));
      auto it = literal.globalMatch(text);
      while (it.hasNext()) {
        QString found = it.next().captured(1);
        found.replace(QStringLiteral("\\\\"), QStringLiteral("\\"));
        found.replace(QStringLiteral("\\\""), QStringLiteral("\""));
        literals << found;
      }
    }
    QStringList checked;
    for (const Entry& e : ReadCatalogue()) {
      if (e.context != QLatin1String("Keystamp_RDN") || !literals.contains(e.source)) continue;
      checked << e.source;
      QVERIFY2(extracted.contains(e.source), qPrintable(e.source));
    }
    // One text of each kind of unit: a verity page, a table of the
    // Partition page, a page's file table, a shared helper, a step.
    for (const char* text : {"Sign verity package zip", "Encrypt bootloader",
                             "Failed! NED not exist!", "Input pem key file", "...Please Wait..."})
      QVERIFY2(checked.contains(QLatin1String(text)), text);
  }

  // One-step page: the box title and text, with the file name it names, and
  // the red log line with the path.
  void oneStepBoxesAndLogLineInChinese() {
    InstalledCatalogue zh;
    QVERIFY(zh.Loaded());
    keytest::Fixture t;
    const QString app = t.dir.path() + QStringLiteral("/app");
    {
      testsupport::ScopedOverride appFolder(onestep::g_strAppFolder, app);
      // A batch that ends well but writes neither result.
      stubs::WriteStub(app + QStringLiteral("/bin"), QStringLiteral("QVL_RDN_GEN_SECURE_KEY.bat"),
                       QStringLiteral("echo batch ran"));
      t.Call("oneStepGenerateQvlKey");
      t.window.ui.rsa2048radio_InOneStepGenKey->setChecked(true);
      t.Call("oneStepGenerateQvlKey");
    }
    QCOMPARE(t.BoxList(),
             QStringList({QStringLiteral("一键生成密钥 | 请选择RSA密钥长度"),
                          QStringLiteral("一键生成密钥 | 失败! qvl-user-key.sig 不存在!")}));
    const QString package = t.window.ui.outOneStep_qvlUserKey->text();
    QVERIFY(package.endsWith(QLatin1String("/qvl-user-key.sig")));
    QCOMPARE(t.RedLines(), QStringList{QStringLiteral("未写入: ") + package});
  }

  // Dm-verity 5.1 page: the translated filters still choose the page mode;
  // the unpack step's command line stays English, its box is Chinese.
  void verityFiltersChooseTheModeInChinese_data() {
    QTest::addColumn<int>("filterIndex");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("command");
    QTest::newRow("burning image") << 0 << 0 << QStringLiteral("解包Quarvel烧录镜像 | 失败!")
                                   << QStringLiteral("CMD: %1/packer -d %2/pkg/u.img ");
    QTest::newRow("OTA package") << 1 << 1 << QStringLiteral("解包Quarvel OTA升级包 | 失败!")
                                 << QStringLiteral("CMD: %1/7z x %2/pkg/u.img boot.img ");
  }
  void verityFiltersChooseTheModeInChinese() {
    QFETCH(int, filterIndex);
    QFETCH(int, mode);
    QFETCH(QString, box);
    QFETCH(QString, command);
    InstalledCatalogue zh;
    QVERIFY(zh.Loaded());
    keytest::Fixture t;
    const QString bin = t.dir.path() + QStringLiteral("/bin");
    t.window.m_tools.imagePack =
        stubs::WriteStub(bin, QStringLiteral("packer"), QStringLiteral("exit 2"));
    t.window.m_tools.sevenZip =
        stubs::WriteStub(bin, QStringLiteral("7z"), QStringLiteral("exit 2"));
    t.window.Verity51().State().mode = 1 - mode;
    testsupport::ScopedOverride java(g_bJavaEnvOk, true);
    const QString package = t.dir.path() + QStringLiteral("/pkg/u.img");
    keytest::WriteFileBytes(package, "package");
    const QString offered = QStringLiteral("Quarvel烧录镜像 (*.img);;Quarvel OTA升级包 (*.zip)");
    t.dialogs.packageAnswers = {
        wf::PackageChoice{package, offered.split(QStringLiteral(";;")).value(filterIndex)}};
    t.Call("InputVerity51Package");
    QCOMPARE(t.dialogs.packageQuestions.size(), 1);
    const QString caption = t.dialogs.packageQuestions[0].caption;
    const QString filters = t.dialogs.packageQuestions[0].filter;
    QCOMPARE(caption, QStringLiteral("选择未加密的包"));
    QCOMPARE(filters, offered);
    QCOMPARE(t.window.Verity51().State().mode, mode);
    QCOMPARE(t.BoxList(), QStringList{box});
    QVERIFY2(t.Log().startsWith(command.arg(bin, t.dir.path())), qPrintable(t.Log()));
    QVERIFY2(t.RedLines().contains(QStringLiteral("ExitCode: 0x2")), qPrintable(t.Log()));
  }
};

int main(int argc, char** argv) { return ksgui::RunTests<TranslationTest>(argc, argv); }

#include "translation_test.moc"
