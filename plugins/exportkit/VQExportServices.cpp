#include "plugins/exportkit/VQExportServices.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDir>
#include <QLabel>
#include <QRadioButton>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMutexLocker>
#include <QUrl>
#include <any>

#include "platform/Alert.h"
#include "platform/Application.h"
#include "platform/Document.h"
#include "platform/Log.h"
#include "platform/UserDefaults.h"

VQExportServices& VQExportServices::shared() {
  static VQExportServices s = [] {
    VQExportServices d;
    d.chooseFolder = [](const QString& start, const QString& title, const QString& prompt,
                        QWidget* window) -> std::optional<QString> {
      QFileDialog panel(window, title, start);
      panel.setFileMode(QFileDialog::Directory);
      panel.setOption(QFileDialog::ShowDirsOnly, true);
      if (!prompt.isEmpty()) panel.setLabelText(QFileDialog::Accept, prompt);
      if (panel.exec() != QDialog::Accepted || panel.selectedFiles().isEmpty()) return std::nullopt;
      return panel.selectedFiles().first();
    };
    d.showResultAlert = [](const QString& title, const QString& text) {
      platform::Alert alert;
      alert.setMessageText(title);
      alert.setInformativeText(text);
      alert.addButtonWithTitle(QStringLiteral("OK"));
      alert.runModal();
    };
    d.deliverNotification = [](const QString& title, const QString& text, const QVariantMap&) {
      platform::log(QStringLiteral("%1: %2").arg(title, text));
    };
    d.revealInFileBrowser = [](const QString& path) { QDesktopServices::openUrl(QUrl::fromLocalFile(path)); };
    d.setTempData = [](const QVariant& value, const QString& key) {
      if (auto* app = platform::Application::shared())
        if (auto* delegate = app->delegate())
          delegate->tryToPerform("setTempData:forKey:", std::any(std::pair<QVariant, QString>(value, key)));
    };
    d.presentError = [](platform::Document* document, const platform::Error& error) {
      if (document) {
        document->presentError(error);
      } else if (auto* app = platform::Application::shared()) {
        app->presentError(error);
      } else {
        platform::log(error.toString());
      }
    };
    return d;
  }();
  return s;
}

void VQExportResultText::clear() {
  QMutexLocker locker(&lock_);
  text_.clear();
  cancled_ = false;
}

bool VQExportResultText::collect(const QString& text) {
  QMutexLocker locker(&lock_);
  if (cancled_) return false;
  const QString trimmed = text.trimmed();
  if (trimmed.isEmpty()) return true;
  const QString line = trimmed + QLatin1Char('\n');
  text_.remove(line);
  text_.append(line);
  return true;
}

void VQExportResultText::markCancled() {
  QMutexLocker locker(&lock_);
  cancled_ = true;
}

bool VQExportResultText::isCancled() const {
  QMutexLocker locker(&lock_);
  return cancled_;
}

QString VQExportResultText::text() const {
  QMutexLocker locker(&lock_);
  return text_;
}

QString VQExportResultForAlert(const QString& text, int limit) {
  if (text.size() <= limit) return text;
  return text.left(limit) + QCoreApplication::translate("VQExportServices", " ... \n[removed some results]");
}

void VQBindCheckBox(QCheckBox* box, const QString& key) {
  auto& defaults = platform::UserDefaults::standard();
  box->setChecked(defaults.boolForKey(key));
  QObject::connect(box, &QCheckBox::toggled, box, [key](bool on) {
    auto& d = platform::UserDefaults::standard();
    if (d.boolForKey(key) != on) d.setBool(on, key);
  });
  defaults.observe(key, box, [box](const QString& k) {
    const bool on = platform::UserDefaults::standard().boolForKey(k);
    if (box->isChecked() != on) box->setChecked(on);
  });
}

void VQBindChoice(QRadioButton* zero, QRadioButton* one, const QString& key) {
  auto* group = new QButtonGroup(zero);
  group->addButton(zero, 0);
  group->addButton(one, 1);
  auto& defaults = platform::UserDefaults::standard();
  (defaults.integerForKey(key) != 0 ? one : zero)->setChecked(true);
  QObject::connect(group, &QButtonGroup::idToggled, zero, [key](int id, bool on) {
    if (on && platform::UserDefaults::standard().integerForKey(key) != id)
      platform::UserDefaults::standard().setInteger(id, key);
  });
  defaults.observe(key, zero, [zero, one](const QString& k) {
    (platform::UserDefaults::standard().integerForKey(k) != 0 ? one : zero)->setChecked(true);
  });
}

QLabel* VQExportFolderLabel(const QString& key, QWidget* parent) {
  auto* label = new QLabel(parent);
  label->setObjectName(key);
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  auto show = [label, key] {
    label->setText(QDir::toNativeSeparators(platform::UserDefaults::standard().stringForKey(key)));
  };
  show();
  platform::UserDefaults::standard().observe(key, label, [show](const QString&) { show(); });
  return label;
}
