// Delegate defaults (a delegate answers only for what it overrides) and the out-of-line
// destructors that anchor the types in MorvaneCore for dynamic_cast across plug-ins.
#include "core/plugin/VQExportOperation.h"

VQExportOperationDelegate::~VQExportOperationDelegate() = default;
bool VQExportOperationDelegate::respondsToSelector(std::string_view) const { return false; }
void VQExportOperationDelegate::updateProgressWindow(const QString&) {}
void VQExportOperationDelegate::collectResults(const std::variant<platform::Error, QString>&) {}
void VQExportOperationDelegate::cancelExport() {}
bool VQExportOperationDelegate::attemptRecoveryFromError(const platform::Error&, int) { return false; }

VQExportOperation::~VQExportOperation() = default;

const QVariantMap& VQExportOperation::production2NiceNames() const {
  static const QVariantMap none;
  return none;
}

#include "core/plugin/VQGlyfTableWriting.h"

#include "core/plugin/VQColourTableWriting.h"
VQColourTableWriting::~VQColourTableWriting() = default;
