// The main-window form on its own (setupUi on a plain QMainWindow): the object
// tree with names, classes, parents and creation order, the eight pages, the
// fixed rectangles, layouts, start states, menus and texts in both languages.
#include <QCheckBox>
#include <QGridLayout>
#include <QLineEdit>
#include <QMenuBar>
#include <QPointer>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSet>
#include <QStatusBar>
#include <QTabBar>
#include <QTextEdit>
#include <QToolBar>
#include <QTranslator>
#include <QXmlStreamReader>

#include <memory>

#include "gui_fixture.h"
#include "ui_keystamp_rdn.h"

namespace {

// Parent: children in creation order, "name Class" each. Pages sit under
// the tab widget's stack and are checked by index instead.
const char kTree[] = R"(
Keystamp_RDNClass: actionabout QAction, actionEnglish QAction, actionChinese QAction, actionRDN QAction, actionRDW QAction, actionPLM QAction, centralWidget QWidget, menuBar QMenuBar, mainToolBar QToolBar, statusBar QStatusBar
centralWidget: tabWidget QTabWidget, outMsgEdit QTextEdit
menuBar: menuHelp QMenu, menuLanguage QMenu
entireTab: enEntireBtn QPushButton, layoutWidget QWidget, horizontalLayoutWidget QWidget, horizontalLayoutWidget_3 QWidget, horizontalLayoutWidget_2 QWidget, horizontalLayoutWidget_4 QWidget, horizontalLayoutWidget_5 QWidget, checkBox_DisEnableSign QCheckBox
layoutWidget: gridLayout QGridLayout, label_7 QLabel, inEntirePemPath QLineEdit, inEntirePemPathBtn QPushButton, label_8 QLabel, inEntirePk8Path QLineEdit, inEntirePk8PathBtn QPushButton, label_6 QLabel
horizontalLayoutWidget: horizontalLayout QHBoxLayout, label_2 QLabel, inEntireKeyPath QLineEdit, inEntireImageKeyBtn QPushButton
horizontalLayoutWidget_3: horizontalLayout_3 QHBoxLayout, label_3 QLabel, outEntireImagePath QLineEdit, outEntireImagePathBtn QPushButton
horizontalLayoutWidget_2: horizontalLayout_2 QHBoxLayout, label QLabel, inEntireImagePath QLineEdit, inEntireImagePathBtn QPushButton
horizontalLayoutWidget_4: horizontalLayout_4 QHBoxLayout, label_Zip QLabel, checkBox_Dtb QCheckBox
horizontalLayoutWidget_5: horizontalLayout_16 QHBoxLayout, label_4 QLabel, AvbKeyPath QLineEdit, AvbKeyPathBtn QPushButton
partitionTab: layoutWidget_2 QWidget, enPartitionBtn QPushButton
layoutWidget_2: verticalLayout_2 QVBoxLayout, paRecoveryCB QCheckBox, label_12 QLabel, label_11 QLabel, inPartitionRecoveryPath QLineEdit, outPartitionRecoveryPath QLineEdit, inPartitionRecoveryBtn QPushButton, paKernelCB QCheckBox, inPartitionKernelPath QLineEdit, label_46 QLabel, label_10 QLabel, outPartitionKernelPath QLineEdit, inPartitionKernelBtn QPushButton, paUbootCB QCheckBox, outPartitionUbootPath QLineEdit, label_29 QLabel, label_45 QLabel, inPartitionUbootPath QLineEdit, inPartitionUbootBtn QPushButton, paDTBCB QCheckBox, outPartitionDTBPath QLineEdit, label_34 QLabel, label_47 QLabel, inPartitionDTBPath QLineEdit, inPartitionDTBBtn QPushButton, Checkbox_AVB QCheckBox, label_37 QLabel, inPartition_AVBKeyPath QLineEdit, inPartition_AVBKeyBtn QPushButton, label_13 QLabel, inPartitionKeyPath QLineEdit, inPartitionKeyBtn QPushButton
verticalLayout_2: horizontalLayout_7 QHBoxLayout, horizontalLayout_6 QHBoxLayout, horizontalLayout_5 QHBoxLayout, horizontalLayout_17 QHBoxLayout, horizontalLayout_18 QHBoxLayout, horizontalLayout_8 QHBoxLayout
horizontalLayout_7: gridLayout_2 QGridLayout
horizontalLayout_6: gridLayout_4 QGridLayout
horizontalLayout_5: gridLayout_3 QGridLayout
horizontalLayout_17: gridLayout_13 QGridLayout
keyTab: groupBox_5 QGroupBox, groupBox_8 QGroupBox, keyGenerateBtn QPushButton
groupBox_5: groupBox_6 QGroupBox, groupBox_7 QGroupBox, gridLayoutWidget QWidget
groupBox_6: layoutWidget1 QWidget
layoutWidget1: horizontalLayout_10 QHBoxLayout, rsa1024radio QRadioButton, rsa2048radio QRadioButton
groupBox_7: layoutWidget2 QWidget
layoutWidget2: horizontalLayout_11 QHBoxLayout, exponent65537radio QRadioButton, exponent79691radio QRadioButton
gridLayoutWidget: gridLayout_5 QGridLayout, outKeyRSA_NXD QLineEdit, outKeyRSA_NEX QLineEdit, label_16 QLabel, label_14 QLabel, label_15 QLabel, outKeyRSA_NED QLineEdit, label_17 QLabel, outKeyRSA_Text QLineEdit
groupBox_8: layoutWidget3 QWidget
layoutWidget3: horizontalLayout_9 QHBoxLayout, label_18 QLabel, outKeyAES_Text QLineEdit
keysignTab: signBtn QPushButton, gridLayoutWidget_2 QWidget
gridLayoutWidget_2: gridLayout_6 QGridLayout, inRKey1 QLineEdit, label_19 QLabel, label_20 QLabel, inRKey2Btn QPushButton, label_21 QLabel, inRKey2 QLineEdit, inRKey3 QLineEdit, inRKey3Btn QPushButton, inRKey4 QLineEdit, label_25 QLabel, inRKey4Btn QPushButton, label_23 QLabel, inSKey QLineEdit, inSKeyBtn QPushButton, label_22 QLabel, inUKey QLineEdit, inUKeyBtn QPushButton, inRKey1Btn QPushButton, label_24 QLabel, outSignKey QLineEdit
bindTab: bindBtn QPushButton, layoutWidget4 QWidget
layoutWidget4: gridLayout_7 QGridLayout, label_26 QLabel, inUserKey QLineEdit, inUserKeyBtn QPushButton, label_43 QLabel, inAesUserKey QLineEdit, inAesKeyBtn QPushButton, label_27 QLabel, inSignedUserKey QLineEdit, inSignedUserKeyBtn QPushButton, label_28 QLabel, outBindUserKey QLineEdit
oneStepGenKey: oneStepGenKeyBtn QPushButton, layoutWidget5 QWidget, layoutWidget6 QWidget
layoutWidget5: gridLayout_8 QGridLayout, label_30 QLabel, outOneStep_qvlUserKey QLineEdit, label_44 QLabel, outOneStep_qvlSecureBootSet QLineEdit
layoutWidget6: horizontalLayout_13 QHBoxLayout, groupBox_9 QGroupBox, groupBox_10 QGroupBox
groupBox_9: layoutWidget7 QWidget
layoutWidget7: horizontalLayout_12 QHBoxLayout, rsa1024radio_InOneStepGenKey QRadioButton, rsa2048radio_InOneStepGenKey QRadioButton
groupBox_10: exponent65537radio_inOneStepGenKey QRadioButton
dmverity4_4Tab: verityEncryptBtn QPushButton, groupBox QGroupBox, layoutWidget9 QWidget, layoutWidget10 QWidget
groupBox: layoutWidget8 QWidget
layoutWidget8: gridLayout_9 QGridLayout, label_35 QLabel, inVeritySignPem QLineEdit, inVeritySignPemBtn QPushButton, label_36 QLabel, inVeritySignPk8 QLineEdit, inVeritySignPk8Btn QPushButton
layoutWidget9: gridLayout_11 QGridLayout, label_31 QLabel, inVerityPackage QLineEdit, inVerityPackageBtn QPushButton, label_32 QLabel, inVerityKey QLineEdit, inVerityKeyBtn QPushButton
layoutWidget10: horizontalLayout_14 QHBoxLayout, label_33 QLabel, outVerityPackage QLineEdit
dmverity5_1Tab: verity51EncryptBtn QPushButton, groupBox_2 QGroupBox, layoutWidget12 QWidget, layoutWidget13 QWidget
groupBox_2: layoutWidget11 QWidget
layoutWidget11: gridLayout_12 QGridLayout, label_38 QLabel, in51VeritySignPem QLineEdit, in51VeritySignPemBtn QPushButton, label_41 QLabel, in51VeritySignPk8 QLineEdit, in51VeritySignPk8Btn QPushButton
layoutWidget12: gridLayout_10 QGridLayout, label_39 QLabel, in51VerityPackage QLineEdit, in51VerityPackageBtn QPushButton, label_42 QLabel, in51VerityKey QLineEdit, in51VerityKeyBtn QPushButton
layoutWidget13: horizontalLayout_15 QHBoxLayout, label_40 QLabel, out51VerityPackage QLineEdit
)";

