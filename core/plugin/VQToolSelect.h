#pragma once
// The select tool of the core: clicks select nodes, handles, anchors and components (Shift adds or
// removes), a drag on empty space draws a rubber band, a drag on the selection moves it from an
// untouched copy of the layer taken at the press (one undo step of the glyph; Shift keeps the move
// horizontal, vertical or diagonal), smooth nodes stay smooth, arrows nudge (Shift 10, Command
// 100 units), Delete and Backspace remove the selection. It draws nodes, handles and the rubber
// band in view units, and the metrics under every layer (the edited layer's metric lines, zones,
// side bearings and width; a light advance box for the others). Tools derive from it and
// override single steps.
#include "core/plugin/VQToolPlugin.h"

#include <QColor>
#include <QCursor>

class VQToolSelect : public MorvanePathPlugin {
 public:
  VQToolSelect();
  ~VQToolSelect() override;

  // --- Contract ---
  void modifierChanged(const platform::Event& event) override;
  void willActivate() override;
  void willDeactivate() override;
  bool willSelectTempTool(platform::Object* tempTool) override;
  void drawBackground() override;
  void drawSelection() override;
  void drawForeground() override;
  quint64 interfaceVersion() const override { return 1; }
  quint64 groupID() const override { return 10; }
  QString title() const override;
  QString trigger() const override;
  qint64 tempTrigger() const override { return 0x100000; }
  void drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) override;
  void drawMetricsForLayer(VQLayer* layer, QPointF atPoint, bool asActive) override;
  QList<VQLayer*> activeLayers() override;
  bool respondsToSelector(std::string_view selector) const override;

  // --- Events ---
  void mouseDown(const platform::Event& event) override;
  void mouseDragged(const platform::Event& event) override;
  void mouseUp(const platform::Event& event) override;
  bool keyDown(const platform::Event& event) override;

  // --- Steps that tools override ---
  // The node of `layer` near a point (glyph coordinates), other than `excludeNode`.
  virtual VQNode* nodeAtPoint(QPointF point, VQLayer* layer, VQNode* excludeNode);
  virtual void selectAtPoint(QPointF point, std::uint64_t modifier);
  virtual void selectInRect(QRectF rect, std::uint64_t modifier);
  // Moves the selection of every layer the tool edits by `delta` (glyph units) from where it
  // stood at the press.
  virtual void moveSelectionWithPoint(QPointF delta, std::uint64_t modifier);
  // Moves the selection of `layer` to the place of `shadowLayer`'s (the untouched copy) plus delta.
  virtual void moveSelectionLayer(VQLayer* layer, const VQLayer* shadowLayer, QPointF delta, std::uint64_t modifier);
  virtual void transformSelection(const VQTransform& transform);
  virtual void transformSelectionInLayer(VQLayer* layer, const VQLayer* shadowLayer, const VQTransform& transform);
  virtual QPointF transformOrigin() const { return transformOrigin_; }
  virtual void setTransformOrigin(QPointF origin) { transformOrigin_ = origin; }
  // Where a dragged point lands: on a node or anchor of the layer within reach that does not move
  // with the selection, else on a metric line or sidebearing within reach (each axis alone),
  // else unchanged. Reach is the handle size in view units.
  virtual QPointF snapAtPoint(QPointF point, std::uint64_t modifier);
  virtual void drawTransformBox(QRectF box, QPointF atPoint);
  // The nodes, handles and anchors of a layer at the active glyph's place, in view units.
  void drawNodesOfLayer(VQLayer* layer);
  virtual QCursor standardCursor() const;
  // The layers a selection change applies to: the layer itself here.
  virtual QList<VQLayer*> visibleLayersForLayer(VQLayer* layer);
  // Menu actions.
  virtual void selectAll();
  virtual void deselectAll();
  virtual void deleteBackward();
  // Moves the selection by a whole offset (arrow keys), one undo step.
  virtual void nudgeSelection(QPointF delta);

  // Handle size in view units.
  static double handleSize();

 protected:
  VQLayer* activeLayer() const;
  // The undo manager of a layer's glyph.
  static VQUndoManager* undoManagerForLayer(VQLayer* layer);
  // The histories of the layers being moved, each once.
  std::vector<VQUndoManager*> undoManagersOfShadowLayers() const;
  // Ends a move under way: one step of each glyph's history, registration on again.
  void finishMove();
  // Makes a smooth node's opposite handle follow the moved one, keeping its length.
  static void keepSmooth(VQLayer* layer, const VQLayer* shadowLayer, const std::vector<VQNode*>& movedNodes);

  QPointF transformOrigin_ = VQUnsetPoint;
  QPointF draggEnd_ = VQUnsetPoint;
  // Where the grabbed node or anchor stood at the start of a move (unset for other elements).
  QPointF grabStart_ = VQUnsetPoint;
  QPointF grabbedPosition() const;
  bool rubberBand_ = false;
  // Untouched copies of the edited layers, taken at the press of a move.
  std::vector<std::pair<VQLayer*, std::unique_ptr<VQLayer>>> shadowLayers_;
};
