#pragma once
// Pens: receivers of a layer's outline, drawn segment by segment. The export draws layers into
// them to write charstrings, autohinter input and outline keys.
#include <QByteArray>
#include <QPointF>
#include <QString>
#include <vector>

class VQLayer;
class VQComponent;

class VQBasePen {
 public:
  virtual ~VQBasePen();
  virtual void startGlyph(const VQLayer* layer) { (void)layer; }
  virtual void moveTo(QPointF p) = 0;
  virtual void lineTo(QPointF p) = 0;
  virtual void curveTo(QPointF p3, QPointF c1, QPointF c2) = 0;
  // Quadratic points: off-curve points then the end point. Pens that take cubics only answer
  // convertQuadratic2Cubic() and never receive this.
  virtual void qCurveTo(const std::vector<QPointF>& points);
  virtual void closePath() = 0;
  virtual void endPath() = 0;
  virtual void addComponent(const VQComponent* component);
  virtual bool convertQuadratic2Cubic() const { return false; }
  QPointF lastPoint() const { return lastPoint_; }

 protected:
  QPointF lastPoint_;
};

// Draws the layer's paths into the pen: closed paths start at their last on-curve node and end with
// closePath (a closing straight line is left implicit); open paths end with endPath. When
// ignoreOpenPaths is set, open paths are not drawn. Components are handed to addComponent.
void VQDrawLayerInPen(const VQLayer* layer, VQBasePen* pen, bool ignoreOpenPaths, bool withComponents = false);

// The outline text the autohinter reads: absolute coordinates, "mt", "dt", "ct", "cp", ending in "ed".
class VQBezStringPen : public VQBasePen {
 public:
  void setDoRound(bool r) { doRound_ = r; }
  bool doRound() const { return doRound_; }
  void startGlyph(const VQLayer* layer) override;
  void moveTo(QPointF p) override;
  void lineTo(QPointF p) override;
  void curveTo(QPointF p3, QPointF c1, QPointF c2) override;
  void closePath() override;
  void endPath() override;
  bool convertQuadratic2Cubic() const override { return true; }
  // The whole text; empty when nothing was drawn.
  QString charString() const;

 private:
  QByteArray num(double v) const;
  QByteArray text_;
  bool doRound_ = false;
};

// The outline key of the export caches: equal outlines give equal texts. Coordinates are whole
// units when the export rounds, exact otherwise.
class VQHashPen : public VQBasePen {
 public:
  void setDoRound(bool r) { doRound_ = r; }
  bool doRound() const { return doRound_; }
  const QString& hashString() const { return hashString_; }
  void setHashString(const QString& s) { hashString_ = s; }
  void startGlyph(const VQLayer* layer) override;
  void moveTo(QPointF p) override;
  void lineTo(QPointF p) override;
  void curveTo(QPointF p3, QPointF c1, QPointF c2) override;
  void qCurveTo(const std::vector<QPointF>& points) override;
  void closePath() override;
  void endPath() override {}
  void addComponent(const VQComponent* component) override;

 private:
  QString pt(QPointF p) const;
  QString hashString_;
  bool doRound_ = false;
};

// The key of a layer, as the export's caches use it.
QString VQHashForLayer(const VQLayer* layer, bool doRound);
