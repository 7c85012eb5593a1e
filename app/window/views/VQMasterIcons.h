#pragma once
// Master icons: tiles and button cells that show a master by an image named after its style,
// white in the dark appearance, and the master's display image and the keys it depends on.
#include <QAbstractButton>
#include <QImage>
#include <QSet>
#include <QWidget>

class VQFontMaster;

namespace views {

// Images the application carries by name; a template image is drawn as a shape in the current
// colour. Images are looked up in the registry, then in the application's resources.
struct NamedImage {
  QImage image;
  bool isTemplate = false;
  bool isNull() const { return image.isNull(); }
};
void registerNamedImage(const QString& name, const NamedImage& image);
NamedImage namedImage(const QString& name);

// The shape of an image filled with white (source-atop over the image).
QImage whiteTinted(const QImage& image);

// The master's display image: its name without " Italic", blanks as "_"; "InfoTemplate" when the
// application has no image of that name.
QString masterImageName(const VQFontMaster& master);
NamedImage masterImage(const VQFontMaster& master);
// Keys whose change changes the master's image, and its summary text.
QSet<QString> keyPathsForValuesAffectingImage();
QSet<QString> keyPathsForValuesAffectingSummary();

class VQMasterIconItemView : public QWidget {
 public:
  explicit VQMasterIconItemView(QWidget* parent = nullptr);
  bool selected() const { return selected_; }
  void setSelected(bool s) { selected_ = s; }  // the owner marks the view for redisplay
  const NamedImage& image() const { return image_; }
  void setImage(const NamedImage& image) { image_ = image; }
  QRectF imageRectForBounds(const QRectF& bounds) const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool selected_ = false;
  NamedImage image_;
};

// A button that shows a master icon on a grey rounded bezel, lighter or darker under the mouse.
class VQMasterIconButton : public QAbstractButton {
 public:
  explicit VQMasterIconButton(QWidget* parent = nullptr);
  void setMasterImage(const NamedImage& image) { image_ = image; update(); }
  static QRectF imageRectForBounds(const QRectF& bounds) { return bounds.adjusted(10, 10, -10, -10); }
  // The bezel's grey level.
  static double bezelGrey(bool mouseInside, bool dark);
  bool isMouseInside() const { return mouseInside_; }
  QSize sizeHint() const override { return {60, 60}; }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;

 private:
  NamedImage image_;
  bool mouseInside_ = false;
};

}  // namespace views
