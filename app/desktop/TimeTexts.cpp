/*
 * Converts between media times and the six-digit HHMMSS texts of a 99:99:99 time field, and also
 * formats seconds and shortens source paths. Every function is pure, and ParseHMS reads back what
 * FormatHMS writes for times under 100 hours.
 */
#include "app/desktop/TimeTexts.h"

#include <QFileInfo>
#include <algorithm>

QString FormatSeconds(int64_t t) {
  return QString::asprintf("%d.%.3d", static_cast<int>(t / 1000000), static_cast<int>((t / 1000) % 1000));
}

QString FormatHMS(TMediaTimeUs time) {
  const int64_t seconds =
      std::max<int64_t>(0, std::chrono::duration_cast<std::chrono::seconds>(time).count());
  // Precision 2 zero-pads each part, so 3725 s gives "010205".
  return QString::asprintf("%2.2lld%2.2lld%2.2lld", static_cast<long long>(seconds / 3600),
                           static_cast<long long>(seconds / 60 % 60), static_cast<long long>(seconds % 60));
}

namespace {

// A space or other non-digit adds 0, so " 5" reads as 5.
int Pair(const QString& six, int at) {
  int value = 0;
  for (int i = at; i < at + 2; ++i) {
    const QChar c = six.at(i);
    value = value * 10 + (c >= '0' && c <= '9' ? c.unicode() - '0' : 0);
  }
  return value;
}

}  // namespace

THMS ParseHMS(const QString& text) {
  QString digits = text;
  digits.remove(':');
  // Only the last six characters count, as the mask holds six.
  if (digits.size() > 6) digits = digits.right(6);
  // Left padding right-aligns short entries: "130" becomes "   130", read as 0 h 1 min 30 s.
  const QString six = digits.rightJustified(6, ' ');
  THMS result;
  const int hours = Pair(six, 0);
  result.Minutes = Pair(six, 2);
  result.Seconds = Pair(six, 4);
  result.Time =
      std::chrono::hours(hours) + std::chrono::minutes(result.Minutes) + std::chrono::seconds(result.Seconds);
  return result;
}

QString ShortSourceName(const QString& path) {
  if (path.size() <= 50) return path;
  const QString suffix = QFileInfo(path).suffix();
  return path.left(44) + ".." + (suffix.isEmpty() ? QString() : "." + suffix) + "  ";
}
