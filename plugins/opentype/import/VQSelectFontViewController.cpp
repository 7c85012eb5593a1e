#include "plugins/opentype/import/VQSelectFontViewController.h"

#include <QLabel>
#include <QListWidget>
#include <QVBoxLayout>

void VQArrayController::setContent(const QStringList& content) {
  content_ = content;
  selectionIndex_ = content_.isEmpty() ? -1 : 0;
  if (onChange) onChange();
}

bool VQArrayController::setSelectionIndex(int index) {
  if (index < 0 || index >= content_.size()) return false;
  selectionIndex_ = index;
  if (onChange) onChange();
  return true;
}

VQSelectFontViewController::VQSelectFontViewController() {
  fontListController_.onChange = [this] { refresh(); };
}

VQSelectFontViewController::~VQSelectFontViewController() { fontListController_.onChange = nullptr; }

QWidget* VQSelectFontViewController::view() {
  if (view_) return view_.get();
  view_ = std::make_unique<QWidget>();
  auto* layout = new QVBoxLayout(view_.get());
  layout->addWidget(new QLabel(QObject::tr("Choose the font to import:"), view_.get()));
  list_ = new QListWidget(view_.get());
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  layout->addWidget(list_);
  QObject::connect(list_, &QListWidget::currentRowChanged, [this](int row) {
    if (!refreshing_ && row >= 0) fontListController_.setSelectionIndex(row);
  });
  refresh();
  return view_.get();
}

void VQSelectFontViewController::refresh() {
  if (!list_) return;
  refreshing_ = true;
  if (list_->count() != fontListController_.content().size()) {
    list_->clear();
    list_->addItems(fontListController_.content());
  }
  list_->setCurrentRow(fontListController_.selectionIndex());
  refreshing_ = false;
}
