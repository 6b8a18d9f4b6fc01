/*
 * Builds the about dialog in its constructor. The dialog shows the logo, the bold product name
 * with its version text, the project's version, two notices and a link to the web site, laid out
 * beside the logo and above a right-aligned Ok button. The label does not open the link itself:
 * activation goes through the OpenAddress member, which starts as OpenWebAddress and can be
 * replaced before the user clicks.
 */
#include "ui/AboutBox.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

#include "app/GlobalUnit.h"
#include "app/ProjectVersion.h"
#include "app/desktop/DesktopServices.h"
#include "ui/AppIcons.h"

TfrmAbout::TfrmAbout(const TGlobalObject& global, QWidget* parent)
    : QDialog(parent), OpenAddress(OpenWebAddress) {
  setWindowTitle(tr("About"));

  imgLogo = new QLabel(this);
  imgLogo->setObjectName(QStringLiteral("imgLogo"));
  // The picture is scaled to fit within 64 by 64 pixels while keeping its aspect ratio.
  imgLogo->setPixmap(ProgramPicture(QStringLiteral("program.png"))
                         .scaled(64, 64, Qt::KeepAspectRatio, Qt::SmoothTransformation));
  imgLogo->setAccessibleName(tr("Program logo"));
  imgLogo->setAlignment(Qt::AlignTop);

  const QString name = QString::fromStdString(global.ProductName() + global.VersionText());
  lblAppNameVer = new QLabel(name, this);
  lblAppNameVer->setObjectName(QStringLiteral("lblAppNameVer"));
  QFont bold = lblAppNameVer->font();
  bold.setBold(true);
  lblAppNameVer->setFont(bold);

  // The project's own version, beside the product's version text above.
  lblVersion = new QLabel(tr("Version %1").arg(QString::fromLatin1(ProjectVersion())), this);
  lblVersion->setObjectName(QStringLiteral("lblVersion"));
  lblVersion->setTextInteractionFlags(Qt::TextSelectableByMouse);

  lblNotice1 = new QLabel(tr("Converts video and audio files for the web, phones and players."), this);
  lblNotice1->setObjectName(QStringLiteral("lblNotice1"));
  lblNotice2 = new QLabel(tr("Help, news and updates are on the web site:"), this);
  lblNotice2->setObjectName(QStringLiteral("lblNotice2"));
  for (QLabel* label : {lblNotice1, lblNotice2}) label->setWordWrap(true);

  const QString site = QString::fromStdString(global.WebSiteUrl());
  // The site text is HTML-escaped and used both as the link target and as the shown text, so the
  // label displays the address itself.
  lblBuyNow1 = new QLabel(QStringLiteral("<a href=\"%1\">%1</a>").arg(site.toHtmlEscaped()), this);
  lblBuyNow1->setObjectName(QStringLiteral("lblBuyNow1"));
  lblBuyNow1->setTextFormat(Qt::RichText);
  lblBuyNow1->setTextInteractionFlags(Qt::TextBrowserInteraction);
  // With external links off, activating the link only emits linkActivated, and the lambda below
  // decides what happens.
  lblBuyNow1->setOpenExternalLinks(false);
  lblBuyNow1->setAccessibleName(site);
  lblBuyNow1->setToolTip(site);
  connect(lblBuyNow1, &QLabel::linkActivated, this, [this](const QString& url) {
    // An empty OpenAddress makes the link do nothing. The bool that OpenAddress returns is
    // ignored.
    if (OpenAddress) OpenAddress(url);
  });

  btn1 = new QPushButton(tr("&Ok"), this);
  btn1->setObjectName(QStringLiteral("btn1"));
  // As the default button, Ok is triggered by Enter and closes the dialog through accept.
  btn1->setDefault(true);
  connect(btn1, &QPushButton::clicked, this, &QDialog::accept);

  auto* texts = new QVBoxLayout;
  texts->addWidget(lblAppNameVer);
  texts->addWidget(lblVersion);
  texts->addWidget(lblNotice1);
  texts->addWidget(lblNotice2);
  texts->addWidget(lblBuyNow1);
  auto* top = new QHBoxLayout;
  top->addWidget(imgLogo);
  top->addLayout(texts, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addLayout(buttons);
  // With SetFixedSize, the dialog takes its layout's size hint and cannot be resized by the user.
  layout->setSizeConstraint(QLayout::SetFixedSize);
  // The minimum width keeps the word-wrapped notices from being squeezed into a very narrow
  // column.
  for (QLabel* label : {lblAppNameVer, lblNotice1, lblNotice2}) label->setMinimumWidth(260);

  // Tab moves from the link to the Ok button, which then takes the initial focus.
  setTabOrder(lblBuyNow1, btn1);
  btn1->setFocus();
}
