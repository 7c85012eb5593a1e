#pragma once
// The Font Info window of one font document: the font's names, version, date and parameters, its
// masters, instances, features and other settings, on five panes switched from the toolbar. Every
// change goes into the font's history, so Edit > Undo in this window (or the document's) takes it
// back. Made by class name by the document window, which owns it.
#include <QPointer>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "app/window/VQFontInfoWindowing.h"
#include "app/window/views/VQTextFields.h"
#include "platform/Window.h"

class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPlainTextEdit;
class QSpinBox;
class QTabWidget;
class QTableWidget;
class VQFont;
class VQFontMaster;
class VQInstance;
class VQModelObject;
class VQPrefsPanel;
class VQWindowController;

namespace fontinfo {
class ParameterTable;
}

// The window class of Font Info.
class VQFontInfoPanel : public platform::Window {
  Q_OBJECT
 public:
  using platform::Window::Window;
};

// A group row of the window's outline views (and of the comparison window's): a white band.
class VQFontInfoGroupRowView : public QWidget, public platform::Object {
 public:
  explicit VQFontInfoGroupRowView(QWidget* parent = nullptr) : QWidget(parent) {}
  static float getHeightOfCell() { return 30.0f; }

 protected:
  void paintEvent(QPaintEvent* event) override;
};

