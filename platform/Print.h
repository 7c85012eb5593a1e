#pragma once
// Printing: page setup (PrintInfo, over a QPageLayout) and print operations for views that lay
// themselves out in pages. A printed page is drawn by the view's drawRect in points, y growing
// upwards from the paper's bottom left corner, into a context that is not drawing to the screen.
// The print panel is Qt's print dialog with the view's options as a tab of its own; the preview
// draws the pages again whenever one of the options' settings changes. Runs on a window are
// window-modal. A PDF file can take the place of the printer.
#include <QPageLayout>
#include <QPointer>
#include <QRectF>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

#include "platform/Color.h"
#include "platform/Error.h"

class QPagedPaintDevice;
class QPrinter;
class QWidget;

namespace platform {

class GraphicsContext;
class View;

class PrintInfo {
 public:
  enum class Orientation { Portrait = 0, Landscape = 1 };
  // A4, portrait, the whole sheet imageable.
  PrintInfo();
  explicit PrintInfo(const QPageLayout& layout) : layout_(layout) {}
  // The page setup used when a document has none of its own.
  static PrintInfo& sharedPrintInfo();

  // In points, as the paper lies (turned for landscape).
  QSizeF paperSize() const;
  // The part of the paper a printer marks, in points from the paper's bottom left corner, y up.
  QRectF imageablePageBounds() const;
  Orientation orientation() const;
  void setOrientation(Orientation o);
  const QPageLayout& pageLayout() const { return layout_; }
  void setPageLayout(const QPageLayout& layout) { layout_ = layout; }

 private:
  QPageLayout layout_;
};

// What a view answers to be printed page by page.
class PrintableView {
 public:
  virtual ~PrintableView();
  // The pages: the first page's number and how many there are. False: the view prints as one page.
  virtual bool knowsPageRange(int* firstPage, int* pageCount) = 0;
  // The part of the view a page shows, in the view's coordinates (points on the page).
  virtual QRectF rectForPage(int page) = 0;
};

// Options shown with the print panel: a widget made for each panel (the panel owns it) and the
// settings (user-defaults keys) whose changes lay the preview out again.
struct PrintAccessory {
  QString title;
  std::function<QWidget*()> makeView;
  QStringList keyPathsForValuesAffectingPreview;
};

class PrintOperation {
 public:
  // `view` must also be a PrintableView; it must outlive the operation.
  static std::unique_ptr<PrintOperation> printOperationWithView(View* view, const PrintInfo& info);
  // The same for a view made for the print: the operation keeps it.
  static std::unique_ptr<PrintOperation> printOperationWithView(std::unique_ptr<View> view, const PrintInfo& info);
  ~PrintOperation();

  // The operation printing now, on this thread; null between runs.
  static PrintOperation* currentOperation();
  View* view() const { return view_; }
  PrintInfo& printInfo() { return info_; }
  const PrintInfo& printInfo() const { return info_; }
  // The page being drawn (from 1), while the operation draws.
  int currentPage() const { return currentPage_; }

  const QString& jobName() const { return jobName_; }
  void setJobTitle(const QString& title) { jobName_ = title; }
  bool showsPrintPanel() const { return showsPrintPanel_; }
  void setShowsPrintPanel(bool s) { showsPrintPanel_ = s; }
  const PrintAccessory& accessory() const { return accessory_; }
  void setAccessory(PrintAccessory a) { accessory_ = std::move(a); }
  // Pages go into this PDF file instead of to a printer.
  void setPDFOutputPath(const QString& path) { pdfPath_ = path; }
  const QString& pdfOutputPath() const { return pdfPath_; }

  // The number of pages the view asks for now (its pagination runs).
  int pageCount();
  // Prints now, without a panel: to the PDF file when one is set, else to the default printer.
  bool runOperation(Error* error = nullptr);
  // Shows the print panel as a window-modal dialog on `window` (or prints at once when the panel
  // is off) and calls `done` with whether pages were printed; the page setup the user chose is
  // in printInfo() by then.
  void runOperationModalForWindow(QWidget* window, std::function<void(bool success)> done);
  // A window-modal preview on `window` (the options beside it); it draws the pages again when one
  // of the accessory's settings changes. Answers the dialog (it deletes itself when closed).
  QWidget* showPreview(QWidget* window);
  // Draws every page (of `from` to `to`, 0 for all) on a printer or PDF writer set up for the
  // page setup. False when the device cannot be painted on.
  bool renderPages(QPagedPaintDevice* device, int from = 0, int to = 0);

 private:
  PrintOperation() = default;
  View* view_ = nullptr;
  std::unique_ptr<View> ownedView_;
  PrintableView* printable_ = nullptr;
  PrintInfo info_;
  QString jobName_;
  QString pdfPath_;
  PrintAccessory accessory_;
  bool showsPrintPanel_ = true;
  int currentPage_ = 0;
};

// The short text of a print view's footer, in the system's label font at 8 points and the given
// colour, placed by an alignment code around a point (y up): codes 0 to 2 put the text above the
// point, 3 to 5 centre it on it, 6 to 8 put it below; within each, the point is at the text's left
// edge, middle or right edge. Answers where the text went.
QRectF drawText(GraphicsContext& context, const QString& text, QPointF point, const Color& color, quint8 alignment);
// The origin drawText draws from, for a text `width` points wide.
QPointF textOrigin(QPointF point, double width, quint8 alignment);

}  // namespace platform
