// The OpenType pane of the export sheet: the options the export reads, each tied to its user
// default both ways, and the export folder with its button.
#include <QCheckBox>
#include <QCoreApplication>
#include <QDir>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QButtonGroup>

#include "plugins/opentype/format/MorvaneFileFormatOTF.h"
#include "platform/UserDefaults.h"

namespace {

QString tr(const char* text) { return QCoreApplication::translate("OTFExportSettingsView", text); }

}  // namespace

void MorvaneFileFormatOTF::makeSettingsView() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("OTFExportSettingsView"));
  auto* grid = new QGridLayout(view);

  auto* outlines = new QLabel(tr("Outline Flavor"), view);
  auto* cff = new QRadioButton(tr("CFF"), view);
  cff->setObjectName(QStringLiteral("OTFPluginSaveAsCFF"));
  auto* ttf = new QRadioButton(tr("TT"), view);
  ttf->setObjectName(QStringLiteral("OTFPluginSaveAsTTF"));
  VQBindChoice(cff, ttf, QStringLiteral("OTFPluginSaveAsTTF"));

  auto* removeOverlap = new QCheckBox(tr("Remove Overlap"), view);
  removeOverlap->setObjectName(QStringLiteral("OTFPluginRemoveOverlap"));
  VQBindCheckBox(removeOverlap, QStringLiteral("OTFPluginRemoveOverlap"));
  auto* autohint = new QCheckBox(tr("Autohint"), view);
  autohint->setObjectName(QStringLiteral("OTFPluginAutohintAll"));
  VQBindCheckBox(autohint, QStringLiteral("OTFPluginAutohintAll"));
  auto* useExportPath = new QCheckBox(tr("Export Destination:"), view);
  useExportPath->setObjectName(QStringLiteral("OTFPluginUseExportPath"));
  VQBindCheckBox(useExportPath, QStringLiteral("OTFPluginUseExportPath"));

  auto* path = VQExportFolderLabel(QStringLiteral("OTFExportPath"), view);

  auto* folderButton = new QPushButton(tr("Choose..."), view);
  folderButton->setObjectName(QStringLiteral("openDoc"));
  std::weak_ptr<int> alive = alive_;
  QObject::connect(folderButton, &QPushButton::clicked, view, [this, alive] {
    if (!alive.expired()) openDoc();
  });

  grid->addWidget(outlines, 0, 0);
  grid->addWidget(cff, 0, 1);
  grid->addWidget(ttf, 0, 2);
  grid->addWidget(removeOverlap, 1, 1, 1, 2);
  grid->addWidget(autohint, 2, 1, 1, 2);
  grid->addWidget(useExportPath, 3, 0);
  grid->addWidget(path, 3, 1, 1, 2);
  grid->addWidget(folderButton, 3, 3);
  grid->setColumnStretch(2, 1);
  settingsView_ = view;
}