struct Rect {
  const char* name;
  int x, y, w, h;
};
const Rect kRects[] = {
    {"tabWidget", 10, 10, 911, 521}, {"outMsgEdit", 0, 550, 911, 231},
    {"menuBar", 0, 0, 932, 26},
    {"horizontalLayoutWidget", 10, 10, 881, 61}, {"layoutWidget", 10, 80, 881, 81},
    {"horizontalLayoutWidget_2", 10, 170, 881, 51}, {"horizontalLayoutWidget_3", 10, 220, 881, 51},
    {"horizontalLayoutWidget_5", 10, 270, 881, 51}, {"horizontalLayoutWidget_4", 10, 330, 251, 31},
    {"checkBox_DisEnableSign", 320, 340, 331, 19}, {"enEntireBtn", 380, 400, 111, 31},
    {"layoutWidget_2", 10, 10, 881, 401}, {"enPartitionBtn", 360, 440, 121, 31},
    {"groupBox_5", 10, 0, 891, 251}, {"groupBox_6", 10, 20, 421, 51},
    {"layoutWidget1", 10, 20, 371, 21}, {"groupBox_7", 440, 20, 430, 51},
    {"layoutWidget2", 20, 20, 391, 21}, {"gridLayoutWidget", 10, 80, 881, 161},
    {"groupBox_8", 10, 260, 881, 71}, {"layoutWidget3", 10, 20, 881, 41},
    {"keyGenerateBtn", 394, 340, 121, 31},
    {"gridLayoutWidget_2", 10, 10, 891, 301}, {"signBtn", 370, 330, 121, 31},
    {"layoutWidget4", 10, 20, 881, 151}, {"bindBtn", 390, 200, 81, 31},
    {"layoutWidget6", 10, 10, 861, 61}, {"layoutWidget7", 10, 20, 401, 21},
    {"exponent65537radio_inOneStepGenKey", 20, 20, 191, 16}, {"layoutWidget5", 10, 90, 861, 91},
    {"oneStepGenKeyBtn", 360, 210, 121, 31},
    {"layoutWidget9", 11, 11, 851, 65}, {"groupBox", 0, 80, 871, 101},
    {"layoutWidget8", 10, 20, 851, 71}, {"layoutWidget10", 10, 190, 761, 41},
    {"verityEncryptBtn", 360, 260, 101, 31},
    {"layoutWidget12", 11, 11, 851, 65}, {"groupBox_2", 0, 80, 871, 101},
    {"layoutWidget11", 10, 20, 851, 71}, {"layoutWidget13", 11, 190, 751, 41},
    {"verity51EncryptBtn", 360, 260, 101, 31},
};

