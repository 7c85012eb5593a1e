#pragma once
// A font in a keyed archive: the archived object of class "VQFont" carries the font's dictionary
// form under "fontDict". Documents of the keyed-archive type store it under the key "Font".
//
// Reading creates no class but "VQFont": an archive that names any other class is refused, so a
// file cannot choose what gets instantiated.
#include <memory>

#include "platform/KeyedArchiver.h"

class VQFont;

class VQFontCoding : public platform::Coding {
 public:
  static constexpr const char* kClassName = "VQFont";
  static constexpr const char* kArchiveKey = "Font";
  VQFontCoding() = default;
  explicit VQFontCoding(std::shared_ptr<VQFont> font) : font_(std::move(font)) {}
  void encodeWithCoder(platform::KeyedArchiver& coder) const override;
  bool initWithCoder(platform::KeyedUnarchiver& coder) override;
  QString classNameForCoder() const override { return QString::fromLatin1(kClassName); }
  const std::shared_ptr<VQFont>& font() const { return font_; }

  // The classes an archive of a font may name.
  static QStringList allowedClasses();
  // A whole archive with the font under "Font".
  static QByteArray archivedFont(const std::shared_ptr<VQFont>& font, platform::Error* error = nullptr);
  // The font stored under "Font", or null with *error filled (a malformed archive, a class outside
  // the allow-list, no font under the key).
  static std::shared_ptr<VQFont> unarchivedFont(const QByteArray& data, platform::Error* error = nullptr);

 private:
  std::shared_ptr<VQFont> font_;
};
