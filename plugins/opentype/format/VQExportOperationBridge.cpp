// How a batch makes its export operations. Until the export operation class is built into this
// bundle, every instance reports that exporting is not available, so that a batch still ends
// cleanly and says why nothing was written.
#include <QCoreApplication>

#include "core/model/VQModel.h"
#include "plugins/opentype/format/MorvaneFileFormatOTF.h"

namespace {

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

QString withoutBlanks(QString s) { return s.remove(QLatin1Char(' ')); }

}  // namespace

VQBatchOperationFactory makeDefaultBatchOperationFactory() {
  return [](const VQBatchExportRequest& request) -> std::shared_ptr<VQBatchExportOperation> {
    return std::make_shared<VQUnavailableExportOperation>(request.delegate);
  };
}

// The file name an instance exports to: family and style names without blanks, joined by "-",
// with the format as extension.
QString VQExportInstanceFileName(const VQInstance* instance, const QString& format) {
  QString family = instance->customValueForKey(QStringLiteral("familyName")).toString();
  if (family.isEmpty() && instance->font()) family = instance->font()->familyName();
  return QStringLiteral("%1-%2.%3").arg(withoutBlanks(family), withoutBlanks(instance->name()), format);
}
