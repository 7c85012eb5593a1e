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
  auto* flavor = new QButtonGroup(view);
  flavor->addButton(cff, 0);
  flavor->addButton(ttf, 1);
  auto& defaults = platform::UserDefaults::standard();
  const QString ttfKey = QStringLiteral("OTFPluginSaveAsTTF");
  (defaults.integerForKey(ttfKey) != 0 ? ttf : cff)->setChecked(true);
  QObject::connect(flavor, &QButtonGroup::idToggled, view, [ttfKey](int id, bool on) {
    if (on && platform::UserDefaults::standard().integerForKey(ttfKey) != id)
      platform::UserDefaults::standard().setInteger(id, ttfKey);
  });
  defaults.observe(ttfKey, view, [cff, ttf](const QString& k) {
    (platform::UserDefaults::standard().integerForKey(k) != 0 ? ttf : cff)->setChecked(true);
  });

  auto* removeOverlap = new QCheckBox(tr("Remove Overlap"), view);
  removeOverlap->setObjectName(QStringLiteral("OTFPluginRemoveOverlap"));
  VQBindCheckBox(removeOverlap, QStringLiteral("OTFPluginRemoveOverlap"));
  auto* autohint = new QCheckBox(tr("Autohint"), view);
  autohint->setObjectName(QStringLiteral("OTFPluginAutohintAll"));
  VQBindCheckBox(autohint, QStringLiteral("OTFPluginAutohintAll"));
  auto* useExportPath = new QCheckBox(tr("Export Destination:"), view);
  useExportPath->setObjectName(QStringLiteral("OTFPluginUseExportPath"));
  VQBindCheckBox(useExportPath, QStringLiteral("OTFPluginUseExportPath"));

  auto* path = new QLabel(view);
  path->setObjectName(QStringLiteral("OTFExportPath"));
  path->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto showPath = [path] {
    path->setText(QDir::toNativeSeparators(platform::UserDefaults::standard().stringForKey(QStringLiteral("OTFExportPath"))));
  };
  showPath();
  defaults.observe(QStringLiteral("OTFExportPath"), path, [showPath](const QString&) { showPath(); });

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
