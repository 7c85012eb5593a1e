#pragma once
// The per-instance export operation, as other plug-ins see it. The OpenType plug-in registers its
// operation under the class name "VQExportInstanceOperation"; the web-font and variable-font
// plug-ins create it by that name and drive it through this interface:
//
//   auto op = platform::ClassRegistry::shared().createAs<VQExportOperation>(
//       QString::fromLatin1(kVQExportInstanceOperationClassName));
//   if (!op) ...  // the OpenType plug-in is not loaded: there is no export
//   op->initWithFont(font, instance, VQFontFormatTTF, {});
//   op->setDelegate(delegate); op->setTempPath(...); op->setInstallFontURL(...);
//   op->setCompletionBlock([...] { ... op->finalFontPath() ... });
//   op->main();  // on a worker thread, or directly
#include <QString>
#include <QUrl>
#include <QVariant>
#include <functional>
#include <memory>
#include <string_view>
#include <variant>

#include "platform/Error.h"
#include "platform/Object.h"

class VQFont;
class VQInstance;

inline constexpr const char* kVQExportInstanceOperationClassName = "VQExportInstanceOperation";

// The delegate of an export operation. Every method is optional: respondsToSelector answers for
// the ones a delegate implements ("updateProgressWindow:", "collectResults:", "cancelExport",
// "attemptRecoveryFromError:optionIndex:"). Called on the main thread only.
class VQExportOperationDelegate : public platform::ErrorRecoveryAttempter {
 public:
  ~VQExportOperationDelegate() override;
  virtual bool respondsToSelector(std::string_view selector) const;
  virtual void updateProgressWindow(const QString& text);
  // An error record or a text.
  virtual void collectResults(const std::variant<platform::Error, QString>& result);
  virtual void cancelExport();
  bool attemptRecoveryFromError(const platform::Error& error, int optionIndex) override;
};

class VQExportOperation : public virtual platform::Object {
 public:
  ~VQExportOperation() override;

  // What the operation's full constructor does: the source font, one of its instances, the
  // outline format ("otf" or "ttf") and the web-font containers (a list of format words, or none).
  virtual void initWithFont(std::shared_ptr<VQFont> font, VQInstance* instance, const QString& outlineFormat,
                            const QVariant& containers) = 0;
  // The temporary operation's set-up ("VQExportTempOperation"): the font whose vezozu and
  // features it compiles, with an instance of its own. Other operations ignore it.
  virtual void initTempWithFont(std::shared_ptr<VQFont> /*font*/) {}
  // Held weakly: the caller keeps the delegate alive while the operation runs.
  virtual void setDelegate(const std::shared_ptr<VQExportOperationDelegate>& delegate) = 0;
  // The folder the operation makes its working folders in.
  virtual void setTempPath(const QString& path) = 0;
  // The destination folder; the temporary folder itself keeps the finished font where it was made.
  virtual void setInstallFontURL(const QUrl& url) = 0;
  virtual void setAutohint(bool autohint) = 0;
  virtual void setRemoveOverlap(bool removeOverlap) = 0;
  // Called once main() has ended, on the thread that ran it, unless the export failed.
  virtual void setCompletionBlock(std::function<void()> block) = 0;
  // Runs the export; errors and texts go to the delegate.
  virtual void main() = 0;
  // Any thread.
  virtual void cancel() = 0;
  virtual bool isCancelled() const = 0;
  // The finished font file; empty until the export has written one.
  virtual const QString& finalFontPath() const = 0;
  // For a TrueType export of a font whose outlines are TrueType already: they are written as
  // they stand. Operations that cannot do so ignore it.
  virtual void setIsTrueTypeAlready(bool) {}
  virtual void setPreserveDiagonals(bool) {}
  // Production glyph name -> glyph name, once the export has named its vezozu.
  virtual const QVariantMap& production2NiceNames() const;
};
