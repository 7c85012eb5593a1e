#pragma once
// Review marks on a glyph layer: text notes, arrows, circles, plus and minus signs. A click on
// empty canvas makes the kind chosen in the inspector ("VQAnnotateToolSelectedTool", 0 makes
// none); marks are selected, dragged, resized or turned by their handle, notes edited in place as
// plain text, and removed with the delete key. Every change is one step of the glyph's history.
#include <QHash>
#include <QPointer>
#include <memory>

#include "core/plugin/VQToolPlugin.h"
#include "platform/Window.h"

class QPlainTextEdit;
class QButtonGroup;

// The inspector: one exclusive row of buttons, column n for the value n of the user default.
class VQAnnotaionViewController : public platform::ViewController {
 public:
  void loadView() override;
  QButtonGroup* buttons() const { return buttons_; }

 private:
  QButtonGroup* buttons_ = nullptr;
};

class AnnotateTool : public VQToolSelect {
 public:
  AnnotateTool();
  ~AnnotateTool() override;

  quint64 groupID() const override { return 26; }
  QString title() const override;
  QString trigger() const override;
  void willActivate() override;
  void willDeactivate() override;
  bool willSelectTempTool(platform::Object* tempTool) override;
  QList<platform::ViewController*> inspectorViewControllers() override;
  bool respondsToSelector(std::string_view selector) const override;

  void mouseDown(const platform::Event& event) override;
  void mouseDoubleDown(const platform::Event& event) override;
  void mouseDragged(const platform::Event& event) override;
  void mouseUp(const platform::Event& event) override;
  void mouseMoved(const platform::Event& event) override;
  bool keyDown(const platform::Event& event) override;
  void selectAll() override;
  void deleteBackward() override;
  void drawBackground() override {}
  void drawForeground() override;

  // The annotation under a glyph point, and whether the point is on its handle.
  VQAnnotation* annotationAtPoint(QPointF point, VQLayer* layer, bool* onHandle);
  // Where an annotation's handle is, in glyph coordinates: a circle's at the bottom of its rim, an
  // arrow's at its tail, a note's at its right edge, a sign's at its centre.
  QPointF handlePosition(const VQAnnotation* a) const;
  QPlainTextEdit* noteEditor() const { return editor_; }
  // Ends the in-place editing of a note, storing its text.
  void endEditing();

 private:
  void beginChange(VQLayer* layer);
  void endChange(const QString& name);
  double arm() const;

  std::unique_ptr<VQAnnotaionViewController> inspector_;
  QPointF draggEnd_ = VQUnsetPoint;
  VQAnnotation* handleOf_ = nullptr;
  // The marks' dictionaries at the press, to move from and to record the change against.
  VQLayer* changing_ = nullptr;
  std::weak_ptr<void> changingLife_;
  std::vector<std::pair<VQAnnotation*, QVariantMap>> before_;
  QHash<const VQAnnotation*, QRectF> bounds_;
  QPointer<QPlainTextEdit> editor_;
  VQLayer* editedLayer_ = nullptr;
  std::weak_ptr<void> editedLife_;
  VQAnnotation* edited_ = nullptr;
};
