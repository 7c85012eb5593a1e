#pragma once
// The font menu name database the CFF compiler reads ("FontMenuNameDB"): family and style names of
// one instance, their localised forms and the style-linking family.
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>

struct VQMenuNames {
  QString fontName;                // PostScript name: the section name
  QString preferredFamily;         // f=
  QString preferredSubfamilyName;  // s=
  QString windowsFamily;           // l= (c= in the compatible form)
  QString macFullName;             // m=1, (c=1, in the compatible form)
  bool compatible = false;         // "Compatible Name Table"
  // Custom parameters in reading order (the exported font's, then the instance's): maps with
  // "name" and "value" ("localizedFamilyName", "localizedStyleName", "localizedStyleMapFamilyName").
  QVariantList parameters;
};

struct VQLanguageIDs {
  std::optional<int> windows, mac, macEncoding;
};

namespace VQFontMenuNameDB {

// Windows and Mac ids of an OpenType language tag ("DEU") or a language code ("de").
VQLanguageIDs languageIDs(const QString& language);

QString fontMenuNameDB(const VQMenuNames& names,
                       const std::function<VQLanguageIDs(const QString&)>& ids = languageIDs);

}  // namespace VQFontMenuNameDB