// Cells of the grids whose placement is not plain label / field / button.
struct Cell {
  const char* grid;
  const char* widget;
  int row, column, rowSpan;
};
const Cell kCells[] = {
    {"gridLayout", "label_6", 0, 0, 2},          {"gridLayout", "label_7", 0, 1, 1},
    {"gridLayout", "inEntirePemPathBtn", 0, 3, 1}, {"gridLayout", "inEntirePk8Path", 1, 2, 1},
    {"gridLayout_2", "label_11", 0, 0, 1},       {"gridLayout_2", "outPartitionRecoveryPath", 2, 1, 1},
    {"gridLayout_4", "inPartitionKernelPath", 0, 2, 1}, {"gridLayout_4", "label_10", 1, 0, 1},
    {"gridLayout_4", "outPartitionKernelPath", 1, 2, 1}, {"gridLayout_3", "outPartitionUbootPath", 2, 1, 1},
    {"gridLayout_3", "label_45", 0, 0, 1},       {"gridLayout_13", "label_34", 2, 0, 1},
    {"gridLayout_13", "inPartitionDTBPath", 0, 1, 1}, {"gridLayout_5", "outKeyRSA_NED", 0, 1, 1},
    {"gridLayout_5", "label_17", 3, 0, 1},       {"gridLayout_6", "label_25", 3, 0, 1},
    {"gridLayout_6", "inSKey", 4, 1, 1},         {"gridLayout_6", "inUKeyBtn", 5, 2, 1},
    {"gridLayout_6", "outSignKey", 6, 1, 1},     {"gridLayout_7", "inAesKeyBtn", 1, 2, 1},
    {"gridLayout_7", "outBindUserKey", 3, 1, 1}, {"gridLayout_8", "outOneStep_qvlSecureBootSet", 1, 1, 1},
    {"gridLayout_11", "inVerityKeyBtn", 1, 2, 1}, {"gridLayout_9", "inVeritySignPk8", 1, 1, 1},
    {"gridLayout_10", "in51VerityPackage", 0, 1, 1}, {"gridLayout_12", "label_41", 1, 0, 1},
};

