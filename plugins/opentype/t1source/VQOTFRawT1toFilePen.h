#pragma once
// Writes one layer as Type 1 charstring text (operators and numbers, not yet encrypted): its
// PostScript hints with hint replacement, three-stem hints and flex, then the outline with the
// shortest move, line and curve operators. The caller writes the "hsbw" line before and
// "endchar" after.
#include "plugins/opentype/t1source/VQPSHints.h"
#include "plugins/opentype/t1source/VQPens.h"

#include <QByteArray>

class VQOTFRawT1toFilePen : public VQBasePen {
 public:
  VQOTFRawT1toFilePen(QByteArray* file, bool doRound);

  // Hints already prepared (VQPrepareHints); only PostScript ones are used.
  void startGlyph(const std::vector<VQPSHint>& hints);
  void startGlyph(const VQLayer* layer) override;  // reads and prepares the layer's hints
  void moveTo(QPointF p) override;
  void lineTo(QPointF p) override;
  void curveTo(QPointF p3, QPointF c1, QPointF c2) override;
  void closePath() override;
  void endPath() override;
  bool convertQuadratic2Cubic() const override { return true; }
  bool ignoreSingleNodes() const { return ignoreSingleNodes_; }
  void setIgnoreSingleNodes(bool i) { ignoreSingleNodes_ = i; }
  void setOptimiseQuadratic2Cubic(bool) {}

 private:
  bool updateActiveHintsForPoint(QPointF p);
  void writeHintsCall(bool replacement);
  bool writeTripleHint(std::vector<const VQPSHint*>& list, bool horizontal);
  bool flexAtPoint(QPointF p) const;
  bool validateFlex(bool horizontal) const;
  void flushPendingFlex();
  void plainCurve(QPointF c1, QPointF c2, QPointF p3);
  void num(double v);
  QPointF maybeRound(QPointF p) const;

  QByteArray* file_;
  QPointF firstPoint_;
  bool doRound_;
  bool hasDrawnAnything_ = false;
  std::vector<VQPSHint> allHints_;
  std::vector<int> overlappingV_, overlappingH_;  // indexes into allHints_
  std::vector<std::pair<int, int>> pairsH_, pairsV_;  // overlapping (earlier, later)
  std::vector<int> activeHints_;
  bool hintsActive_ = false;
  bool ignoreSingleNodes_ = false;
  QPointF flex_[7];
  bool flexPending_ = false;
  bool hasFlex_ = false;
};
