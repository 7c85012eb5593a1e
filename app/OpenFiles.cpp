#include "app/OpenFiles.h"

#include <QFileInfo>
#include <QUrl>

#include "platform/DocumentController.h"

namespace morvane {

int openFilesFromCommandLine(platform::DocumentController* documents, const QStringList& arguments) {
  if (!documents) return 0;
  int opened = 0;
  for (const QString& arg : arguments) {
    if (arg.startsWith(QLatin1Char('-'))) continue;
    const QString path = QFileInfo(arg).absoluteFilePath();
    documents->openDocumentWithContentsOfURL(QUrl::fromLocalFile(path), true,
                                             [&](platform::Document* d, bool, const platform::Error& e) {
                                               if (d) {
                                                 ++opened;
                                                 return;
                                               }
                                               platform::Error shown = e;
                                               const QString key = QString::fromLatin1(platform::kFilePathErrorKey);
                                               if (!shown.userInfo().contains(key)) shown.userInfo().insert(key, path);
                                               documents->presentError(shown);
                                             });
  }
  return opened;
}

}  // namespace morvane
