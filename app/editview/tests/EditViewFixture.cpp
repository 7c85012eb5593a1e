#include "app/editview/tests/EditViewFixture.h"

#include <QIcon>
#include <QVBoxLayout>

namespace edittest {

// The tab bases live in the application library, which the linker reads before the edit view's
// own: a reference from here brings them in.
std::shared_ptr<VQEditViewControllerBase> (*volatile tabBasesAnchor)() = &makeEditViewController;

VQGlyph* addGlyph(VQFont* font, const QString& name, const QString& unicode, double width, const QString& category,
                  const QString& script) {
  auto g = std::make_unique<VQGlyph>(name);
  if (!unicode.isEmpty()) g->unicodes_ = QStringList{unicode};
  g->category_ = category;
  g->script_ = script;
  VQGlyph* raw = font->addGlyph(std::move(g));
  for (const auto& m : font->fontMasters()) {
    auto l = std::make_unique<VQLayer>();
    l->layerId_ = m->id();
    l->width_ = width;
    auto p = std::make_unique<VQPath>();
    for (QPointF pt : {QPointF(50, 0), QPointF(width - 50, 0), QPointF(width - 50, 700), QPointF(50, 700)})
      p->appendNodeRaw(std::make_unique<VQNode>(pt, LINE));
    l->paths_.push_back(std::move(p));
    l->adoptChildren();
    raw->setLayer(std::move(l), m->id());
  }
  return raw;
}

std::shared_ptr<VQFont> makeFont() {
  auto font = std::make_shared<VQFont>();
  font->setFamilyName(QStringLiteral("Fixture"));
  VQFont* f = font.get();
  addGlyph(f, ".notdef", "", 500, "Separator");
  addGlyph(f, "space", "0020", 250, "Separator");
  addGlyph(f, "A", "0041");
  addGlyph(f, "V", "0056");
  addGlyph(f, "a", "0061");
  addGlyph(f, "b", "0062");
  addGlyph(f, "slash", "002F", 300, "Punctuation");
  addGlyph(f, "backslash", "005C", 300, "Punctuation");
  addGlyph(f, "eacute", "00E9");
  addGlyph(f, "ydieresis", "00FF");
  addGlyph(f, "a.sc", "");
  addGlyph(f, "one", "0031", 500, "Number");
  // Arabic: beh joins on both sides, alef only on the right; a mark; the tatweel.
  for (const char* n : {"beh-ar", "beh-ar.init", "beh-ar.medi", "beh-ar.fina"})
    addGlyph(f, n, QString::fromLatin1(n) == "beh-ar" ? "0628" : "", 400, "Letter", "arabic");
  addGlyph(f, "alef-ar", "0627", 200, "Letter", "arabic");
  addGlyph(f, "alef-ar.fina", "", 200, "Letter", "arabic");
  addGlyph(f, "fatha-ar", "064E", 0, "Mark", "arabic");
  addGlyph(f, "tatweel-ar", "0640", 300, "Letter", "arabic");
  addGlyph(f, "han", "4E00", 1000, "Letter", "han");
  addGlyph(f, "han.vert", "", 1000, "Letter", "han");
  addGlyph(f, "emoji", "1F600", 1000, "Symbol");
  return font;
}

StandInTool::StandInTool(const QString& className) {
  setClassName(className);
  setAction("keyDown:", [this](const platform::ActionSender& s) {
    const auto* e = std::any_cast<platform::Event>(&s);
    if (e && controller) controller->graphicView()->interpretKeyEvent(*e);
  });
}

QIcon StandInTool::toolBarIcon() const { return {}; }

void StandInTool::drawLayer(VQLayer* layer, QPointF atPoint, bool asActive, const QVariantMap& attributes) {
  calls << QStringLiteral("drawLayer %1 %2").arg(layer && layer->parent() ? layer->parent()->name() : "-").arg(asActive);
  if (throwInDrawLayer) throw std::runtime_error("tool failed");
  if (controller) controller->graphicView()->drawLayer(layer, atPoint, asActive, attributes);
}

void StandInTool::drawMetricsForLayer(VQLayer*, QPointF, bool) {}

StandInWindow::StandInWindow() {
  ownTool_ = std::make_unique<StandInTool>();
  drawTool = ownTool_.get();
  eventTool = ownTool_.get();
  setAction("keyDown:", [this](const platform::ActionSender& s) {
    if (const auto* e = std::any_cast<platform::Event>(&s)) keys << e->characters();
  });
}

StandInWindow::~StandInWindow() {
  tab.reset();
  host.reset();
}

void StandInWindow::setToolEventDelegate(MorvaneToolEvent* t) {
  eventTool = t;
  if (tab) {
    MorvaneToolEvent* h = t && t->respondsToSelector("eventHandler") ? t->eventHandler() : nullptr;
    tab->graphicView()->setDelegate(h ? h : t);
  }
}

VQEditViewController* StandInWindow::openTab(const QString& displayString, QSize size) {
  if (!font) font = makeFont();
  tab = std::make_unique<VQEditViewController>();
  tab->setHostWindow(this);
  tab->loadView();
  tab->setTitle(QString());
  tab->setRepresentedObject(font);
  host = std::make_unique<QWidget>();
  auto* l = new QVBoxLayout(host.get());
  l->setContentsMargins(0, 0, 0, 0);
  l->addWidget(tab->view());
  host->resize(size);
  host->show();
  QApplication::processEvents();
  drawTool->controller = tab.get();
  tab->graphicView()->setDelegate(eventTool);
  tab->graphicView()->setDisplayString(displayString);
  tab->graphicView()->setSelectedRange({0, 0});
  tab->didGetSelected();
  // The same view in every test, whatever zoom an earlier test left in the defaults.
  tab->frameView()->zoomViewToAbsoluteScale(0.5);
  tab->initialZoom();
  QApplication::processEvents();
  return tab.get();
}

}  // namespace edittest
