#pragma once
// Small shared types of the edit view: character and layer ranges, the attribute keys of the
// edit text and the way a font travels inside an attribute value.
#include <QMetaType>
#include <QVariant>
#include <cstdint>
#include <limits>

class VQFont;
Q_DECLARE_OPAQUE_POINTER(VQFont*)
Q_DECLARE_METATYPE(VQFont*)

// The not-found value of ranges and indexes.
inline constexpr quint64 VQNotFound = quint64(std::numeric_limits<qint64>::max());
// NSNotFound as a floating-point value: the x of positions past the end.
inline constexpr double VQNotFoundDouble = 9223372036854775808.0;

struct VQRange {
  quint64 location = 0;
  quint64 length = 0;
  quint64 end() const { return location + length; }
  bool operator==(const VQRange&) const = default;
};

inline const QString kVQFontAttrib = QStringLiteral("VQFontAttrib");
inline const QString kVQLayerIdAttrib = QStringLiteral("VQLayerIdAttrib");
inline const QString kVQShowBackgroundAttrib = QStringLiteral("VQShowBackgroundAttrib");
inline const QString kNSBackgroundColor = QStringLiteral("NSBackgroundColor");

inline QVariant fontAttributeValue(VQFont* font) { return QVariant::fromValue(font); }
inline VQFont* fontFromAttributeValue(const QVariant& v) { return v.canConvert<VQFont*>() ? v.value<VQFont*>() : nullptr; }

// Code points and the code units they take.
inline bool isHighSurrogate(char16_t u) { return (u & 0xFC00) == 0xD800; }
inline bool isLowSurrogate(char16_t u) { return (u & 0xFC00) == 0xDC00; }
