#include "core/filters/VQFilterCalls.h"

#include <QCoreApplication>
#include <QMap>
#include <mutex>

#include "core/model/VQFont.h"
#include "core/plugin/MorvaneFilter.h"

namespace vq::filters {
namespace {
std::mutex& lock() {
  static std::mutex m;
  return m;
}
QMap<QString, std::shared_ptr<MorvaneFilter>>& table() {
  static QMap<QString, std::shared_ptr<MorvaneFilter>> t;
  return t;
}
}  // namespace

void registerExportFilter(const QString& name, std::shared_ptr<MorvaneFilter> filter) {
  std::lock_guard<std::mutex> guard(lock());
  if (filter) table().insert(name, std::move(filter));
}

void unregisterExportFilter(const QString& name) {
  std::lock_guard<std::mutex> guard(lock());
  table().remove(name);
}

std::shared_ptr<MorvaneFilter> exportFilterNamed(const QString& name) {
  std::lock_guard<std::mutex> guard(lock());
  return table().value(name);
}

bool applyFilter(VQFont* font, const VQInstance* instance, const QString& key, platform::Error* error) {
  if (!font || !instance) return true;
  for (const auto& p : instance->customParameters()) {
    if (p->disabled() || p->name() != key) continue;
    const QString text = p->customValue().toString();
    const QStringList fields = text.split(QLatin1Char(';'));
    const QString name = fields.value(0).trimmed();
    if (name.isEmpty()) continue;
    const std::shared_ptr<MorvaneFilter> filter = exportFilterNamed(name);
    if (!filter)
      return platform::setError(error, platform::kMorvaneDomain, 986,
                                QCoreApplication::translate("VQFilterCalls", "The filter “%1” named by the parameter “%2” is not installed.")
                                    .arg(name, key),
                                QCoreApplication::translate("VQFilterCalls", "Install the filter or remove the parameter from the instance “%1”.")
                                    .arg(instance->name()));
    if (!filter->respondsToSelector("processFont:withArguments:")) continue;
    QVariantList arguments;
    for (const QString& f : fields) arguments << f;
    filter->processFont(font, arguments);
  }
  return true;
}

}  // namespace vq::filters