// Qt names some of its own parts: "qt_...", "_layout" of a main window, the
// scroll buttons of a tab bar.
bool IsQtInternal(QObject* o) {
  const QString name = o->objectName();
  return name.isEmpty() || name.startsWith(QLatin1String("qt_")) || name.startsWith(QLatin1Char('_')) ||
         qobject_cast<QTabBar*>(o->parent());
}

// Named children of o in order, Qt's internal objects left out.
QStringList NamedChildren(QObject* o) {
  QStringList names;
  for (QObject* child : o->children()) {
    const QString name = child->objectName();
    if (!IsQtInternal(child)) {
      names << name + QLatin1Char(' ') + QLatin1String(child->metaObject()->className());
    }
  }
  return names;
}

// Every object the table names, in table order.
QStringList TableNames() {
  QStringList names;
  for (const QString& line : QString::fromLatin1(kTree).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
    for (const QString& e : line.mid(line.indexOf(QLatin1Char(':')) + 1).trimmed().split(QStringLiteral(", "))) {
      names << e.section(QLatin1Char(' '), 0, 0);
    }
  }
  return names;
}

}  // namespace

class FormTest : public QObject {
  Q_OBJECT

 private:
  std::unique_ptr<QMainWindow> window_;
  Ui_Keystamp_RDNClass ui_;

  template <typename T>
  T* Find(const char* name) {
    T* found = window_->findChild<T*>(QLatin1String(name));
    if (!found) qWarning("no object %s", name);
    return found;
  }

 private slots:
  void init() {
    window_ = std::make_unique<QMainWindow>();
    ui_.setupUi(window_.get());
  }
  void cleanup() { window_.reset(); }

