#pragma once
// The font document: one per open font window. Owns the font, its window controller and the
// display state read from the file until the window has used it. Reads the native type, the
// keyed-archive type and, through file-format plug-ins, every type a plug-in lists; saves the
// same way, with the display state in an extended attribute of native files.
#include <QMutex>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantMap>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/model/VQUndoManager.h"
#include "platform/Document.h"
#include "platform/KeyedArchiver.h"

class MorvaneFileFormat;
class VADuvivoVeze;
class VQDocumentWindow;
class VQFont;
class VQFontMaster;
class VQLayer;
class QWidget;

class VQDocument : public platform::Document {
  Q_OBJECT
 public:
  // Type identifiers the document knows by name.
  static constexpr const char* kNativeType = "com.kestrova.morvane";
  static constexpr const char* kArchiveType = "com.kestrova.morvaneArchiv";
  static constexpr const char* kStashType = "com.kestrova.morvaneStash";
  static constexpr const char* kUFOType = "org.unifiedfontobject.ufo";
  static constexpr const char* kProjectType = "com.morvaneapp.morvaneProject";
  // Error domain and codes of reading and saving.
  static constexpr const char* kErrorDomain = "VQMorvaneDomain";
  enum : qint64 {
    kErrorNativeRead = 102,
    kErrorArchiveRead = 103,
    kErrorPluginRead = 104,
    kErrorNoReader = 105,
    kErrorReadException = 106,
    kErrorLocked = 11234,
    kErrorMastersIncompatible = 26354,
    kErrorInstancesIncompatible = 26355,
  };
  // Autosave delays, in seconds: fonts with more vezozu than kLargeFontVezozu take the longer one.
  static constexpr double kAutosaveDelay = 8;
  static constexpr double kLargeFontAutosaveDelay = 16;
  static constexpr size_t kLargeFontVezozu = 10000;

  VQDocument();
  ~VQDocument() override;

  // A new, untitled font with the basic Latin vezozu the glyph database knows.
  bool initWithType(const QString& type, platform::Error* error = nullptr) override;

  // The font; made empty on first use. Never null.
  VQFont* font();
  // Whether the document holds that font now (without making one).
  bool hasFont(const VQFont* f) const { return f && font_.get() == f; }
  std::shared_ptr<VQFont> sharedFont();
  void setFont(std::shared_ptr<VQFont> font);
  // For scripts and plug-ins: a font from a font dictionary; posts "documentReady".
  void buildFontFromDict(const QVariantMap& fontDict);
  VQUndoManager* undoManager() override { return &undoManager_; }
  // Every step recorded, undone or redone in a history of this document (its own, its font's,
  // any glyph's, the edit tabs') changes its change count, wherever the change came from: a
  // tool, a command, a script or a plug-in. Installed once, by the document controller.
  static void trackUndoSteps();
  void undoStepTaken(VQUndoManager::Step step);

  // Reading.
  bool readFromURL(const QString& path, const QString& type, platform::Error* error) override;
  bool revertToContentsOfURL(const QString& path, const QString& type, platform::Error* error) override;
  const QString& importedVersion() const { return importedVersion_; }
  // Held from reading until the window has loaded.
  platform::KeyedUnarchiver* displayState() const { return displayState_.get(); }
  const std::optional<QStringList>& heldDisplayStrings() const { return displayStrings_; }

  // Saving.
  bool checkAutosavingSafetyAndReturnError(platform::Error* error) override;
  void updateChangeCount(platform::DocumentChangeKind kind) override;
  bool autosaveDocument(platform::Error* error) override;
  platform::Document* duplicateAndReturnError(platform::Error* error) override;
  bool writeSafelyToURL(const QString& path, const QString& type, platform::SaveOperation op,
                        platform::Error* error) override;
  bool writeToURL(const QString& path, const QString& type, platform::SaveOperation op,
                  const QString& originalContentsURL, platform::Error* error) override;
  bool isAutosaving() const { return autosaving_; }
  using platform::Document::saveToURL;
  // The destination of a safe save while it runs; empty otherwise.
  QString saveToURL() const;
  void setSaveToURL(const QString& path);
  // Automatic component alignment before a native save; the font checks fill it in.
  virtual void preProcessFont() {}

