// How a batch makes its export operations: one VQExportInstanceOperation per instance, whose
// delegate calls reach the plug-in object. Without the operation class in the build, every
// instance reports that exporting is not available, so that a batch still ends cleanly and says
// why nothing was written.
#include <QCoreApplication>
#include <variant>

#include "core/model/VQModel.h"
#include "plugins/exportkit/VQExportFlow.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"

#if __has_include("plugins/opentype/export/VQExportInstanceOperation.h")
#include "plugins/opentype/export/VQExportInstanceOperation.h"
#define MORVANE_HAS_EXPORT_OPERATION 1
#endif

namespace {

#ifdef MORVANE_HAS_EXPORT_OPERATION
using VQBatchDelegateAdapter = VQForwardingExportDelegate<MorvaneFileFormatOTF>;

// The batch's view of one export operation. It owns the delegate adapter, which the operation
// only holds weakly.
class VQInstanceOperationRunner : public VQBatchExportOperation {
 public:
  VQInstanceOperationRunner(std::shared_ptr<VQExportInstanceOperation> operation,
                            std::shared_ptr<VQBatchDelegateAdapter> delegate)
      : operation_(std::move(operation)), delegate_(std::move(delegate)) {}
  void main() override { operation_->main(); }
  void cancel() override { operation_->cancel(); }

 private:
  std::shared_ptr<VQExportInstanceOperation> operation_;
  std::shared_ptr<VQBatchDelegateAdapter> delegate_;
};
#endif

class VQUnavailableExportOperation : public VQBatchExportOperation {
 public:
  explicit VQUnavailableExportOperation(std::weak_ptr<MorvaneFileFormatOTF> delegate)
      : delegate_(std::move(delegate)) {}
  void main() override {
    std::weak_ptr<MorvaneFileFormatOTF> delegate = delegate_;
    QMetaObject::invokeMethod(QCoreApplication::instance(), [delegate] {
      if (auto d = delegate.lock())
        d->collectResults(platform::Error::withDescription(
            QString::fromLatin1(platform::kMorvaneDomain), 11,
            QCoreApplication::translate("MorvaneFileFormatOTF", "The export operation is not available.")));
    }, Qt::QueuedConnection);
  }
  void cancel() override {}

 private:
  std::weak_ptr<MorvaneFileFormatOTF> delegate_;
};

}  // namespace

VQBatchOperationFactory makeDefaultBatchOperationFactory() {
  return [](const VQBatchExportRequest& request) -> std::shared_ptr<VQBatchExportOperation> {
#ifdef MORVANE_HAS_EXPORT_OPERATION
    const QVariant containers = request.containers ? QVariant(*request.containers) : QVariant();
    auto operation = std::make_shared<VQExportInstanceOperation>(request.font, request.instance, request.format,
                                                                 containers);
    operation->setAutoDelete(false);
    auto delegate = std::make_shared<VQBatchDelegateAdapter>(request.delegate);
    operation->setDelegate(delegate);
    operation->setAutohint(request.autohint);
    operation->setTempPath(request.tempPath);
    operation->setInstallFontURL(request.installFontURL);
    operation->setRemoveOverlap(request.removeOverlap);
    return std::make_shared<VQInstanceOperationRunner>(std::move(operation), std::move(delegate));
#else
    return std::make_shared<VQUnavailableExportOperation>(request.delegate);
#endif
  };
}
