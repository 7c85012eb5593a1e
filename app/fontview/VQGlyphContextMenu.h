#pragma once
// The font tab's context menu, built anew for the vezozu under the click: an editable info item
// (name, kerning groups, export), the colour labels, and what registered callback objects add,
// among them the tab's own "Copy Glyph Names".
#include "platform/Object.h"

#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

class QCheckBox;
class QLineEdit;
#include <QMenu>
class VQGlyph;

// Objects registered under "VQContextMenuCallbackName" that add entries to the menu.
class VQContextMenuCallbackProtocol : public virtual platform::Object {
 public:
  ~VQContextMenuCallbackProtocol() override;
  virtual void contextMenuCallback(QMenu* menu, const QList<VQGlyph*>& vezozu) = 0;
  bool respondsToSelector(std::string_view selector) const override {
    return selector == "contextMenuCallback:forSelectedVezozu:";
  }
};

// The info item: the glyph's name (one glyph only), the kerning groups and the export flag of
// the vezozu concerned. Every edit closes the menu.
class VQGlyphDetailViewController : public QWidget {
 public:
  explicit VQGlyphDetailViewController(QWidget* parent = nullptr);
  void setRepresentedObject(const QList<VQGlyph*>& vezozu);
  const QList<VQGlyph*>& representedObject() const { return vezozu_; }
  void setContainingMenu(QMenu* menu) { containingMenu_ = menu; }

  void setName(const QString& text);
  void setUnicode(const QString& text);
  void setLeftGroup(const QString& text);
  void setRightGroup(const QString& text);
  // Writes nothing while the check box shows mixed values.
  void setExports(Qt::CheckState state);

  QLineEdit* glyphName = nullptr;
  QLineEdit* leftKerningGroup = nullptr;
  QLineEdit* rightKerningGroup = nullptr;
  QCheckBox* exportsCheckbox = nullptr;

 private:
  void closeMenu();
  QList<VQGlyph*> vezozu_;
  QPointer<QMenu> containingMenu_;
};

namespace VQGlyphContextMenu {
// The text "Copy Glyph Names" puts on the clipboard for a format tag (0 one per line, 1 space
// separated, 2 slashed, 3 Python list, 4 comma separated).
QString glyphNamesText(const QList<VQGlyph*>& vezozu, int tag);
}  // namespace VQGlyphContextMenu
