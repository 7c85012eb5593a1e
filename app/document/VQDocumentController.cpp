/*
 * Adds plug-in documents to the base controller's registry. The constructor registers the built-in
 * classes and types; the lookup overrides ask the base first and then add what pluginFileTypes()
 * reports, which is read afresh at each call. Opening a URL also registers the file types that
 * plug-in bundles declare before the base does the opening. install() makes the controller if
 * there is no shared one and connects the menu commands.
 */
#include "app/document/VQDocumentController.h"

#include <QDir>

#include "app/VQApplication.h"
#include "app/VQMenu.h"
#include "app/document/VQDocument.h"
#include "app/install/VQInstallPluginDocument.h"

VQDocumentController::VQDocumentController() {
  // The application's own types; file-format plug-ins add theirs through their bundles.
  registerDocumentClass(QStringLiteral("VQDocument"), [] { return std::make_shared<VQDocument>(); });
  // The last field of each type ties it to a document class, so this string must equal the name
  // registered just above.
  const QString doc = QStringLiteral("VQDocument");
  registerDocumentType({QString::fromLatin1(VQDocument::kNativeType), {QStringLiteral("morvane")}, doc});
  registerDocumentType({QString::fromLatin1(VQDocument::kArchiveType), {QStringLiteral("morvanearchiv")}, doc});
  registerDocumentType({QString::fromLatin1(VQDocument::kStashType), {QStringLiteral("morvanestash")}, doc});
  registerDocumentType({QString::fromLatin1(VQDocument::kUFOType), {QStringLiteral("ufo")}, doc});
  registerDocumentType({QStringLiteral("public.opentype-font"), {QStringLiteral("otf")}, doc});
  registerDocumentType({QStringLiteral("public.truetype-ttf-font"), {QStringLiteral("ttf")}, doc});
  registerDocumentType({QStringLiteral("com.adobe.postscript-pfb-font"), {QStringLiteral("pfb")}, doc});
  registerDocumentType({QStringLiteral("com.adobe.postscript-pfa-font"), {QStringLiteral("pfa")}, doc});
  // Opening a plug-in bundle installs it.
  registerDocumentClass(QString::fromLatin1(VQInstallPluginDocument::kClassName),
                        [] { return std::make_shared<VQInstallPluginDocument>(); });
  registerDocumentType({QString::fromLatin1(VQInstallPluginDocument::kType), VQInstallPluginDocument::bundleExtensions(),
                        QString::fromLatin1(VQInstallPluginDocument::kClassName)});
  setAutosavingDelay(VQDocument::kAutosaveDelay);
  VQDocument::trackUndoSteps();
}

VQDocumentController::~VQDocumentController() = default;

// An injected source wins over the menu delegate's registry. With neither of them, for example
// without an application object, the map is empty.
QMap<QString, QString> VQDocumentController::pluginFileTypes() const {
  if (pluginFileTypes_) return pluginFileTypes_();
  VQApplication* app = VQApplication::sharedApplication();
  VQMenu* menu = app ? app->menuDelegate() : nullptr;
  return menu ? menu->pluginFileTypes() : QMap<QString, QString>{};
}

QStringList VQDocumentController::documentClassNames() const {
  QStringList names = platform::DocumentController::documentClassNames();
  const QMap<QString, QString> types = pluginFileTypes();
  for (auto it = types.cbegin(); it != types.cend(); ++it)
    if (!names.contains(it.value())) names << it.value();
  return names;
}

platform::ClassInfo VQDocumentController::documentClassForType(const QString& type) const {
  platform::ClassInfo cls = platform::DocumentController::documentClassForType(type);
  // A base result with a factory is final, so a plug-in cannot take over a type the base already
  // resolves.
  if (cls.factory) return cls;
  // value() gives an empty string for a type that no plug-in reports, and the caller then gets a
  // default ClassInfo.
  const QString name = pluginFileTypes().value(type);
  if (name.isEmpty()) return {};
  return platform::ClassRegistry::shared().classNamed(name);
}

QStringList VQDocumentController::openableTypes() const {
  QStringList types = platform::DocumentController::openableTypes();
  const QMap<QString, QString> plugin = pluginFileTypes();
  for (auto it = plugin.cbegin(); it != plugin.cend(); ++it)
    if (!types.contains(it.key())) types << it.key();
  return types;
}

void VQDocumentController::openDocumentWithContentsOfURL(const QUrl& url, bool display, OpenCompletion completion) {
  QUrl target = url;
  // A URL with another scheme passes through unchanged. With a home folder of /home/me, "~/a.ufo"
  // loses its tilde through mid(1) and becomes /home/me/a.ufo; any other path without a scheme
  // becomes a file URL as it stands.
  if (url.isLocalFile() || url.scheme().isEmpty()) {
    const QString path = url.isLocalFile() ? url.toLocalFile() : url.path();
    if (path.startsWith(QLatin1String("~/"))) target = QUrl::fromLocalFile(QDir::homePath() + path.mid(1));
    else if (url.scheme().isEmpty()) target = QUrl::fromLocalFile(path);
  }
  // Plug-ins name the extensions of the types they read.
  for (const auto& entry : VQDocument::fileFormatEntries())
    for (const QVariant& e : entry.info.value(QStringLiteral("CFBundleDocumentTypes")).toList()) {
      const QVariantMap type = e.toMap();
      const QString role = type.value(QStringLiteral("CFBundleTypeRole")).toString();
      if (role != QLatin1String("Editor") && role != QLatin1String("Viewer")) continue;
      QStringList extensions;
      for (const QVariant& x : type.value(QStringLiteral("CFBundleTypeExtensions")).toList()) extensions << x.toString().toLower();
      const QVariantList ids = type.value(QStringLiteral("LSItemContentTypes")).toList();
      if (extensions.isEmpty() || ids.isEmpty()) continue;
      // The first identifier alone stands for the entry; further ones are not registered.
      const QString id = ids.first().toString();
      bool known = false;
      // The scan runs at every open, so an identifier that is already registered is skipped. The
      // first entry to name it also fixes its extensions.
      for (const auto& t : documentTypes()) known = known || t.identifier == id;
      if (!known) registerDocumentType({id, extensions, QStringLiteral("VQDocument")});
    }
  // Comes last so that the types registered above are in place when the base opens the target.
  platform::DocumentController::openDocumentWithContentsOfURL(target, display, std::move(completion));
}

VQDocumentController* VQDocumentController::install(VQMenu* delegate) {
  auto* controller = qobject_cast<VQDocumentController*>(sharedDocumentController());
  // The cast gives null both when there is no shared controller and when it is of another class.
  // Only the first case creates one; in the second nothing is made and the result is null.
  if (!controller && !sharedDocumentController()) controller = new VQDocumentController;
  if (controller) controller->addMenuCommands(delegate);
  return controller;
}

void VQDocumentController::addMenuCommands(VQMenu* delegate) {
  // The actions keep a bare pointer, so the controller must outlive the delegate's use of them.
  VQDocumentController* controller = this;
  if (delegate) {
    delegate->setAction("newDocument:", [controller](const platform::ActionSender&) { controller->newDocument(); });
    delegate->setAction("openDocument:", [controller](const platform::ActionSender&) { controller->openDocument(); });
  }
}
