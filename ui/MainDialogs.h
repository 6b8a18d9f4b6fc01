#pragma once
// Connects the format settings, preferences, file information and watermark
// windows to the main window's entries. Each window is created on first use,
// kept for the rest of the run and shown modally.
//
// Threads: the user-interface thread.
class TfrmMain;

void ConnectFormatAndFileDialogs(TfrmMain& window);
