#pragma once
// What the export plug-ins ask of the user interface, in one place that tests can replace: the
// folder panel, the result alert, user notifications, revealing a file, presenting an error.
// Also the result text an export collects from its operations, and the check boxes of the panes.
#include <QMutex>
#include <QString>
#include <QVariant>
#include <QVariantMap>
#include <functional>
#include <optional>

#include "platform/Error.h"

class QCheckBox;
class QLabel;
class QRadioButton;
class QWidget;
namespace platform {
class Document;
}

struct VQExportServices {
  // A folder panel: the chosen folder, or nothing when the panel was not confirmed.
  std::function<std::optional<QString>(const QString& startFolder, const QString& title, const QString& prompt,
                                       QWidget* window)>
      chooseFolder;
  // The result alert of an export that reported texts.
  std::function<void(const QString& title, const QString& text)> showResultAlert;
  // A user notification that an export succeeded.
  std::function<void(const QString& title, const QString& text, const QVariantMap& userInfo)> deliverNotification;
  std::function<void(const QString& path)> revealInFileBrowser;
  // The application delegate's temporary data that lives until the application quits.
  std::function<void(const QVariant& value, const QString& key)> setTempData;
  // Presents an error on the font's document, or through the application without one.
  std::function<void(platform::Document* document, const platform::Error& error)> presentError;

  // The one set every export plug-in uses; tests replace its members.
  static VQExportServices& shared();
};

// The result text of a running export: each reported line stands once, at the place of its
// latest report; a cancelled export is marked. Safe from any thread.
class VQExportResultText {
 public:
  void clear();
  // Adds a text (trimmed, one line); empty texts are ignored. False when the export is marked
  // cancelled (the text is then dropped).
  bool collect(const QString& text);
  void markCancled();
  bool isCancled() const;
  QString text() const;

 private:
  mutable QMutex lock_;
  QString text_;
  bool cancled_ = false;
};

// The text a result alert shows: cut after `limit` characters, with a note that some went.
QString VQExportResultForAlert(const QString& text, int limit = 1200);

// Ties a check box to a boolean user default, both ways.
void VQBindCheckBox(QCheckBox* box, const QString& key);
// A label that shows the folder a user default names, and follows it.
QLabel* VQExportFolderLabel(const QString& key, QWidget* parent);
// Ties two radio buttons to an integer user default, both ways: the first stands for 0, the
// second for 1 (and any other value).
void VQBindChoice(QRadioButton* zero, QRadioButton* one, const QString& key);