  void objectTreeHasEveryNameClassParentInCreationOrder() {
    QSet<QString> listed;
    for (const QString& line : QString::fromLatin1(kTree).split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
      const int colon = line.indexOf(QLatin1Char(':'));
      const QString parent = line.left(colon);
      const QStringList expected = line.mid(colon + 1).trimmed().split(QStringLiteral(", "));
      QObject* p = parent == window_->objectName()
                       ? static_cast<QObject*>(window_.get())
                       : window_->findChild<QObject*>(parent);
      QVERIFY2(p, qPrintable(parent));
      QCOMPARE(NamedChildren(p), expected);
      for (const QString& e : expected) {
        const QString name = e.section(QLatin1Char(' '), 0, 0);
        QVERIFY2(!listed.contains(name), qPrintable(name));
        listed << name;
      }
    }
    // Nothing named beyond the table and the pages, and every name once.
    QSet<QString> seen;
    for (QObject* o : window_->findChildren<QObject*>()) {
      const QString name = o->objectName();
      if (IsQtInternal(o)) continue;
      QVERIFY2(!seen.contains(name), qPrintable(name));
      seen << name;
      QVERIFY2(listed.contains(name) || ksgui::PageNames().contains(name), qPrintable(name));
    }
    QCOMPARE(seen.size(), listed.size() + 8);
    QCOMPARE(window_->objectName(), QStringLiteral("Keystamp_RDNClass"));
  }

  void eightPagesInOrderAndTheFirstCurrent() {
    QCOMPARE(ui_.tabWidget->count(), 8);
    for (int i = 0; i < 8; ++i) {
      QCOMPARE(ui_.tabWidget->widget(i)->objectName(), ksgui::PageNames()[i]);
      QCOMPARE(QLatin1String(ui_.tabWidget->widget(i)->metaObject()->className()),
               QLatin1String("QWidget"));
    }
    QCOMPARE(ui_.tabWidget->currentIndex(), 0);
  }

  void pagesRemovedByIndexStayAlive() {
    QPointer<QWidget> key = ui_.keyTab;
    for (int i = 0; i < 3; ++i) ui_.tabWidget->removeTab(2);
    QStringList left;
    for (int i = 0; i < ui_.tabWidget->count(); ++i) left << ui_.tabWidget->widget(i)->objectName();
    QCOMPARE(left, QStringList({"entireTab", "partitionTab", "oneStepGenKey", "dmverity4_4Tab",
                                "dmverity5_1Tab"}));
    QVERIFY(key);
    QVERIFY(key->findChild<QPushButton*>(QStringLiteral("keyGenerateBtn")));

    init();
    ui_.tabWidget->removeTab(5);
    QCOMPARE(ui_.tabWidget->count(), 7);
    QCOMPARE(ui_.tabWidget->widget(5)->objectName(), QStringLiteral("dmverity4_4Tab"));
    QCOMPARE(ui_.tabWidget->widget(4)->objectName(), QStringLiteral("bindTab"));
  }

  void fixedRectangles() {
    QCOMPARE(window_->size(), QSize(932, 847));
    for (const Rect& r : kRects) {
      QWidget* w = Find<QWidget>(r.name);
      QVERIFY(w);
      QCOMPARE(w->geometry(), QRect(r.x, r.y, r.w, r.h));
    }
    // Nothing on a page or in the central widget is laid out.
    QVERIFY(!ui_.centralWidget->layout());
    for (const QString& page : ksgui::PageNames()) QVERIFY(!Find<QWidget>(qPrintable(page))->layout());
  }

