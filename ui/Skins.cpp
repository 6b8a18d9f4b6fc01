/*
 * Holds seven colour variants and one style sheet template. SkinStyleSheet fills the template from
 * a variant, and ApplySkin sets the result on the whole application and records the index in the
 * file-level current that CurrentSkin reports. The three lookups treat a bad index differently:
 * SkinAt throws, OddRowColour answers a fixed grey, and SkinStyleSheet uses the first variant.
 */
#include "ui/Skins.h"

#include <QApplication>
#include <array>

namespace {

// Face, accent and border of each variant; the odd-row colours are the
// list's own.
const std::array<TSkin, kSkinCount> kSkins{{
    {QT_TRANSLATE_NOOP("TfrmMain", "Default"), QColor(226, 230, 246), QColor(236, 240, 250),
     QColor(96, 132, 204), QColor(122, 150, 200)},
    {QT_TRANSLATE_NOOP("TfrmMain", "Gray"), QColor(236, 236, 236), QColor(240, 240, 240),
     QColor(128, 128, 128), QColor(150, 150, 150)},
    {QT_TRANSLATE_NOOP("TfrmMain", "Orange"), QColor(248, 242, 224), QColor(250, 244, 232),
     QColor(230, 140, 40), QColor(210, 160, 100)},
    {QT_TRANSLATE_NOOP("TfrmMain", "Purple"), QColor(246, 230, 241), QColor(248, 238, 246),
     QColor(150, 80, 150), QColor(180, 130, 175)},
    {QT_TRANSLATE_NOOP("TfrmMain", "Red"), QColor(247, 225, 225), QColor(250, 236, 236), QColor(200, 60, 60),
     QColor(205, 130, 130)},
    {QT_TRANSLATE_NOOP("TfrmMain", "Green"), QColor(226, 247, 225), QColor(236, 249, 236),
     QColor(60, 150, 70), QColor(120, 180, 125)},
    {QT_TRANSLATE_NOOP("TfrmMain", "Light blue"), QColor(225, 240, 247), QColor(236, 246, 250),
     QColor(60, 150, 200), QColor(120, 180, 210)},
}};

// Written only by ApplySkin and -1 until its first call; it keeps the index as passed, so
// ApplySkin(9) applies the first variant's sheet while CurrentSkin answers 9.
int current = -1;

// One template for every variant: %1 face, %2 accent, %3 border, %4 the
// accent lightened for hover and gradients.
constexpr const char* kTemplate = R"(
QMainWindow, QDialog { background: %1; }
QGroupBox { border: 1px solid %3; border-radius: 4px; margin-top: 1.2em; padding-top: 4px; }
QGroupBox::title { subcontrol-origin: margin; left: 8px; padding: 0 3px; color: %2; font-weight: bold; }
QMenuBar { background: %1; }
QMenuBar::item:selected, QMenu::item:selected { background: %4; color: black; }
QMenu { background: white; border: 1px solid %3; }
QMenu::item:disabled { color: gray; }
QPushButton { border: 1px solid %3; border-radius: 3px; padding: 3px 10px;
              background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 white, stop:1 %4); }
QPushButton:hover { border-color: %2; }
QPushButton:pressed { background: %4; }
QPushButton:disabled { color: gray; background: %1; }
QPushButton:focus, QToolButton:focus { border: 1px solid %2; }
QToolButton { border: 1px solid transparent; border-radius: 3px; padding: 2px; }
QToolButton:hover { border-color: %3; background: %4; }
QToolButton:disabled { color: gray; }
QProgressBar { border: 1px solid %3; border-radius: 3px; text-align: center; background: white; }
QProgressBar::chunk { background: %2; }
QLineEdit[readOnly="true"] { background: %1; }
QHeaderView::section { background: %1; border: 0; border-right: 1px solid %3; border-bottom: 1px solid %3;
                       padding: 2px 4px; }
QSlider::groove:horizontal { height: 4px; background: %3; border-radius: 2px; }
QSlider::handle:horizontal { width: 10px; margin: -6px 0; background: %2; border-radius: 3px; }
)";

}  // namespace

const TSkin& SkinAt(int index) {
  // std::array::at throws std::out_of_range for an index outside 0 to 6; a negative index turns
  // into a huge size_t and throws as well.
  return kSkins.at(static_cast<size_t>(index));
}

QColor OddRowColour(int index) {
  if (index < 0 || index >= kSkinCount) return QColor(235, 235, 235);
  return SkinAt(index).OddRow;
}

QString SkinStyleSheet(int index) {
  // An index out of range falls back to index 0 rather than throwing as SkinAt would.
  const TSkin& skin = SkinAt(index < 0 || index >= kSkinCount ? 0 : index);
  // QColor::name gives #rrggbb, so the default variant's face (236, 240, 250) fills %1 as #ecf0fa;
  // one arg call with four strings fills every placeholder in a single pass, so text already
  // filled in is not scanned again.
  return QString::fromLatin1(kTemplate).arg(skin.Face.name(), skin.Accent.name(), skin.Border.name(),
                                            skin.Accent.lighter(170).name());
}

void ApplySkin(int index) {
  if (qApp) qobject_cast<QApplication*>(qApp)->setStyleSheet(SkinStyleSheet(index));
  // Recorded even when no application exists and nothing was styled.
  current = index;
}

int CurrentSkin() {
  return current;
}
