/*
 * Converts between a row's stored FitSize text and what the user types. Reading turns the stored
 * text into "Off", a formatted size or an empty string. Writing stores an empty string, "off", or
 * a whole number of kilobytes followed by "K".
 */
#include "ui/RowFitSize.h"

#include <QInputDialog>

#include "app/FileList.h"
#include "app/FitSize.h"
#include "ui/MessageBoxes.h"

QString RowFitSizeText(const TlvFilesRecord& record) {
  if (record.FitSize.empty()) return {};
  // "off" matches in any letter case and is always shown as "Off"; stored text that does not parse
  // as a size shows as empty.
  if (QString::fromStdString(record.FitSize).compare("off", Qt::CaseInsensitive) == 0) return "Off";
  const std::optional<int64_t> bytes = ParseFitSize(record.FitSize);
  return bytes ? QString::fromStdString(FitSizeText(*bytes)) : QString();
}

bool SetRowFitSize(TlvFilesRecord& record, const QString& answer) {
  const QString text = answer.trimmed();
  // The answer is trimmed first, so blank input counts as empty and gives the format's setting
  // back.
  if (text.isEmpty() || text.compare("off", Qt::CaseInsensitive) == 0) {
    record.FitSize = text.isEmpty() ? "" : "off";
    return true;
  }
  const std::optional<int64_t> bytes = ParseFitSize(text.toStdString());
  if (!bytes) return false;
  // The size is kept in whole 1024-byte units; for example, 26214400 bytes become "25600K".
  record.FitSize = std::to_string(*bytes / 1024) + "K";
  return true;
}

void AskRowFitSize(QWidget* parent, const QString& caption, TlvFilesRecord& record) {
  bool ok = false;
  const QString answer =
      QInputDialog::getText(parent, "Fit into size",
                            "The size this file's output is fitted into (e.g. 25 MB, 700 KB, 1.5 GB);\n"
                            "Off fits none, empty takes the format's setting:",
                            QLineEdit::Normal, RowFitSizeText(record), &ok);
  // Cancel leaves the record unchanged.
  if (!ok) return;
  if (!SetRowFitSize(record, answer))
    ShowError(parent, caption,
              QString("\"%1\" is no size: type megabytes above 0, or a number with K, M or G.").arg(answer));
}
