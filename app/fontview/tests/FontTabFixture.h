#pragma once
// A font tab on the filter fixture font, showing every glyph, with the search set to "All"
// without regular expressions.
#include "FilterFixture.h"
#include "app/fontview/VQFontViewController.h"
#include "platform/UserDefaults.h"

struct FilterFontTab {
  FilterFontTab() {
    platform::UserDefaults::standard().setInteger(0, "GlyphListSearchState");
    platform::UserDefaults::standard().setBool(false, "GlyphListSearchStateRegex");
    font = std::shared_ptr<VQFont>(makeFilterFont().release());
    c.setRepresentedObject(font);
    c.removeSidebarFilters();
  }
  std::shared_ptr<VQFont> font;
  VQFontViewController c;
};
