#pragma once
// The preferences window: the application's panes (General, Colours, Sample Texts, Folders) and the
// panes plug-ins add, as tabs switched from a toolbar through VQPrefsPanel. Controls write the
// user defaults as they change; the sample texts are kept one entry a line.
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

#include "kit/VQPrefsPanel.h"

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QPlainTextEdit;
class QTabWidget;
class QWidget;
class VQMenu;

namespace platform {
class ViewController;
}

class VQPreferencesController {
 public:
  // `delegate` resets the colours; it may be null (then Reset does nothing).
  explicit VQPreferencesController(VQMenu* delegate = nullptr);
  ~VQPreferencesController();

  QWidget* window() const { return window_; }
  VQPrefsPanel* prefsPanel() { return &panel_; }
  QCheckBox* disableLocalizationButton() const { return disableLocalizationButton_; }
  QPlainTextEdit* sampleTextView() const { return sampleTextView_; }
  QLabel* tempFontsPathLabel() const { return tempFontsLabel_; }

  // Brings the window to the front as the key window.
  void showWindow();
  void showPrefpaneWithIdentifier(const QString& identifier);
  // A plug-in's pane: its view becomes a tab labelled with its title. A pane without a view or
  // title, or whose identifier is not a plain name (it names a bundle image), is left out; false then.
  bool addViewController(const std::shared_ptr<platform::ViewController>& pane, const QString& identifier);

  // Reads a sample text file: one entry a line. A file that cannot be read or is not UTF-8 keeps
  // the stored list; false then, and `why` says why.
  bool readSampleTextFileFromURL(const QString& path, QString* why = nullptr);
  void setStandardTextFile();
  // The application's own sample texts.
  static QStringList standardSampleTexts();

  // Dialogs the window opens; tests may stand in for them. Each answers a path, empty when cancelled.
  using PathChooser = std::function<QString(QWidget* parent, const QString& title, const QString& start)>;
  static PathChooser setFileChooser(PathChooser chooser);
  static PathChooser setFolderChooser(PathChooser chooser);

  void windowDidBecomeKey();

 private:
  void build();
  QWidget* makeGeneralPane();
  QWidget* makeColorsPane();
  QWidget* makeSampleTextsPane();
  QWidget* makeFoldersPane();
  void showSampleTexts();
  void storeSampleTexts();
  void openSampleTextFile();
  void openDoc();
  void setDisableLocalization(bool on);

  VQMenu* delegate_;
  QPointer<QWidget> window_;
  QTabWidget* tabView_ = nullptr;
  VQPrefsPanel panel_;
  QCheckBox* disableLocalizationButton_ = nullptr;
  QPlainTextEdit* sampleTextView_ = nullptr;
  QLabel* sampleTextStatus_ = nullptr;
  QLabel* tempFontsLabel_ = nullptr;
  std::vector<std::shared_ptr<platform::ViewController>> panes_;
};