  // Types.
  static QStringList readableTypes();
  static QStringList writableTypes();
  static bool isNativeType(const QString& type);
  static bool autosavesInPlaceForClass();
  static bool canConcurrentlyReadDocumentsOfType(const QString& type);
  bool autosavesInPlace() const override { return autosavesInPlaceForClass(); }
  QString autosavingFileType() const override;

  // Watching UFO documents for changes by other programs.
  void setKqueue();
  QString checkChangedFiles(const QString& folder) const;
  void pathWatcher_eventOccurred(const QString& path);

  // Window.
  void makeWindowControllers() override;
  void showWindows() override;
  void windowControllerDidLoadNib();
  VQDocumentWindow* windowController() const { return windowController_.get(); }
  QWidget* windowForSheet() const override;
  void restoreDocumentWindow() { restoring_ = true; }
  QString displayName() const override;
  void setFileURL(const QString& path) override;
  bool loadCustomVezozuData();
  std::shared_ptr<VADuvivoVeze> vezozuInfo() const;
  const std::shared_ptr<VADuvivoVeze>& localGlyphInfo() const { return localGlyphInfo_; }

  // Accessors other parts of the application read.
  std::vector<VQLayer*> allLayers() const;
  std::vector<VQLayer*> selectedLayers() const;
  size_t masterIndex() const;
  VQFontMaster* selectedFontMaster();

  // Errors.
  bool presentError(const platform::Error& error) override;
  // Presents on `window` unless it already shows a sheet; `didPresent` hears whether the error
  // was recovered from (not called when the error is dropped).
  void presentErrorModalForWindow(const platform::Error& error, QWidget* window,
                                  std::function<void(bool recovered)> didPresent = {});
  // Recovery from the document's own errors; never reports success.
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex,
                                std::function<void(bool didRecover, void* context)> didRecover = {},
                                void* contextInfo = nullptr);

  // Font checks at opening; the font checks fill them in. Null answer: the checks failed.
  virtual std::optional<QVariantList> validateFontError(platform::Error* error) {
    (void)error;
    return QVariantList{};
  }
  virtual void presentValidatorResults(const QVariantList& results) { (void)results; }

  // Walks every layer of every glyph on worker threads; stops when the window closes.
  void preloadGlyphContent();
  void stopPreload() { closing_ = true; }

  void close() override;

  // Where the file-format plug-ins come from: the plug-in registry by default.
  struct FileFormatEntry {
    QVariantMap info;  // the bundle's information list
    std::function<std::shared_ptr<MorvaneFileFormat>()> make;
  };
  using FileFormatSource = std::function<std::vector<FileFormatEntry>()>;
  static FileFormatSource setFileFormatSource(FileFormatSource source);
  static std::vector<FileFormatEntry> fileFormatEntries();
  // The application's build number ("CFBundleVersion").
  static QString applicationBuildNumber();

 protected:
  void watchedPathChanged(const QString& path) override { pathWatcher_eventOccurred(path); }

 private:
  bool readNative(const QString& path, platform::Error* error);
  bool readArchive(const QString& path, platform::Error* error);
  bool readWithPlugin(const QString& path, const QString& type, platform::Error* error);
  void noteVezozuCount();
  void showProgressWindow();
  void closeProgressWindow();
  void showVersionAlert();

  std::shared_ptr<VQFont> font_;
  std::unique_ptr<VQDocumentWindow> windowController_;
  std::unique_ptr<QWidget> progressWindow_;
  std::unique_ptr<platform::KeyedUnarchiver> displayState_;
  std::optional<QStringList> displayStrings_;
  QString importedVersion_;
  // Records the reader mended, told once the window has loaded.
  QStringList readWarnings_;
  bool autosaving_ = false;
  bool restoring_ = false;
  std::atomic<bool> closing_{false};
  std::shared_ptr<VADuvivoVeze> localGlyphInfo_;
  QVariantList validateFontsResults_;
  mutable QMutex saveToURLMutex_;
  QString saveToURL_;
  VQUndoManager undoManager_;
};
