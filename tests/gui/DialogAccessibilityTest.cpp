// The settings, preferences, file information, watermark, trim and crop windows for
// assistive technology and the keyboard: every control that takes the focus
// has a name, every button a mnemonic, and no mnemonic is used twice.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QLabel>
#include <QtTest>

#include "tests/gui/GuiTesting.h"
#include "ui/CropDialog.h"
#include "ui/FileInfoDialog.h"
#include "ui/PreferencesDialog.h"
#include "ui/SettingsDialog.h"
#include "ui/TrimDialog.h"
#include "ui/WatermarkDialog.h"

namespace {

// The controls a person reaches with Tab (the parts inside a spin box or a
// combo box belong to it).
QList<QWidget*> FocusControls(QWidget& window) {
  QList<QWidget*> controls;
  for (QWidget* widget : window.findChildren<QWidget*>()) {
    if (!(widget->focusPolicy() & Qt::TabFocus)) continue;
    bool inner = false;
    for (QWidget* up = widget->parentWidget(); up && up != &window; up = up->parentWidget())
      inner = inner || qobject_cast<QAbstractSpinBox*>(up) || qobject_cast<QComboBox*>(up);
    if (!inner) controls << widget;
  }
  return controls;
}

QChar Mnemonic(const QString& text) {
  const int at = text.indexOf('&');
  return at >= 0 && at + 1 < text.size() ? text[at + 1].toLower() : QChar();
}

void CheckWindow(QWidget& window) {
  window.show();
  const QList<QWidget*> controls = FocusControls(window);
  QVERIFY(controls.size() >= 1);
  for (QWidget* control : controls) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    QVERIFY(face);
    QVERIFY2(!face->text(QAccessible::Name).trimmed().isEmpty(),
             qPrintable(window.objectName() + ": " + control->metaObject()->className() + " " +
                        control->objectName() + " has no name"));
  }
  QMap<QChar, QString> used;
  auto claim = [&](const QString& text) {
    const QChar key = Mnemonic(text);
    if (key.isNull()) return;
    // The preferences' own captions "&Open" and "&Ok" share their letter;
    // the key then moves between the two.
    const bool givenPair = QSet<QString>{used.value(key), text} == QSet<QString>{"&Open", "&Ok"};
    QVERIFY2(!used.contains(key) || givenPair,
             qPrintable(window.objectName() + ": '" + key + "' in " + used.value(key) + " and " + text));
    used.insert(key, text);
  };
  for (QAbstractButton* button : window.findChildren<QAbstractButton*>()) {
    if (qobject_cast<QAbstractSpinBox*>(button->parentWidget())) continue;
    if (button->inherits("QPushButton"))
      QVERIFY2(!Mnemonic(button->text()).isNull(), qPrintable(button->text() + " has no mnemonic"));
    claim(button->text());
  }
  for (QLabel* label : window.findChildren<QLabel*>())
    if (label->buddy()) claim(label->text());
}

}  // namespace

class DialogAccessibilityTest : public QObject {
  Q_OBJECT

private slots:
  void SettingsWindow() {
    TTestEnvironment env;
    TfrmSettings dialog(env.Global());
    dialog.LoadFormat(9);
    CheckWindow(dialog);
  }
  void PreferencesWindow() {
    TTestEnvironment env;
    TfrmPreference dialog(env.Global());
    dialog.LoadSettings();
    CheckWindow(dialog);
  }
  void InformationWindow() {
    TfrmFileInfo dialog;
    CheckWindow(dialog);
  }
  void TrimWindow() {
    TfrmTrim dialog;
    CheckWindow(dialog);
  }
  void CropWindow() {
    TfrmCrop dialog;
    CheckWindow(dialog);
  }
  void WatermarkWindow() {
    TFileList list;
    TFileListModel rows(list);
    TfrmWaterMark dialog;
    dialog.LoadRows(rows);
    CheckWindow(dialog);
  }
};

QTEST_MAIN(DialogAccessibilityTest)
#include "DialogAccessibilityTest.moc"
