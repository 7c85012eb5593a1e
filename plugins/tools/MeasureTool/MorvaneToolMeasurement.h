#pragma once
// The measuring tool: a drag draws a measuring line across the edit view; every place where it
// crosses an outline of a glyph of the text is marked, with the distances between neighbouring
// places and the line's angle; "g" turns the line into a guideline. While the tool is current the
// active layer's nodes, segments and anchors carry their coordinates. Over the text tool it shows
// one level line across the text instead, with every glyph's side bearings at that height.
#include <QCursor>

#include "core/plugin/VQToolPlugin.h"

class MorvaneToolMeasurement : public VQToolPlugin {
 public:
  MorvaneToolMeasurement();
  ~MorvaneToolMeasurement() override;

  quint64 interfaceVersion() const override { return 1; }
  quint64 groupID() const override { return 31; }
  qint64 tempTrigger() const override { return -1; }
  QString title() const override;
  QString trigger() const override;
  QIcon toolBarIcon() const override { return toolBarIcon_; }
  void willActivate() override;
  bool willSelectTempTool(platform::Object*) override { return !dragging_; }
  void drawBackground() override;
  void drawForeground() override;
  QList<platform::ViewController*> inspectorViewControllers() override;
  bool respondsToSelector(std::string_view selector) const override;

  void mouseDown(const platform::Event& event) override;
  void mouseDragged(const platform::Event& event) override;
  void mouseUp(const platform::Event& event) override;
  void mouseDoubleDown(const platform::Event& event) override;
  bool keyDown(const platform::Event& event) override;

  // The ends and crossings of the line in order along it, in the active glyph's coordinates.
  void calculateIntersectionsForDrag();
  const std::vector<QPointF>& intersections() const { return intersections_; }
  QPointF draggEnd() const { return draggEnd_; }
  // Whether the window's layers are drawn by the text tool.
  bool textMode() const;
  // The height of the text mode's line; a value that is not finite reads as 100.
  static double measurementLineHeight();

  // The labels of the last drawing pass, as drawn: text, view point and alignment code.
  struct Label {
    QString text;
    QPointF at;
    int alignment;
    enum Kind { Distance, Angle, SideBearing, Node, Segment, Anchor } kind;
  };
  const std::vector<Label>& labels() const { return labels_; }

 private:
  void badge(const QString& text, QPointF at, int alignment, Label::Kind kind);
  void label(const QString& text, QPointF at, const QColor& color, int alignment, Label::Kind kind);
  void drawTextMode();
  void drawLayerLabels();
  QPointF snapped(QPointF p);
  QIcon toolBarIcon_;
  QCursor cursor_;
  QPointF draggEnd_ = VQUnsetPoint;
  std::vector<QPointF> intersections_;
  std::vector<Label> labels_;
};
