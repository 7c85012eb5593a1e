// The "Variable Fonts" pane of the export sheet: the export folder and whether to export into it
// without asking, each tied to its user default both ways.
#include <QCheckBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>

#include "plugins/variable/MorvaneFileFormatVariableFonts.h"

namespace {
QString tr(const char* text) { return QCoreApplication::translate("VariableFontsDialog", text); }
}  // namespace

void MorvaneFileFormatVariableFonts::makeSettingsView() {
  auto* view = new QWidget;
  view->setObjectName(QStringLiteral("VariableFontsDialog"));
  auto* grid = new QGridLayout(view);
  auto* note = new QLabel(tr("Exports one TrueType variable font of all masters."), view);
  auto* useExportPath = new QCheckBox(tr("Export Destination:"), view);
  useExportPath->setObjectName(QStringLiteral("GXPluginUseExportPath"));
  VQBindCheckBox(useExportPath, QStringLiteral("GXPluginUseExportPath"));
  auto* path = VQExportFolderLabel(QStringLiteral("GXExportPath"), view);
  auto* folderButton = new QPushButton(tr("Choose..."), view);
  folderButton->setObjectName(QStringLiteral("openDoc"));
  std::weak_ptr<int> alive = alive_;
  QObject::connect(folderButton, &QPushButton::clicked, view, [this, alive] {
    if (!alive.expired()) openDoc();
  });
  grid->addWidget(note, 0, 0, 1, 3);
  grid->addWidget(useExportPath, 1, 0);
  grid->addWidget(path, 1, 1);
  grid->addWidget(folderButton, 1, 2);
  grid->setColumnStretch(1, 1);
  grid->setRowStretch(2, 1);
  settingsView_ = view;
}
