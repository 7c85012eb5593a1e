#pragma once
// What the Undo and Redo commands need of an undo history, whoever keeps it. The responder chain
// answers one through Responder::undoManager; the window performs "undo:" and "redo:" on it and
// names the step in the menu. Header-only: the model's histories derive from it in every program
// that links the model, the fuzz targets included.
#include <QCoreApplication>
#include <QString>

namespace platform {

class UndoManaging {
 public:
  virtual ~UndoManaging() = default;
  virtual bool canUndo() const = 0;
  virtual bool canRedo() const = 0;
  virtual void undo() = 0;
  virtual void redo() = 0;
  virtual QString undoActionName() const = 0;
  virtual QString redoActionName() const = 0;

  // "Undo" or "Undo <step>", as the Edit menu shows it.
  static QString undoMenuTitleForUndoActionName(const QString& name) {
    const QString undo = QCoreApplication::translate("MainMenu", "Undo");
    return name.isEmpty() ? undo : undo + QLatin1Char(' ') + name;
  }
  static QString redoMenuTitleForUndoActionName(const QString& name) {
    const QString redo = QCoreApplication::translate("MainMenu", "Redo");
    return name.isEmpty() ? redo : redo + QLatin1Char(' ') + name;
  }
  QString undoMenuItemTitle() const { return undoMenuTitleForUndoActionName(canUndo() ? undoActionName() : QString()); }
  QString redoMenuItemTitle() const { return redoMenuTitleForUndoActionName(canRedo() ? redoActionName() : QString()); }
};

}  // namespace platform
