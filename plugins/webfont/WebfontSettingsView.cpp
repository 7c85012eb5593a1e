// The web-font pane of the export sheet: outline flavour, the formats to write, autohinting and
// the export folder, each tied to its user default both ways.
#include <QButtonGroup>
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include "platform/UserDefaults.h"
#include "plugins/webfont/MorvaneFileFormatWebfont.h"

namespace {
QString tr(const char* text) { return QCoreApplication::translate("WebfontDialog", text); }
}  // namespace

void MorvaneFileFormatWebfont::makeSettingsView() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("WebfontDialog"));
  auto* grid = new QGridLayout(view);

  auto* outlines = new QLabel(tr("Outline Flavor"), view);
  auto* cff = new QRadioButton(tr("CFF"), view);
  cff->setObjectName(QStringLiteral("WebfontPluginExportFormatCFF"));
  auto* ttf = new QRadioButton(tr("TT"), view);
  ttf->setObjectName(QStringLiteral("WebfontPluginExportFormatTT"));
  VQBindChoice(cff, ttf, QStringLiteral("WebfontPluginExportFormatIndex"));

  auto* formats = new QLabel(tr("Formats"), view);
  int row = 1;
  grid->addWidget(outlines, 0, 0);
  grid->addWidget(cff, 0, 1);
  grid->addWidget(ttf, 0, 2);
  grid->addWidget(formats, row, 0);
  for (const auto& [key, title] : {std::pair{"WebfontPluginSaveAsWOFF", "WOFF"},
                                   std::pair{"WebfontPluginSaveAsWOFF2", "WOFF2"},
                                   std::pair{"WebfontPluginSaveAsEOT", "EOT"}}) {
    auto* box = new QCheckBox(tr(title), view);
    box->setObjectName(QLatin1String(key));
    VQBindCheckBox(box, QLatin1String(key));
    grid->addWidget(box, row++, 1, 1, 2);
  }
  auto* autohint = new QCheckBox(tr("Autohint"), view);
  autohint->setObjectName(QStringLiteral("WebfontPluginAutohint"));
  VQBindCheckBox(autohint, QStringLiteral("WebfontPluginAutohint"));
  grid->addWidget(autohint, row++, 1, 1, 2);

  auto* useExportPath = new QCheckBox(tr("Export Destination:"), view);
  useExportPath->setObjectName(QStringLiteral("WebfontPluginUseExportPath"));
  VQBindCheckBox(useExportPath, QStringLiteral("WebfontPluginUseExportPath"));
  auto* path = VQExportFolderLabel(QStringLiteral("WebfontPluginExportPath"), view);
  auto* folderButton = new QPushButton(tr("Choose..."), view);
  folderButton->setObjectName(QStringLiteral("openDoc"));
  std::weak_ptr<int> alive = alive_;
  QObject::connect(folderButton, &QPushButton::clicked, view, [this, alive] {
    if (!alive.expired()) openDoc();
  });
  grid->addWidget(useExportPath, row, 0);
  grid->addWidget(path, row, 1, 1, 2);
  grid->addWidget(folderButton, row, 3);
  grid->setColumnStretch(2, 1);
  grid->setRowStretch(row + 1, 1);
  settingsView_ = view;
}
