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

// The edit view's line-break layer (a layer subclass the bridge does not link): how to tell one
// among laid-out layers, make one, and read and set its control character. Set once by whoever
// links the edit view (registerEditViewClasses); unset, scripts cannot make one.
struct ControlLayerClass {
  std::function<bool(const VQLayer*)> isControlLayer;
  std::function<std::unique_ptr<VQLayer>(char16_t character)> make;
  std::function<int(const VQLayer*)> character;
  std::function<void(VQLayer*, int)> setCharacter;
};
void setControlLayerClass(ControlLayerClass c);
const ControlLayerClass& controlLayerClass();
// Fills the above from the edit view (MorvaneBridgeEditView.cpp, in morvane_python_editview).
void registerEditViewClasses();

}  // namespace morvane::python
