#pragma once
// How a tab bar looks: every metric and all drawing of a VQTabBarControl come from its style.
// "Yosemite" has flat full-height tabs separated by thin lines and follows the bar's light or dark
// look; "White" has tabs with curved top corners on a grey strip.
#include <QColor>
#include <QFont>
#include <QHash>
#include <QPainter>
#include <QRectF>
#include <QSizeF>
#include <QStaticText>
#include <QString>

class TBKTabBarCell;
class VQTabBarControl;

class TBKTabStyle {
 public:
  virtual ~TBKTabStyle();
  virtual QString name() const = 0;
  virtual double leftMarginForTabBarControl() const = 0;
  virtual double rightMarginForTabBarControl() const = 0;
  virtual double topMarginForTabBarControl() const = 0;
  virtual QRectF dragRectForTabCell(const TBKTabBarCell* cell, int orientation) const;
  virtual QRectF closeButtonRectForTabCell(const TBKTabBarCell* cell, const QRectF& frame) const = 0;
  virtual double minimumWidthOfTabCell(const TBKTabBarCell* cell) const = 0;
  virtual double desiredWidthOfTabCell(const TBKTabBarCell* cell) const = 0;
  virtual double tabCellHeight() const = 0;
  virtual double closedTabBarHeight() const = 0;
  // The label: its font and colour; the string is the cell's.
  virtual QFont labelFont() const = 0;
  virtual QColor labelColor(const TBKTabBarCell* cell, bool dark) const = 0;
  virtual QRectF labelRect(const QRectF& frame) const = 0;
  // The size the label takes; the measure every width rule starts from.
  virtual QSizeF sizeOfLabel(const QString& text) const;
  // Drawing, in the bar's (flipped) coordinates.
  virtual void drawTabCell(QPainter& p, const TBKTabBarCell* cell) = 0;
  virtual void drawBackgroundInRect(QPainter& p, const QRectF& rect) = 0;
  virtual void drawTabBar(QPainter& p, VQTabBarControl* bar, const QRectF& rect);
  virtual void drawInteriorWithTabCell(QPainter& p, const TBKTabBarCell* cell) = 0;
  bool drawTopDivider() const { return drawTopDivider_; }
  void setDrawTopDivider(bool d) { drawTopDivider_ = d; }

 protected:
  void drawLabel(QPainter& p, const TBKTabBarCell* cell, const QColor& color);
  VQTabBarControl* bar_ = nullptr;  // the bar being drawn
  bool drawTopDivider_ = false;
  bool isDarkMode_ = false;
  QColor lineColor_;

 private:
  mutable QHash<QString, QSizeF> labelSizes_;
  QHash<QString, QStaticText> labelTexts_;
};

class TBKYosemiteStyle : public TBKTabStyle {
 public:
  QString name() const override { return QStringLiteral("Yosemite"); }
  double leftMarginForTabBarControl() const override { return 0; }
  double rightMarginForTabBarControl() const override { return 0; }
  double topMarginForTabBarControl() const override { return 0; }
  QRectF closeButtonRectForTabCell(const TBKTabBarCell* cell, const QRectF& frame) const override;
  double minimumWidthOfTabCell(const TBKTabBarCell* cell) const override;
  double desiredWidthOfTabCell(const TBKTabBarCell* cell) const override;
  double tabCellHeight() const override { return 22; }
  double closedTabBarHeight() const override { return drawTopDivider_ ? 1 : 0; }
  QFont labelFont() const override;
  QColor labelColor(const TBKTabBarCell* cell, bool dark) const override;
  QRectF labelRect(const QRectF& frame) const override;
  void drawTabBar(QPainter& p, VQTabBarControl* bar, const QRectF& rect) override;
  void drawTabCell(QPainter& p, const TBKTabBarCell* cell) override;
  void drawBackgroundInRect(QPainter& p, const QRectF& rect) override;
  void drawInteriorWithTabCell(QPainter& p, const TBKTabBarCell* cell) override;
  bool isDarkMode() const { return isDarkMode_; }
  QColor lineColor() const { return lineColor_; }
};

class TBKWhiteTabStyle : public TBKTabStyle {
 public:
  QString name() const override { return QStringLiteral("White"); }
  double leftMarginForTabBarControl() const override { return 10; }
  double rightMarginForTabBarControl() const override { return 24; }
  double topMarginForTabBarControl() const override { return 10; }
  QRectF closeButtonRectForTabCell(const TBKTabBarCell* cell, const QRectF& frame) const override;
  double minimumWidthOfTabCell(const TBKTabBarCell* cell) const override;
  double desiredWidthOfTabCell(const TBKTabBarCell* cell) const override;
  double tabCellHeight() const override { return 18; }
  double closedTabBarHeight() const override { return 1; }
  QFont labelFont() const override;
  QColor labelColor(const TBKTabBarCell* cell, bool dark) const override;
  QRectF labelRect(const QRectF& frame) const override;
  void drawTabBar(QPainter& p, VQTabBarControl* bar, const QRectF& rect) override;
  void drawTabCell(QPainter& p, const TBKTabBarCell* cell) override;
  void drawBackgroundInRect(QPainter& p, const QRectF& rect) override;
  void drawInteriorWithTabCell(QPainter& p, const TBKTabBarCell* cell) override;
  // The fill of the selected tab: the sidebar colour for the font tab, the edit view's background
  // ("VQColorBackground") for others. Class names are looked up as the tab items report them.
  static QColor selectedFill(const TBKTabBarCell* cell, bool dark);
};
