#include "platform/Print.h"

#include "platform/GraphicsContext.h"
#include "platform/UserDefaults.h"
#include "platform/View.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFontMetricsF>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPrintDialog>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QPushButton>
#include <cmath>

namespace platform {

namespace {
thread_local PrintOperation* tCurrentOperation = nullptr;

QPageLayout defaultLayout() {
  return QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

// Sets the printer to the page setup; the whole paper is its device.
void applyLayout(QPrinter& printer, const PrintInfo& info) {
  printer.setFullPage(true);
  printer.setPageLayout(info.pageLayout());
}
}  // namespace

PrintInfo::PrintInfo() : layout_(defaultLayout()) {}

PrintInfo& PrintInfo::sharedPrintInfo() {
  static PrintInfo shared;
  return shared;
}

QSizeF PrintInfo::paperSize() const { return layout_.fullRect(QPageLayout::Point).size(); }

QRectF PrintInfo::imageablePageBounds() const {
  const QRectF full = layout_.fullRect(QPageLayout::Point);
  const QRectF paint = layout_.paintRect(QPageLayout::Point);
  // Qt measures from the top; pages are drawn from the bottom.
  return QRectF(paint.x(), full.height() - paint.y() - paint.height(), paint.width(), paint.height());
}

PrintInfo::Orientation PrintInfo::orientation() const {
  return layout_.orientation() == QPageLayout::Landscape ? Orientation::Landscape : Orientation::Portrait;
}

void PrintInfo::setOrientation(Orientation o) {
  layout_.setOrientation(o == Orientation::Landscape ? QPageLayout::Landscape : QPageLayout::Portrait);
}

PrintableView::~PrintableView() = default;

// ---------------------------------------------------------------------------------------------
std::unique_ptr<PrintOperation> PrintOperation::printOperationWithView(View* view, const PrintInfo& info) {
  auto* printable = dynamic_cast<PrintableView*>(view);
  if (!view || !printable) return nullptr;
  std::unique_ptr<PrintOperation> op(new PrintOperation);
  op->view_ = view;
  op->printable_ = printable;
  op->info_ = info;
  return op;
}

std::unique_ptr<PrintOperation> PrintOperation::printOperationWithView(std::unique_ptr<View> view, const PrintInfo& info) {
  std::unique_ptr<PrintOperation> op = printOperationWithView(view.get(), info);
  if (op) op->ownedView_ = std::move(view);
  return op;
}

PrintOperation::~PrintOperation() {
  if (tCurrentOperation == this) tCurrentOperation = nullptr;
}

PrintOperation* PrintOperation::currentOperation() { return tCurrentOperation; }

int PrintOperation::pageCount() {
  PrintOperation* was = tCurrentOperation;
  tCurrentOperation = this;
  int first = 1, count = 0;
  if (!printable_->knowsPageRange(&first, &count)) count = 1;
  tCurrentOperation = was;
  return count;
}

bool PrintOperation::renderPages(QPagedPaintDevice* device, int from, int to) {
  PrintOperation* was = tCurrentOperation;
  tCurrentOperation = this;
  struct Restore {
    PrintOperation* was;
    int& page;
    ~Restore() {
      tCurrentOperation = was;
      page = 0;
    }
  } restore{was, currentPage_};
  int first = 1, count = 0;
  if (!printable_->knowsPageRange(&first, &count)) {
    first = 1;
    count = 1;
  }
  if (count <= 0) return true;  // nothing to print is no failure
  const int last = first + count - 1;
  const int begin = from > 0 ? std::max(first, from) : first;
  const int end = to > 0 ? std::min(last, to) : last;
  GraphicsContext context(device, info_.paperSize(), false);
  if (!context.isValid()) return false;
  context.setDrawingToScreen(false);
  GraphicsContext* previous = GraphicsContext::currentContext();
  GraphicsContext::setCurrentContext(&context);
  for (int page = begin; page <= end; ++page) {
    if (page > begin) device->newPage();
    currentPage_ = page;
    const QRectF rect = printable_->rectForPage(page);
    context.saveGraphicsState();
    view_->drawRect(context, rect);
    context.restoreGraphicsState();
  }
  context.flush();
  GraphicsContext::setCurrentContext(previous);
  return true;
}

bool PrintOperation::runOperation(Error* error) {
  if (!pdfPath_.isEmpty()) {
    QPdfWriter writer(pdfPath_);
    writer.setTitle(jobName_);
    writer.setCreator(QStringLiteral("Morvane"));
    writer.setResolution(1200);
    writer.setPageLayout(info_.pageLayout());
    writer.setPageMargins(QMarginsF(0, 0, 0, 0), QPageLayout::Point);
    if (renderPages(&writer)) return true;
    return setError(error, kMorvaneDomain, 1, QObject::tr("The file %1 could not be written.").arg(pdfPath_));
  }
  QPrinter printer(QPrinter::HighResolution);
  printer.setDocName(jobName_);
  applyLayout(printer, info_);
  if (renderPages(&printer)) return true;
  return setError(error, kMorvaneDomain, 1, QObject::tr("The document could not be printed."));
}

QWidget* PrintOperation::showPreview(QWidget* window) {
  auto* printer = new QPrinter(QPrinter::HighResolution);
  printer->setDocName(jobName_);
  applyLayout(*printer, info_);
  auto* dialog = new QPrintPreviewDialog(printer, window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setWindowTitle(jobName_.isEmpty() ? QObject::tr("Print Preview") : jobName_);
  QObject::connect(dialog, &QObject::destroyed, [printer] { delete printer; });
  QObject::connect(dialog, &QPrintPreviewDialog::paintRequested, dialog, [this](QPrinter* p) {
    info_.setPageLayout(p->pageLayout());
    renderPages(p);
  });
  // The options beside the pages; a change of one of their settings lays the pages out again.
  if (accessory_.makeView) {
    if (QWidget* options = accessory_.makeView()) {
      auto* old = dialog->layout();
      auto* row = new QHBoxLayout;
      if (old) {
        // The dialog's own layout (tool bar over the pages) moves into a box beside the options.
        auto* pages = new QWidget(dialog);
        while (old->count() > 0) {
          QLayoutItem* item = old->takeAt(0);
          if (item->widget()) item->widget()->setParent(pages);
          delete item;
        }
        delete old;
        auto* pagesLayout = new QVBoxLayout(pages);
        pagesLayout->setContentsMargins(0, 0, 0, 0);
        for (QWidget* w : pages->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) pagesLayout->addWidget(w, w->inherits("QPrintPreviewWidget") ? 1 : 0);
        row->addWidget(pages, 1);
      }
      options->setParent(dialog);
      row->addWidget(options, 0);
      dialog->setLayout(row);
    }
  }
  auto* preview = dialog->findChild<QPrintPreviewWidget*>();
  for (const QString& key : accessory_.keyPathsForValuesAffectingPreview)
    UserDefaults::standard().observe(key, dialog, [preview](const QString&) {
      if (preview) preview->updatePreview();
    });
  dialog->resize(900, 700);
  dialog->open();
  return dialog;
}

void PrintOperation::runOperationModalForWindow(QWidget* window, std::function<void(bool)> done) {
  if (!showsPrintPanel_) {
    const bool ok = runOperation();
    if (done) done(ok);
    return;
  }
  auto* printer = new QPrinter(QPrinter::HighResolution);
  printer->setDocName(jobName_);
  applyLayout(*printer, info_);
  if (!pdfPath_.isEmpty()) {
    printer->setOutputFormat(QPrinter::PdfFormat);
    printer->setOutputFileName(pdfPath_);
  }
  auto* dialog = new QPrintDialog(printer, window);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  dialog->setWindowModality(Qt::WindowModal);
  dialog->setOptions(QAbstractPrintDialog::PrintPageRange | QAbstractPrintDialog::PrintShowPageSize |
                     QAbstractPrintDialog::PrintToFile);
  dialog->setMinMax(1, std::max(1, pageCount()));
  if (accessory_.makeView) {
    if (QWidget* options = accessory_.makeView()) {
      options->setWindowTitle(accessory_.title.isEmpty() ? QObject::tr("Options") : accessory_.title);
      // The preview from the options tab: the same operation, drawn on screen.
      auto* previewButton = new QPushButton(QObject::tr("Preview..."), options);
      previewButton->setObjectName(QStringLiteral("printPreviewButton"));
      if (auto* box = qobject_cast<QBoxLayout*>(options->layout())) box->addWidget(previewButton, 0, Qt::AlignLeft);
      QObject::connect(previewButton, &QPushButton::clicked, dialog, [this, dialog] {
        info_.setPageLayout(dialog->printer()->pageLayout());
        showPreview(dialog);
      });
      dialog->setOptionTabs({options});
    }
  }
  QObject::connect(dialog, &QDialog::finished, dialog, [this, dialog, printer, done](int result) {
    bool ok = false;
    info_.setPageLayout(printer->pageLayout());
    if (result == QDialog::Accepted) {
      int from = 0, to = 0;
      if (dialog->printRange() == QAbstractPrintDialog::PageRange) {
        from = dialog->fromPage();
        to = dialog->toPage();
      }
      printer->setFullPage(true);
      ok = renderPages(printer, from, to);
    }
    delete printer;
    if (done) done(ok);
  });
  dialog->open();
}

// ---------------------------------------------------------------------------------------------
QPointF textOrigin(QPointF p, double w, quint8 code) {
  double x = p.x(), y = p.y();
  const double ry = std::round(p.y());
  switch (code) {
    case 0: x = p.x() + 1; y = ry - 0.5; break;
    case 1: x = p.x() - (w / 2 + 1); y = ry; break;
    case 2: x = p.x() - (w + 2); y = ry - 0.5; break;
    case 3: x = p.x() + 1; y = ry - 5.5; break;
    case 4: x = p.x() - (w / 2 + 1); y = ry - 5.5; break;
    case 5: x = p.x() - (w + 2); y = ry - 5.5; break;
    case 6: x = p.x() + 1; y = ry - 10.5; break;
    case 7: x = p.x() - (w / 2 + 1); y = ry - 10.5; break;
    case 8: x = p.x() - (w + 1); y = ry - 10.5; break;
    default: break;
  }
  // std::round takes halves away from zero.
  return QPointF(std::round(x), std::round(y));
}

QRectF drawText(GraphicsContext& context, const QString& text, QPointF point, const Color& color, quint8 alignment) {
  QPainter* p = context.painter();
  QFont font = QApplication::font();
  // 8 points of the page: the painter's units are points, its device counts its own dots.
  const double dpi = p && p->device() ? p->device()->logicalDpiY() : 72.0;
  font.setPointSizeF(8.0 * 72.0 / dpi);
  const QFontMetricsF metrics(font, p ? p->device() : nullptr);
  const double w = metrics.horizontalAdvance(text);
  const QPointF origin = textOrigin(point, w, alignment);
  const QRectF drawn(origin, QSizeF(w, metrics.height()));
  if (!p) return drawn;
  p->save();
  // The page's y grows upwards; text is set upright from its lower left corner.
  p->translate(origin);
  p->scale(1, -1);
  p->setFont(font);
  p->setPen(color.toQColor());
  p->drawText(QPointF(0, -metrics.descent()), text);
  p->restore();
  return drawn;
}

}  // namespace platform
