#pragma once
// Small containers and buttons of the application's layouts: the panel without window buttons,
// the white view, the scroll view that tells its document view when it scrolled or widened, the
// simple grid item controller, the image strip, the highlighted pop-up button and the add button.
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <functional>
#include <memory>
#include <string_view>

#include "app/window/views/VQKeyValue.h"
#include "platform/Object.h"

namespace views {

class VQButtonLessPanel : public QDialog {
 public:
  explicit VQButtonLessPanel(QWidget* parent = nullptr);
};

class VQWhiteView : public QWidget {
 public:
  using QWidget::QWidget;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// What a document view of a notifying scroll view may answer ("scrollViewDidScroll:",
// "viewDidResize").
class VQScrollNotifiedView : public virtual platform::Object {
 public:
  ~VQScrollNotifiedView() override;
  virtual void scrollViewDidScroll(QObject* sender);
  virtual void viewDidResize();
};

class VQNotifivingScrollView : public QScrollArea {
 public:
  explicit VQNotifivingScrollView(QWidget* parent = nullptr);
  // The frame size as the layout sets it (fractional sizes kept).
  void setFrameSize(QSizeF size);
  QSizeF frameSize() const { return frameSize_; }

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  VQScrollNotifiedView* notifiedView() const;
  QSizeF frameSize_;
};

// The grid item view the controller shows (the font view supplies its own): it has a selected
// state and hears changes of the represented object's keys, by context.
class VQGridItemView : public QWidget {
 public:
  using QWidget::QWidget;
  bool selected() const { return selected_; }
  void setSelected(bool s) { selected_ = s; update(); }
  virtual void observeValueForKeyPath(const QString& key, const QString& context);
  QStringList observedKeys() const;

 private:
  friend class VQSimpleCollectionViewItemController;
  bool selected_ = false;
  std::vector<std::unique_ptr<VQObservation>> observations_;
  QStringList keys_;
};

class VQSimpleCollectionViewItemController {
 public:
  VQSimpleCollectionViewItemController();
  ~VQSimpleCollectionViewItemController();
  VQGridItemView* view() const { return view_.get(); }
  QLineEdit* nameTextField() const { return nameTextField_; }
  QObject* representedObject() const { return represented_; }
  void setRepresentedObject(QObject* object);
  bool selected() const { return view_->selected(); }
  void setSelected(bool s) { view_->setSelected(s); }

 private:
  std::unique_ptr<VQGridItemView> view_;
  QLineEdit* nameTextField_ = nullptr;
  QPointer<QObject> represented_;
  std::unique_ptr<VQObservation> nameBinding_;
};

// A strip of images; a change between light and dark frees its cache and reloads every image.
class VQImageFlowView : public QListWidget {
 public:
  explicit VQImageFlowView(QWidget* parent = nullptr);
  // The images with their titles, asked for again on every reload.
  void setDataSource(std::function<QList<std::pair<QImage, QString>>()> source) { source_ = std::move(source); }
  void reloadData();
  int reloadCount() const { return reloads_; }

 protected:
  void changeEvent(QEvent* event) override;

 private:
  std::function<QList<std::pair<QImage, QString>>()> source_;
  bool lastDark_ = false;
  int reloads_ = 0;
};

// A pop-up button drawn as a filled blue bar while bordered, with a light title unless the
// title is "Features" or the button is disabled.
class VQHighlightPopupButton : public QPushButton {
 public:
  explicit VQHighlightPopupButton(QWidget* parent = nullptr);
  bool isBordered() const { return bordered_; }
  void setBordered(bool b) { bordered_ = b; update(); }
  // Whether the title is drawn in the emphasized (light on dark) style.
  bool emphasizedTitle() const;
  static QRectF bezelRect(const QRectF& frame);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  bool bordered_ = false;
};

// The small add button under lists: always 19 by 19.
class VQAddButton : public QPushButton {
 public:
  using QPushButton::QPushButton;
  QSize sizeHint() const override { return {19, 19}; }
  QSize minimumSizeHint() const override { return {19, 19}; }
};

}  // namespace views
