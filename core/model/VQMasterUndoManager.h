#pragma once
// The edit view's undo manager ("VQMasterUndoManager", made by name without arguments). Actions
// registered with it directly (changes of the edit text) are undone first; when it has none,
// Undo and Redo go to the undo manager of the glyph being edited, which its owner names through
// setTargetUndoManager. So every glyph keeps its own history and the Undo command follows the
// glyph under the cursor.
#include "core/model/VQUndoManager.h"
#include "platform/Object.h"

#include <functional>

class VQMasterUndoManager : public VQUndoManager, public platform::Object {
 public:
  VQMasterUndoManager();
  ~VQMasterUndoManager() override;

  // Answers the glyph's undo manager (or null) each time Undo or Redo is asked for.
  void setTargetUndoManager(std::function<VQUndoManager*()> target) { target_ = std::move(target); }
  VQUndoManager* targetUndoManager() const { return target_ ? target_() : nullptr; }

  bool canUndo() const override;
  bool canRedo() const override;
  void undo() override;
  void redo() override;
  QString undoActionName() const override;
  QString redoActionName() const override;

 private:
  std::function<VQUndoManager*()> target_;
};
