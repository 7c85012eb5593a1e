#pragma once
// Reads the outlines of an SVG file into a layer: path, rect, circle, ellipse, polygon and
// polyline elements inside nested groups with transformations. SVG's y axis points down; the
// outlines are flipped at the view box's bottom edge so that the picture stands on the baseline.
//
// The file is outside input: its XML is read without a document type or entities, the file and
// its nesting depth and element count are limited, and a failure leaves the layer as it was.
#include "platform/Error.h"

#include <QByteArray>
#include <QString>
#include <memory>
#include <vector>

class VQLayer;
class VQPath;

class VQSVGtoPath {
 public:
  static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;
  static constexpr int kMaxDepth = 128;
  static constexpr int kMaxElements = 200000;
  static constexpr qint64 kMaxNodes = 2000000;
  // Outlines reaching past this many units either way, or to coordinates that are no numbers, are
  // refused whole: the geometry of a font has no use for them and overflows on them.
  static constexpr double kMaxCoordinate = 1e8;
  // The error code of such a refusal.
  static constexpr qint64 kCoordinatesOutOfRange = 2;

  // Reads the file at `path` (a local path or file URL) into the layer (paths added). False with
  // *error filled when it cannot be read; the layer then keeps what it had.
  bool readFile(const QString& path, VQLayer* layer, platform::Error* error = nullptr);
  // The paths an SVG text holds, without a layer.
  static bool pathsFromData(const QByteArray& data, std::vector<std::unique_ptr<VQPath>>* out,
                            platform::Error* error = nullptr);
};
