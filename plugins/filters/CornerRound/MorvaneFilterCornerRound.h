#pragma once
// The corner-round filter: replaces sharp corners by cubic arcs of a radius, previewed in a small
// dialog, and applied at export from a "CornerRound;radius;flag;" filter parameter.
#include <QPointer>
#include <mutex>

#include "core/filters/VQFilterPlugin.h"
#include "core/plugin/VQCornerRounding.h"

class QLineEdit;
class QCheckBox;
class VQNode;

class MorvaneFilterCornerRound : public VQFilterPlugin, public VQCornerRounding {
 public:
  MorvaneFilterCornerRound();
  ~MorvaneFilterCornerRound() override;

  QString title() const override;
  QString keyEquivalent() const override { return {}; }
  QWidget* view() override;
  bool respondsToSelector(std::string_view selector) const override;

  platform::Error setup() override;
  void process(QObject* sender) override;
  void final() override;
  QString customParameterString() const override;
  void processFont(VQFont* font, const QVariantList& arguments) override;
  void processLayer(VQLayer* layer, const QVariantList& arguments) override;
  void roundLayer(VQLayer* layer);

  // The radius field's action: ignores values of 1 or less and values that are no number.
  void setRadius(double value);
  double radius() const { return radius_; }
  bool visualCorrect() const { return visualCorrect_; }
  void setVisualCorrect(bool on);
  // The dialog's controls (made with the view).
  QLineEdit* radiusField() const { return radiusField_; }
  QCheckBox* visualCorrectBox() const { return visualCorrectBox_; }

  // The rounding itself; keeps no state.
  static void roundLayer(VQLayer* layer, double radius, bool checkSelection, bool visualCorrect, bool grid);
  static void macheEckeAtNode(VQNode* node, double radius, bool selected, bool visualCorrect, bool grid);
  // The corner's angle in degrees, or 2^63 when there is no corner.
  static double winkel(const VQNode* node, double radius);
  static bool needsRoundingForNode(const VQNode* node, double radius);
  void roundLayerCorners(VQLayer* layer, double radius, bool checkSelection, bool visualCorrect, bool grid) override {
    roundLayer(layer, radius, checkSelection, visualCorrect, grid);
  }

  // Reads a parameter's arguments (element 0 the filter's word): false with fewer than two.
  static bool parseArguments(const QVariantList& arguments, double* radius, bool* visualCorrect);

  // The dialog's layout builds these.
  void setControls(QWidget* view, QLineEdit* radiusField, QCheckBox* visualCorrect);

 private:
  void showRadius();
  double radius_ = 0;
  bool visualCorrect_ = false;
  QPointer<QLineEdit> radiusField_;
  QPointer<QCheckBox> visualCorrectBox_;
  mutable std::mutex exportLock_;
};