  void layoutsSpacingMarginsAndCells() {
    int named = 0;
    for (const QString& name : TableNames()) {
      auto* l = window_->findChild<QLayout*>(name);
      if (!l) continue;
      ++named;
      QCOMPARE(l->spacing(), 6);
      if (l->parentWidget() && l->parentWidget()->layout() == l) {
        QCOMPARE(l->contentsMargins(), QMargins(0, 0, 0, 0));
      }
    }
    QCOMPARE(named, 32);
    for (const Cell& c : kCells) {
      auto* grid = Find<QGridLayout>(c.grid);
      QVERIFY(grid);
      const int index = grid->indexOf(Find<QWidget>(c.widget));
      QVERIFY2(index >= 0, c.widget);
      int row, column, rowSpan, columnSpan;
      grid->getItemPosition(index, &row, &column, &rowSpan, &columnSpan);
      QCOMPARE(QVector<int>({row, column, rowSpan, columnSpan}),
               QVector<int>({c.row, c.column, c.rowSpan, 1}));
    }
    QCOMPARE(ui_.gridLayout_5->columnStretch(0), 1);
    QCOMPARE(ui_.gridLayout_5->columnStretch(1), 6);
    QCOMPARE(ui_.horizontalLayout_13->indexOf(ui_.groupBox_9), 0);
    QCOMPARE(ui_.horizontalLayout_13->indexOf(ui_.groupBox_10), 1);
  }

  void pathFieldsReadOnlyOrDisabled() {
    int inFields = 0;
    for (QLineEdit* e : window_->findChildren<QLineEdit*>()) {
      const QString name = e->objectName();
      if (name.isEmpty() || name.startsWith(QLatin1String("qt_"))) continue;
      const bool editable = name == QLatin1String("outEntireImagePath") ||
                            name == QLatin1String("AvbKeyPath");
      QVERIFY2(e->isReadOnly() != editable, qPrintable(name));
      QVERIFY2(e->isEnabled() != editable, qPrintable(name));
      const bool in = name.startsWith(QLatin1String("in"));
      QVERIFY2(e->dragEnabled() == in, qPrintable(name));
      inFields += in;
    }
    QCOMPARE(inFields, 27);
    QVERIFY(!ui_.outMsgEdit->isReadOnly());
    QVERIFY(ui_.outMsgEdit->acceptRichText());
  }

  void startStatesOfButtons() {
    for (const QString& name : TableNames()) {
      auto* b = window_->findChild<QAbstractButton*>(name);
      if (!b) continue;
      QVERIFY2(b->isEnabled(), qPrintable(name));
      QVERIFY2(!b->isHidden(), qPrintable(name));
      if (qobject_cast<QCheckBox*>(b) || qobject_cast<QRadioButton*>(b)) {
        const bool checked = name == QLatin1String("checkBox_Dtb") ||
                             name == QLatin1String("exponent65537radio_inOneStepGenKey");
        QVERIFY2(b->isChecked() == checked, qPrintable(name));
      }
    }
    for (QLabel* l : window_->findChildren<QLabel*>()) QVERIFY(l->isEnabled() && !l->isHidden());
  }

  void radioButtonsExcludeOnlyWithinTheirRow() {
    ui_.exponent65537radio->click();
    ui_.rsa1024radio->click();
    ui_.rsa2048radio->click();
    QVERIFY(!ui_.rsa1024radio->isChecked());
    QVERIFY(ui_.rsa2048radio->isChecked());
    QVERIFY(ui_.exponent65537radio->isChecked());
    QVERIFY(!ui_.rsa2048radio_InOneStepGenKey->isChecked());
    ui_.rsa1024radio_InOneStepGenKey->click();
    QVERIFY(ui_.exponent65537radio_inOneStepGenKey->isChecked());
    QVERIFY(ui_.rsa2048radio->isChecked());
  }

  void menusActionsAndBars() {
    QCOMPARE(ui_.menuBar->actions(),
             QList<QAction*>({ui_.menuLanguage->menuAction(), ui_.menuHelp->menuAction()}));
    QCOMPARE(ui_.menuHelp->actions(), QList<QAction*>({ui_.actionabout}));
    QCOMPARE(ui_.menuLanguage->actions(), QList<QAction*>({ui_.actionEnglish, ui_.actionChinese}));
    for (QAction* a : {ui_.actionRDN, ui_.actionRDW, ui_.actionPLM}) {
      QVERIFY(a->associatedWidgets().isEmpty());
    }
    for (QAction* a : {ui_.actionabout, ui_.actionEnglish, ui_.actionChinese, ui_.actionRDN,
                       ui_.actionRDW, ui_.actionPLM}) {
      QVERIFY(!a->isCheckable());
    }
    QCOMPARE(window_->menuBar(), ui_.menuBar);
    QCOMPARE(window_->statusBar(), ui_.statusBar);
    QCOMPARE(window_->centralWidget(), ui_.centralWidget);
    QCOMPARE(window_->toolBarArea(ui_.mainToolBar), Qt::TopToolBarArea);
    QVERIFY(ui_.mainToolBar->actions().isEmpty());
  }

