#pragma once
// What the bridge module asks of the application: the front font and its selected layers, and the
// script operations of the application object. The application sets these once; tests set their
// own. Unset operations answer None (or do nothing).
#include <QString>
#include <functional>
#include <memory>
#include <vector>

class VQFont;
class VQLayer;
class VQUndoManager;

namespace morvane::python {

// A font document as scripts see it: its font, and whatever keeps a document that no window
// shows alive while the script holds it.
struct BridgeDocument {
  VQFont* font = nullptr;
  std::shared_ptr<void> keepAlive;
  QString filePath;
};

struct BridgeHooks {
  std::function<VQFont*()> currentFont;
  std::function<std::vector<VQLayer*>()> selectedLayers;
  std::function<std::vector<BridgeDocument>()> fontDocuments;  // front to back
  std::function<BridgeDocument(const QString& path, bool display)> openDocument;
  std::function<void()> newDocument;
  std::function<void(const QString& title, const QString& message, const QString& button)> showAlert;
  std::function<void()> clearLog;
  std::function<QString()> versionString;
  std::function<QString()> buildNumber;
  std::function<VQUndoManager*()> activeMasterUndoManager;
};

void setBridgeHooks(BridgeHooks hooks);
const BridgeHooks& bridgeHooks();

}  // namespace morvane::python