class VQFontInfoWindowController : public platform::WindowController,
                                   public VQFontInfoWindowing,
                                   public views::TextFieldValidation {
 public:
  enum Tab { FontTab = 0, MastersTab, InstancesTab, FeaturesTab, OtherTab };

  VQFontInfoWindowController();
  ~VQFontInfoWindowController() override;

  // VQFontInfoWindowing.
  void setFont(VQFont* font) override;
  void setMainController(VQWindowController* controller) override { mainController_ = controller; }
  void showWindow() override;
  void selectTab(quint64 index) override;
  platform::Window* fontInfoWindow() const override;
  platform::Responder* responder() override { return this; }
  void closeWindow() override;

  VQFont* font() const { return font_; }
  VQWindowController* mainController() const { return mainController_; }
  platform::UndoManaging* windowWillReturnUndoManager(platform::Window* window) override;
  bool windowShouldClose(platform::Window* window) override;

  // The code font size: "MacroCodeFontSize" from 7 to 40, else 11.
  static double macroFontSize();
  // The document's display name without its font file extension.
  static QString titleBaseForDisplayName(const QString& displayName);
  bool textFieldHasValidContent(views::VQValidatingTextField* field) override;
  void makeCopyright();
  void setCurrentDate();
  void gotoDesignerURL();
  void gotoManufacturerURL();
  // Opens an http or https address in the browser; false for anything else.
  static bool showURLInBrowser(const QString& url);
  // Where showURLInBrowser hands addresses (tests look instead of opening a browser).
  static std::function<bool(const QUrl&)>& urlOpener();

  // The window's parts, made when the window is first asked for.
  QTabWidget* fontInfoTabView();
  VQPrefsPanel* prefPanelController() { return prefs_.get(); }
  fontinfo::ParameterTable* customFontParametersList() const { return fontTable_; }
  fontinfo::ParameterTable* customMasterParametersList() const { return masterParamTable_; }
  fontinfo::ParameterTable* customInstanceParametersList() const { return instanceParamTable_; }
  QListWidget* masterTable() const { return masterList_; }
  QListWidget* instanceTable() const { return instanceList_; }
  QListWidget* featureList() const { return featureList_; }
  QPlainTextEdit* featureText() const { return featureText_; }
  QPlainTextEdit* notesText() const { return notesText_; }
  QLineEdit* fontParametersSearchField() const { return searchField_; }
  // The axis-name fields of the master and instance panes (six each).
  const std::vector<QLineEdit*>& masterAxisNameFields() const { return masterAxisNames_; }
  const std::vector<QLineEdit*>& instanceAxisNameFields() const { return instanceAxisNames_; }
  // A field by the font, master or instance key it edits ("familyName", "ascender", ...).
  QWidget* fieldForKey(const QString& key) const;
  VQFontMaster* selectedMaster() const;
  VQInstance* selectedInstance() const;

  // Adds "New Parameter" with "New Value" to the selected master / instance / the font.
  void addCustomFontParameter();
  void addCustomMasterParameter();
  void addCustomInstanceParameter();
  void removeSelectedParameters(fontinfo::ParameterTable* table);

  // Masters and instances commands.
  void addFontMaster();
  void copyFontMasters();
  void removeFontMaster();
  void addMasterAsInstances();
  void instanceAsMaster();
  void addInstance();
  void removeInstances();
  // Alignment zones of the selected master.
  void addAlignmentZone();
  void removeAlignmentZone();
  void calculateAlignmentZone();
  QTableWidget* alignmentZonesTable() const { return zonesTable_; }
  // Scale font: asks for the new units per em in a window-modal dialog.
  void showScaleFontDialog();
  // Scales the font and its masters to `unitsPerEm` (11 to 19999; anything else changes nothing).
  void scaleFont(int unitsPerEm);
  // Test hook: answers the scale dialog instead of showing it (the value, or none for Cancel).
  static std::function<std::optional<int>(int current)>& scaleDialogResponder();
  // Weight and width class names for the class fields, by their numbers.
  static QStringList weightClasses();
  static QStringList widthClasses();

  // Features pane: prefixes, classes and features (plain, or automatic by name), the automatic
  // code made again, and a compile whose error is shown with a "Show" that selects its place.
  void addPrefix();
  void addClass(const QString& automaticName = {});
  void addFeature(const QString& automaticName = {});
  void makeFeature();
  void compileFeatures();
  // Selects the feature (or class) with that name and puts the cursor on the line (from 1).
  void selectFeatureWithTag(const QString& tag, int line, bool isClass = false);
  // Whether the highlighter shows this token red (it has no value for the font's first instance).
  bool tokenIsRed(const QString& token) const;

  // Copy and Paste of the focused table or list: parameters, masters, instances as property-list
  // text on the clipboard.
  void copy();
  void paste();

  // Shows one row per axis (at most six), each with the axis's name; hides the rest.
  static void setAxisRows(const std::vector<QLineEdit*>& fields, const QVariantList& axes);

  // Re-reads every field and list from the font (after a change from elsewhere: undo, a script).
  void reloadFromFont();

 private:
  struct Field;
  void loadWindow();
  QWidget* makeFontPane();
  QWidget* makeMastersPane();
  QWidget* makeInstancesPane();
  QWidget* makeFeaturesPane();
  QWidget* makeOtherPane();
  void tabDidChange(int index);
  void bindLine(QLineEdit* field, const QString& key, std::function<VQModelObject*()> owner,
                std::function<QString()> read, std::function<void(const QString&)> write);
  void bindNumber(QDoubleSpinBox* box, const QString& key, std::function<VQModelObject*()> owner,
                  std::function<double()> read, std::function<void(double)> write);
  void bindCheck(QCheckBox* box, const QString& key, std::function<VQModelObject*()> owner, std::function<bool()> read,
                 std::function<void(bool)> write);
  void observeModel();
  void stopObserving();
  void scheduleReload();
  void reloadLists();
  void reloadFields();
  void reloadFeatureText();
  void commitFeatureText();
  VQModelObject* selectedFeatureObject() const;
  void routeToDialog(fontinfo::ParameterTable* table, int row);
  template <class T>
  void addFeatureItem(const QString& automaticName);
  void installTokenHighlighter();
  void reloadZones();
  void presentError(const QString& description, const QString& suggestion);

  VQFont* font_ = nullptr;
  VQWindowController* mainController_ = nullptr;
  QPointer<VQFontInfoPanel> window_;
  QPointer<QTabWidget> tabs_;
  std::unique_ptr<VQPrefsPanel> prefs_;
  fontinfo::ParameterTable* fontTable_ = nullptr;
  fontinfo::ParameterTable* masterParamTable_ = nullptr;
  fontinfo::ParameterTable* instanceParamTable_ = nullptr;
  QListWidget* masterList_ = nullptr;
  QListWidget* instanceList_ = nullptr;
  QListWidget* featureList_ = nullptr;
  QPlainTextEdit* featureText_ = nullptr;
  QPlainTextEdit* notesText_ = nullptr;
  QLineEdit* searchField_ = nullptr;
  QTableWidget* zonesTable_ = nullptr;
  std::vector<QLineEdit*> masterAxisNames_, instanceAxisNames_;
  std::vector<QDoubleSpinBox*> masterAxisValues_, instanceAxisValues_;
  std::vector<std::unique_ptr<Field>> fields_;
  struct Observation {
    VQModelObject* object;
    std::weak_ptr<void> alive;
    int token;
  };
  std::vector<Observation> observations_;
  bool reloadPending_ = false;
  bool reloading_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};