  void englishTextsAndTheEmptiedInputField() {
    for (const ksgui::FormText& t : ksgui::FormTexts()) {
      QCOMPARE(ksgui::TextOf(window_.get(), QLatin1String(t.object)), QLatin1String(t.source));
    }
    QVERIFY(ui_.inEntireImagePath->text().isEmpty());
    ui_.inEntireImagePath->setText(QStringLiteral("/images/a.img"));
    ui_.inEntireKeyPath->setText(QStringLiteral("/keys/u.sig"));
    ui_.retranslateUi(window_.get());
    QVERIFY(ui_.inEntireImagePath->text().isEmpty());
    QCOMPARE(ui_.inEntireKeyPath->text(), QStringLiteral("/keys/u.sig"));
  }

  void chineseTextsFromTheCatalogueAndRemovedPagesSkipped() {
    QTranslator zh;
    QVERIFY(zh.load(ksgui::BuiltCatalogue()));
    QCoreApplication::installTranslator(&zh);
    for (int i = 0; i < 3; ++i) ui_.tabWidget->removeTab(2);
    ui_.retranslateUi(window_.get());
    for (const ksgui::FormText& t : ksgui::FormTexts()) {
      const QString name = QLatin1String(t.object);
      const QString zhText = zh.translate("Keystamp_RDNClass", t.source);
      QVERIFY2(!zhText.isEmpty(), t.source);
      const bool removed = name == QLatin1String("keyTab") || name == QLatin1String("keysignTab") ||
                           name == QLatin1String("bindTab");
      QCOMPARE(ksgui::TextOf(window_.get(), name), removed ? QStringLiteral("<no tab>") : zhText);
    }
    QCOMPARE(ui_.enEntireBtn->text(), QStringLiteral("加密"));
    QCOMPARE(ui_.menuHelp->title(), QStringLiteral("帮助"));
    QCOMPARE(ui_.tabWidget->tabText(2), QStringLiteral("一键生成密钥"));
    // The rows of the Partition page read alike: each check box in Chinese.
    const QRegularExpression han(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
    for (QCheckBox* row : {ui_.paRecoveryCB, ui_.paKernelCB, ui_.paUbootCB, ui_.paDTBCB,
                           ui_.Checkbox_AVB})
      QVERIFY2(row->text().contains(han), qPrintable(row->objectName() + ": " + row->text()));
    QCoreApplication::removeTranslator(&zh);
  }

  // The catalogue translates exactly the 65 texts of the form in its context.
  void catalogueCoversEveryFormText() {
    QFile file(ksgui::SourceCatalogue());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QXmlStreamReader xml(&file);
    QString context;
    QSet<QString> sources;
    while (!xml.atEnd()) {
      xml.readNext();
      if (!xml.isStartElement()) continue;
      if (xml.name() == QLatin1String("name")) context = xml.readElementText();
      if (xml.name() == QLatin1String("source") && context == QLatin1String("Keystamp_RDNClass")) {
        sources << xml.readElementText();
      }
    }
    QVERIFY(!xml.hasError());
    QSet<QString> formTexts;
    for (const ksgui::FormText& t : ksgui::FormTexts()) formTexts << QLatin1String(t.source);
    QCOMPARE(formTexts.size(), 65);
    QCOMPARE(sources, formTexts);
  }
};

int main(int argc, char** argv) { return ksgui::RunTests<FormTest>(argc, argv); }

#include "form_test.moc"
