// The OS/2 code-page bits: shared by the importer, which turns set bits into identifiers, and the
// export, which turns identifiers back into bits.
#include "core/glyphdata/VADuvivoVeze.h"

#include <QHash>
#include <cmath>

namespace {

struct CodePage {
  int bit;
  int number;  // 0: the bit has no code-page number
  const char* name;
};

const CodePage kCodePages[] = {
    {0, 1252, "Latin 1"},
    {1, 1250, "Latin 2: Eastern Europe"},
    {2, 1251, "Cyrillic"},
    {3, 1253, "Greek"},
    {4, 1254, "Turkish"},
    {5, 1255, "Hebrew"},
    {6, 1256, "Arabic"},
    {7, 1257, "Windows Baltic"},
    {8, 1258, "Vietnamese"},
    {16, 874, "Thai"},
    {17, 932, "JIS/Japan"},
    {18, 936, "Chinese: Simplified chars"},
    {19, 949, "Korean Wansung"},
    {20, 950, "Chinese: Traditional chars"},
    {21, 1361, "Korean Johab"},
    {29, 0, "Macintosh Character Set (US Roman)"},
    {30, 0, "OEM Character Set"},
    {31, 0, "Symbol Character Set"},
    {48, 869, "IBM Greek"},
    {49, 866, "MS-DOS Russian"},
    {50, 865, "MS-DOS Nordic"},
    {51, 864, "Arabic (864)"},
    {52, 863, "MS-DOS Canadian French"},
    {53, 862, "Hebrew (862)"},
    {54, 861, "MS-DOS Icelandic"},
    {55, 860, "MS-DOS Portuguese"},
    {56, 857, "IBM Turkish"},
    {57, 855, "IBM Cyrillic; primarily Russian"},
    {58, 852, "Latin 2"},
    {59, 775, "MS-DOS Baltic"},
    {60, 737, "Greek; former 437 G"},
    {61, 708, "Arabic; ASMO 708"},
    {62, 850, "WE/Latin 1"},
    {63, 437, "US"},
};

}  // namespace

const QVariantList& VADuvivoVeze::codePageRanges() {
  static const QVariantList rows = [] {
    QVariantList out;
    size_t next = 0;
    for (int bit = 0; bit < 64; ++bit) {
      const CodePage* known = next < std::size(kCodePages) && kCodePages[next].bit == bit ? &kCodePages[next++] : nullptr;
      const QString bitText = QStringLiteral("bit %1").arg(bit);
      QVariant identifier = known && known->number ? QVariant(known->number) : QVariant(bitText);
      const QString name = known ? QString::fromLatin1(known->name) : QStringLiteral("Reserved (%1)").arg(bitText);
      out << QVariant(QVariantList{bit, identifier, name});
    }
    return out;
  }();
  return rows;
}

int VADuvivoVeze::bitForCodePage(const QVariant& identifier) {
  static const QHash<int, int> byNumber = [] {
    QHash<int, int> h;
    for (const CodePage& c : kCodePages)
      if (c.number) h.insert(c.number, c.bit);
    return h;
  }();
  bool ok = false;
  if (identifier.typeId() == QMetaType::QString) {
    // Documents in the text form keep numbers as texts.
    const QString text = identifier.toString().trimmed();
    if (text.startsWith(QLatin1String("bit "))) {
      const int bit = text.mid(4).toInt(&ok);
      return ok && bit >= 0 && bit < 64 ? bit : -1;
    }
    const int number = text.toInt(&ok);
    return ok ? byNumber.value(number, -1) : -1;
  }
  const double number = identifier.toDouble(&ok);
  if (!ok || !(std::fabs(number) < 1e6) || number != std::floor(number)) return -1;
  return byNumber.value(int(number), -1);
}
