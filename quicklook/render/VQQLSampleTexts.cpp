// The preview's sample texts, one per script that the sample probes find: short texts of our own,
// mostly the script's letters in order, a few lines each. Laid out character by character without
// shaping, so they show the font's plain letter forms.
#include "quicklook/render/VQQLFontLoaderLayout.h"

namespace ql {

QVariantMap systemLongSamples() {
  static const QVariantMap samples{
      {QStringLiteral("ar"), QString::fromUtf8("ابتثجحخدذرز\nسشصضطظعغفق\nكلمنهوي ٠١٢٣٤٥٦٧٨٩")},
      {QStringLiteral("he"), QString::fromUtf8("אבגדהוזחטיכל\nמנסעפצקרשת\nךםןףץ 0123456789")},
      {QStringLiteral("zh-Hans"), QString::fromUtf8("汉字字体预览\n天地人和山水\n日月星辰风云")},
      {QStringLiteral("zh-Hant"), QString::fromUtf8("漢字字體預覽\n天地人和山水\n日月星辰風雲")},
      {QStringLiteral("ja"), QString::fromUtf8("あいうえおかきくけこ\nアイウエオカキクケコ\n日本語の見本")},
      {QStringLiteral("ko"), QString::fromUtf8("가나다라마바사\n아자차카타파하\n한글 글꼴 견본")},
      {QStringLiteral("hi"), QString::fromUtf8("अआइईउऊएऐओऔ\nकखगघङचछजझञ\nटठडढणतथदधन\nपफबभमयरलवशसह")},
      {QStringLiteral("th"), QString::fromUtf8("กขคฆงจฉชซญ\nฎฏฐฑฒณดตถท\nธนบปผฝพฟภม\nยรลวศษสหฬอฮ")},
      {QStringLiteral("el"), QString::fromUtf8("ΑΒΓΔΕΖΗΘΙΚΛΜ\nΝΞΟΠΡΣΤΥΦΧΨΩ\nαβγδεζηθικλμ\nνξοπρστυφχψω")},
      {QStringLiteral("ru"), QString::fromUtf8("АБВГДЕЖЗИЙКЛМН\nОПРСТУФХЦЧШЩЭЮЯ\nабвгдежзийклмн\nопрстуфхцчшщэюя")},
  };
  return samples;
}

}  // namespace ql
