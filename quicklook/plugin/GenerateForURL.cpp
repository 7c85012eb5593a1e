// The thumbnail and preview callbacks: import the document, lay it out, ask the service for a
// context of the laid-out size, paint the background and draw. They always answer 0; nothing
// escapes into the service's process.
#include "platform/Color.h"
#include "platform/GraphicsContext.h"
#include "platform/Log.h"
#include "quicklook/plugin/QuickLookGeneratorPlugin.h"
#include "quicklook/render/VQQLFontLoaderLayout.h"

#include <exception>

namespace {

// Releases a context that was never handed back (drawing threw): nothing reaches the request.
struct ContextGuard {
  QLContextRef context = nullptr;
  ~ContextGuard() {
    if (context) QLContextRelease(context);
  }
};

template <typename Request, typename Draw>
void drawInto(Request request, QLContextRef (*create)(Request, QLSize, bool, const void*),
              void (*flushTo)(Request, QLContextRef), QSizeF size, Draw draw) {
  ContextGuard guard;
  guard.context = create(request, QLSize{size.width(), size.height()}, false, nullptr);
  if (!guard.context) return;
  {
    QLSize s = QLContextGetSize(guard.context);
    platform::GraphicsContext context(QLContextGetPaintDevice(guard.context), QSizeF(s.width, s.height), false);
    if (context.isValid()) {
      platform::GraphicsContext* previous = platform::GraphicsContext::currentContext();
      context.saveGraphicsState();
      platform::GraphicsContext::setCurrentContext(&context);
      draw(context);
      context.restoreGraphicsState();
      platform::GraphicsContext::setCurrentContext(previous);
    }
  }  // painting ends here, before the service takes the context
  flushTo(request, guard.context);
  QLContextRelease(guard.context);
  guard.context = nullptr;
}

void logException(const char* what) { platform::log(QStringLiteral("Exception while drawing: %1").arg(QString::fromUtf8(what))); }

}  // namespace

QLStatus GenerateThumbnailForURL(void*, QLThumbnailRequestRef thumbnail, QLURLRef url, const char*, const void*,
                                 QLSize) {
  if (QLThumbnailRequestIsCancelled(thumbnail)) return 0;
  try {
    ql::VQQLFontLoaderLayout loader;
    if (!loader.importFontFromURL(QString::fromUtf8(QLURLGetPath(url)))) {
      platform::log(QStringLiteral("abort becase of font not loaded"));
      return 0;
    }
    const QSizeF size = loader.layoutThumbnail();
    if (!(size.width() > 200)) return 0;
    drawInto(thumbnail, QLThumbnailRequestCreateContext, QLThumbnailRequestFlushContext, size,
             [&](platform::GraphicsContext& context) {
               const platform::Color c = platform::Color::colorWithDeviceRed(0.47, 0.71, 0.49, 0.5);
               context.drawRadialGradient(c, c.colorWithAlphaComponent(1.0),
                                          QRectF(0, 0, size.width(), size.height()), QPointF(-0.2, 0.2));
               loader.drawThumbnail(context);
             });
  } catch (const std::exception& e) {
    logException(e.what());
  } catch (...) {
    logException("unknown");
  }
  return 0;
}

QLStatus GeneratePreviewForURL(void*, QLPreviewRequestRef preview, QLURLRef url, const char*, const void*) {
  if (QLPreviewRequestIsCancelled(preview)) return 0;
  try {
    ql::VQQLFontLoaderLayout loader;
    if (!loader.importFontFromURL(QString::fromUtf8(QLURLGetPath(url)))) {
      platform::log(QStringLiteral("abort becase of font not loaded"));
      return 0;
    }
    const QSizeF size = loader.layoutPreview();
    if (!(size.width() > 200)) return 0;
    drawInto(preview, QLPreviewRequestCreateContext, QLPreviewRequestFlushContext, size,
             [&](platform::GraphicsContext& context) {
               context.setFillColor(platform::Color::textBackgroundColor());
               context.fillRect(QRectF(0, 0, size.width(), size.height()));
               context.setFillColor(platform::Color::textColor());
               loader.drawPreview(context);
             });
  } catch (const std::exception& e) {
    logException(e.what());
  } catch (...) {
    logException("unknown");
  }
  return 0;
}

void CancelThumbnailGeneration(void*, QLThumbnailRequestRef) {}
void CancelPreviewGeneration(void*, QLPreviewRequestRef) {}
