#pragma once
// What the export asks of the web-font plug-in, which it finds by class name
// ("MorvaneFileFormatWebfont"): writing the web formats of a finished font.
#include <QString>
#include <QVariantMap>

#include "platform/Error.h"
#include "platform/Object.h"

class VQWebFontWriting : public virtual platform::Object {
 public:
  ~VQWebFontWriting() override;
  // Writes the formats the options ask for ("WebfontPluginSaveAsWOFF", ...) of the font at
  // `fontPath` into the folder `destination`.
  virtual bool writeWebFonts(const QString& fontPath, const QString& destination, const QVariantMap& options,
                             platform::Error* error) = 0;
};
