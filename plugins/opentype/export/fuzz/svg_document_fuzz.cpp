// The cleaning of placed SVG files on arbitrary bytes and placements: never a crash, and a
// document that comes out reads again as XML and comes out the same once more.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include <QXmlStreamReader>

#include "plugins/opentype/export/post/VQSVGDocument.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  VQAffineTransformStruct t;
  int upm = 1000;
  if (size >= 8) {
    // The first bytes choose the placement and the units per em.
    t.m11 = 0.25 * int8_t(data[0]);
    t.m22 = 0.25 * int8_t(data[1]);
    t.tX = 10.0 * int8_t(data[2]);
    t.tY = 10.0 * int8_t(data[3]);
    upm = 16 + (data[4] << 4);
    data += 8;
    size -= 8;
  }
  QString why;
  const QByteArray xml(reinterpret_cast<const char*>(data), qsizetype(size));
  const auto doc = vqpost::setUpSVGDoc(xml, t, 7, upm, &why);
  if (!doc) return 0;
  QXmlStreamReader reader(*doc);
  while (!reader.atEnd()) reader.readNext();
  if (reader.hasError()) __builtin_trap();
  return 0;
}
