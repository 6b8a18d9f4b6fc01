#pragma once
// The list popup's "Fit into size...": asks the size one row's output is
// fitted into, in place of the format's setting.
//
// Threads: the user-interface thread.
#include <QString>

class QWidget;
struct TlvFilesRecord;

// The row's size as the question shows it: empty (the format's setting),
// "Off", or a size such as "25 MB".
QString RowFitSizeText(const TlvFilesRecord& record);
// Stores an answer: empty gives the format's setting back, "off" fits no
// size, a size is kept; false (nothing stored) for text that is no size.
bool SetRowFitSize(TlvFilesRecord& record, const QString& answer);
// Asks and stores; a text that is no size is said in a message box and
// changes nothing.
void AskRowFitSize(QWidget* parent, const QString& caption, TlvFilesRecord& record);
