#pragma once
// TfrmAbout: the about box with the product name and version and the link to
// the web site.
//
// Threads: the user-interface thread.
#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class TGlobalObject;

class TfrmAbout : public QDialog {
  Q_OBJECT

public:
  // Texts from global: the product name and version, the web site address.
  explicit TfrmAbout(const TGlobalObject& global, QWidget* parent = nullptr);

  // Opens the web-site address when the link is activated; tests replace it.
  std::function<bool(const QString& url)> OpenAddress;

  QLabel* imgLogo = nullptr;
  QLabel* lblAppNameVer = nullptr;
  QLabel* lblVersion = nullptr;  // the project's version
  QLabel* lblNotice1 = nullptr;
  QLabel* lblNotice2 = nullptr;
  QLabel* lblBuyNow1 = nullptr;
  QPushButton* btn1 = nullptr;
};
