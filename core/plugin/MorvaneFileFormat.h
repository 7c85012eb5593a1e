#pragma once
// File-format plug-ins (`morvaneFileFormat` bundles): export tabs, and reading and writing of the
// document types their bundle lists.
#include <QIcon>

#include "core/plugin/MorvanePluginTypes.h"

class MorvaneFileFormat : public virtual platform::Object {
 public:
  ~MorvaneFileFormat() override;

  // Export from the export sheet; the plug-in chooses the destination itself.
  virtual bool writeFont(VQFont* font, platform::Error* error) = 0;
  // Saving a document in a type the bundle lists as writable.
  virtual bool writeFont(VQFont* font, const QUrl& toURL, platform::Error* error) = 0;
  // Opening a file of a type the bundle lists as readable; null with *error filled on failure.
  virtual std::shared_ptr<VQFont> fontFromURL(const QUrl& url, const QString& ofType,
                                              platform::Error* error) = 0;
  // The plug-in's own progress window, closed by the host when a write fails; may be null.
  virtual QWidget* progressWindow() = 0;
  virtual quint64 interfaceVersion() const = 0;
  virtual QString title() const = 0;
  // Content of the export-sheet tab; null gives an empty tab.
  virtual QWidget* exportSettingsView() = 0;
  virtual std::shared_ptr<VQFont> font() const = 0;
  virtual void setFont(std::shared_ptr<VQFont> font) = 0;
  // Order of the file-format instances and of the export-sheet tabs, ascending.
  virtual quint64 groupID() const = 0;
  virtual QString toolbarTitle() const = 0;
  virtual QString toolbarIconName() const = 0;

  // Optional; each is used only when respondsToSelector answers yes for it.
  virtual void loadPlugin() {}                                                       // "loadPlugin"
  virtual bool importFile(VQFont*, const QUrl& /*fromURL*/, platform::Error*) { return false; }  // "importFile:fromURL:error:"
  virtual void cancelExport() {}                                                     // "cancelExport"
  virtual QVariantMap exportOptions() const { return {}; }                           // "exportOptions"
  virtual void setExportOptions(const QVariantMap&) {}                               // "setExportOptions:"
};
