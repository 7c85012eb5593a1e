#pragma once
// A complete TrueType font built in memory from the first master of a font, without the external
// compiler: glyf and loca from the glyf table writer, generated instructions, and the minimal set
// of other tables a renderer needs. Problems reach the delegate on the main thread.
#include <QByteArray>
#include <QStringList>
#include <QVariantMap>
#include <memory>
#include <optional>

#include "core/plugin/VQExportOperation.h"
#include "platform/Error.h"

class VQFont;

namespace fonttools {
class TTFont;
}

class VQExportSmallTTFont : public platform::ErrorRecoveryAttempter {
 public:
  // Options: "glyphOrder" (names to build, in order; absent: every glyph), "renderingMode" (1
  // leaves symmetric smoothing out of the default gasp range), "prepName" (the name of the
  // control value program's template resource).
  VQExportSmallTTFont(std::shared_ptr<VQFont> font, QStringList vezozu, QVariantMap options);
  ~VQExportSmallTTFont() override;

  void setDelegate(const std::shared_ptr<VQExportOperationDelegate>& d) { delegate_ = d; }
  bool preserveDiagonals() const { return preserveDiagonals_; }
  void setPreserveDiagonals(bool p) { preserveDiagonals_ = p; }

  // Builds the font; on success fontData() holds the file.
  void main();
  const std::optional<QByteArray>& fontData() const { return fontData_; }

  // Hands an error to the delegate ("collectResults:") or the application, on the main thread,
  // without waiting for it.
  void showError(const platform::Error& error);
  // Option 1 of a TrueType instruction problem: such problems end builds silently until the
  // program quits.
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex) override;

  static bool instructionErrorsIgnored();
  static void setInstructionErrorsIgnored(bool ignore);

 private:
  void showErrorOnMainThread(const platform::Error& error);

  std::shared_ptr<VQFont> font_;
  QStringList vezozu_;
  QVariantMap options_;
  std::weak_ptr<VQExportOperationDelegate> delegate_;
  bool preserveDiagonals_ = false;
  std::optional<QByteArray> fontData_;
};
