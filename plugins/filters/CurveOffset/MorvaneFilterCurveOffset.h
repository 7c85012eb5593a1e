#pragma once
// The curve-offset filter: offsets the outlines of the selected layers by a horizontal and a
// vertical distance, or strokes them, previewed in a dialog and applied at export from a
// "CurveOffset;x;y;stroke;position;" parameter. Below the dialog: the layer step and the path step
// (a path offset to one side, or turned into the closed outline of a stroke along it, its offset
// segments joined at miters).
#include <QPointer>
#include <memory>
#include <optional>
#include <vector>

#include "core/filters/VQFilterPlugin.h"
#include "core/geometry/VQPathSegment.h"

class QCheckBox;
class QLineEdit;
class VQPath;

class MorvaneFilterCurveOffset : public VQFilterPlugin {
 public:
  MorvaneFilterCurveOffset();
  QString title() const override;
  QString actionName() const override;
  QWidget* view() override;
  bool respondsToSelector(std::string_view selector) const override;
  platform::Error setup() override;
  void process(QObject* sender) override;
  void final() override;
  QString customParameterString() const override;
  void processFont(VQFont* font, const QVariantList& arguments) override;
  void processLayer(VQLayer* layer, const QVariantList& arguments) override;

  // Dialog actions (the controls' values).
  void setOffsetX(double v);
  void setOffsetY(double v);
  void setPosition(double v);
  void setProportional(bool on);
  void setMakeStroke(bool on);
  void setAutoStroke(bool on);
  void setCapStyle(bool round);
  void setKeepCompatible(bool on);
  double offsetX() const { return offsetX_; }
  double offsetY() const { return offsetY_; }
  bool proportional() const { return proportional_; }

  // The layer step: every path of `source` (the target itself when null), or only those holding
  // selected nodes when the source has a selection, replaced in `target` by its offset, rounded to
  // the font's grid (at most whole units). Auto stroke narrows the outline horizontally first.
  static void offsetLayer(VQLayer* target, double offsetX, double offsetY, bool makeStroke, bool autoStroke, double position,
                          const VQLayer* source, unsigned capStyle, bool keepCompatibleOutlines);

  // The offset (or stroke) of `path`: each result path closed when the path is closed or a stroke
  // is made; a closed path stroked gives the reverse-side contour, then the forward-side one.
  // Positive distances move a counter-clockwise contour outwards. Quadratic runs are offset as
  // the cubics they equal. Non-finite distances or positions give no paths.
  static std::vector<std::unique_ptr<VQPath>> offsetPath(const VQPath& path, double offsetX, double offsetY, bool makeStroke,
                                                         double position = 0.5, unsigned capStyle = 0,
                                                         bool keepCompatibleOutlines = true);
  // One segment to the right of its direction (of the reversed direction with `reverse`); a cubic
  // that cannot be offset as a curve (handles collapsed onto its chord) is offset as the straight
  // cubic along its chord. No value for segments of another kind.
  static std::optional<VQPathSegment> offsetSegment(const VQPathSegment& segment, double offsetX, double offsetY, bool reverse);
  // Appends the cap from `in` to `out` to the segments: nothing when they are within 1 unit; a
  // straight segment for butt caps. Round caps need the round-font filter's arc, which this build
  // does not have: they are left out, as when that filter is missing.
  static void addLineCap(std::vector<VQPathSegment>& segments, VQPoint in, VQPoint out, unsigned capStyle, double offsetX,
                         double offsetY);
  // Makes consecutive segments meet: at a miter no longer than 3 times the larger distance, else
  // by a bevel; with `keep` without adding segments.
  static void connectOffsettedSegments(std::vector<VQPathSegment>& segments, bool closed, double limitX, double limitY, bool keep);

 private:
  void showValues();
  void updatePositionFieldState();
  double offsetX_ = 0, offsetY_ = 0, position_ = 0.5;
  bool proportional_ = false, makeStroke_ = false, autoStroke_ = false, keepCompatible_ = false;
  unsigned capStyle_ = 0;
  QPointer<QLineEdit> offsetXField_, offsetYField_, positionField_;
  QPointer<QCheckBox> proportionalBox_, makeStrokeBox_, autoStrokeBox_, capStyleBox_, keepBox_;
};
