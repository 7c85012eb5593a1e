#pragma once
// The application's document controller: the application's own document types, plus the
// document classes and types that plug-ins declare. Made first at start so it is the shared one.
#include <QMap>

#include "platform/DocumentController.h"

class VQMenu;

class VQDocumentController : public platform::DocumentController {
  Q_OBJECT
 public:
  VQDocumentController();
  ~VQDocumentController() override;

  // The application delegate's registry of plug-in document classes (type → class name).
  using PluginFileTypesSource = std::function<QMap<QString, QString>()>;
  void setPluginFileTypesSource(PluginFileTypesSource source) { pluginFileTypes_ = std::move(source); }
  QMap<QString, QString> pluginFileTypes() const;

  QStringList documentClassNames() const override;
  platform::ClassInfo documentClassForType(const QString& type) const override;
  QStringList openableTypes() const override;
  // A file URL whose relative path begins with "~/" opens the file below the home folder.
  void openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenCompletion completion) override;

  // Makes the shared controller and gives the delegate the File menu's commands.
  static VQDocumentController* install(VQMenu* delegate);
  void addMenuCommands(VQMenu* delegate);

 private:
  PluginFileTypesSource pluginFileTypes_;
};
