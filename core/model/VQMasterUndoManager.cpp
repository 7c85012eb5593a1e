/*
 * Chooses between two undo histories: the inherited one goes first, and the target's is used when
 * the inherited one has nothing to undo or redo. The target is looked up anew on each call, so it
 * may change between calls. A target that is this same manager is ignored, because forwarding to
 * it would recurse without end.
 */
#include "core/model/VQMasterUndoManager.h"

#include "platform/ClassRegistry.h"

VQMasterUndoManager::VQMasterUndoManager() = default;
VQMasterUndoManager::~VQMasterUndoManager() = default;

bool VQMasterUndoManager::canUndo() const {
  if (VQUndoManager::canUndo()) return true;
  VQUndoManager* t = targetUndoManager();
  return t && t != this && t->canUndo();
}

bool VQMasterUndoManager::canRedo() const {
  if (VQUndoManager::canRedo()) return true;
  VQUndoManager* t = targetUndoManager();
  return t && t != this && t->canRedo();
}

void VQMasterUndoManager::undo() {
  if (VQUndoManager::canUndo()) return VQUndoManager::undo();
  if (VQUndoManager* t = targetUndoManager(); t && t != this) t->undo();
}

void VQMasterUndoManager::redo() {
  if (VQUndoManager::canRedo()) return VQUndoManager::redo();
  if (VQUndoManager* t = targetUndoManager(); t && t != this) t->redo();
}

// Makes the same choice as undo(), so the name belongs to the action that would run.
QString VQMasterUndoManager::undoActionName() const {
  if (VQUndoManager::canUndo()) return VQUndoManager::undoActionName();
  VQUndoManager* t = targetUndoManager();
  return t && t != this ? t->undoActionName() : QString();
}

QString VQMasterUndoManager::redoActionName() const {
  if (VQUndoManager::canRedo()) return VQUndoManager::redoActionName();
  VQUndoManager* t = targetUndoManager();
  return t && t != this ? t->redoActionName() : QString();
}

MORVANE_REGISTER_CLASS(VQMasterUndoManager);
