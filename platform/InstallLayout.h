#pragma once
// Where the program's own files lie, worked out from the folder of the running program (or of one
// of its libraries), so that the build's tree and an installation under any prefix both work:
//   build tree:  <root>/bin, <root>/lib, <root>/PlugIns, <root>/QuickLook, <root>/share/Morvane
//   installed:   <prefix>/bin, <prefix>/lib/morvane{,/PlugIns,/QuickLook}, <prefix>/share/morvane
#include <QString>

namespace platform {

struct InstallLayout {
  QString bundleFolder;    // the application's own bundle: holds PlugIns/ and QuickLook/
  QString libraryFolder;   // the shared libraries
  QString resourceFolder;  // glyph data, tool shims

  // Around a program folder (<...>/bin) or a library folder (<root>/lib, <prefix>/lib/morvane).
  static InstallLayout aroundFolder(const QString& folder);
  // Around the running program; the current folder stands in when there is no application object.
  static InstallLayout running();
};

}  // namespace platform
