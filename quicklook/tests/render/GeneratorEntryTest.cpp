// The generator plug-in as the service meets it: the factory, the interface table, reference
// counting and registration, and the callbacks' use of the request.
#include "quicklook/tests/render/RenderTestSupport.h"
#include "quicklook/thumbnailer/QLService.h"

#include <QLibrary>
#include <QPdfWriter>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

const char* kFactory = "F4AE2377-CCDC-4F41-9908-797060BC2BF6";

QLibrary& generatorLibrary() {
  static QLibrary lib(QDir(qEnvironmentVariable("MORVANE_ROOT"))
                          .absoluteFilePath("QuickLook/MorvaneQuickLook.qlgenerator/Contents/Linux/libMorvaneQuickLook.so"));
  if (!lib.isLoaded()) lib.load();
  return lib;
}

QLPlugInFactoryFunction factory() {
  return reinterpret_cast<QLPlugInFactoryFunction>(generatorLibrary().resolve("QuickLookGeneratorPluginFactory"));
}

int registered() {
  QLUUIDRef f = QLUUIDCreateFromString(kFactory);
  int n = QLPlugInInstanceCountForFactory(f);
  QLUUIDRelease(f);
  return n;
}

QLUUIDBytes bytesOf(const char* text) {
  QLUUIDRef u = QLUUIDCreateFromString(text);
  QLUUIDBytes b = QLUUIDGetBytes(u);
  QLUUIDRelease(u);
  return b;
}

void* makeInstance() {
  QLUUIDRef type = QLUUIDCreateFromString(kQLGeneratorTypeID);
  void* instance = factory()(nullptr, type);
  QLUUIDRelease(type);
  return instance;
}

QLGeneratorInterfaceStruct* table(void* instance) { return *static_cast<QLGeneratorInterfaceStruct**>(instance); }

// Records what the generator asks of a request; contexts draw into an image of the canvas size.
struct ImageContext : QLContext {
  QImage image;
  QPaintDevice* paintDevice() override { return &image; }
};

template <typename Base>
struct RecordingRequest : Base {
  bool cancelled = false;
  int created = 0, flushed = 0;
  QSizeF askedSize;
  QImage last;
  bool isCancelled() const override { return cancelled; }
  QLContext* createContext(QSizeF size, bool) override {
    ++created;
    askedSize = size;
    auto* c = new ImageContext;
    c->size = size;
    c->image = QImage(QSize(int(size.width() / 4), int(size.height() / 4)), QImage::Format_ARGB32_Premultiplied);
    c->image.fill(Qt::transparent);
    return c;
  }
  void flushContext(QLContext* c) override {
    ++flushed;
    last = static_cast<ImageContext*>(c)->image;
  }
};

}  // namespace

TEST(GeneratorEntry, FactoryAnswersOnlyTheGeneratorType) {
  ASSERT_TRUE(factory()) << generatorLibrary().errorString().toStdString();
  QLUUIDRef other = QLUUIDCreateFromString(kQLGeneratorCallbacksInterfaceID);
  EXPECT_EQ(factory()(nullptr, other), nullptr);
  QLUUIDRelease(other);
  EXPECT_EQ(registered(), 0);
}

TEST(GeneratorEntry, InterfaceQueriesAndReferenceCounts) {
  ASSERT_TRUE(factory());
  void* instance = makeInstance();
  ASSERT_NE(instance, nullptr);
  EXPECT_EQ(registered(), 1);
  QLGeneratorInterfaceStruct* t = table(instance);
  EXPECT_EQ(t->_reserved, nullptr);
  EXPECT_EQ(t->GenerateThumbnailForURL, nullptr);  // filled in by the callbacks query

  // Any other interface: null, "no interface", count unchanged.
  void* out = reinterpret_cast<void*>(1);
  EXPECT_EQ(t->QueryInterface(instance, bytesOf(kQLGeneratorTypeID), &out), kQLNoInterface);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(t->AddRef(instance), 2u);
  EXPECT_EQ(t->Release(instance), 1u);

  // Two callbacks queries, then three releases: freed on the third, unregistered once.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(t->QueryInterface(instance, bytesOf(kQLGeneratorCallbacksInterfaceID), &out), 0);
    EXPECT_EQ(out, instance);
  }
  EXPECT_NE(t->GenerateThumbnailForURL, nullptr);
  EXPECT_NE(t->GeneratePreviewForURL, nullptr);
  EXPECT_NE(t->CancelThumbnailGeneration, nullptr);
  EXPECT_NE(t->CancelPreviewGeneration, nullptr);
  EXPECT_EQ(t->Release(instance), 2u);
  EXPECT_EQ(t->Release(instance), 1u);
  EXPECT_EQ(registered(), 1);
  EXPECT_EQ(t->Release(instance), 0u);
  EXPECT_EQ(registered(), 0);

  // Each instance has its own table.
  void* a = makeInstance();
  void* b = makeInstance();
  EXPECT_NE(table(a), table(b));
  EXPECT_EQ(registered(), 2);
  table(a)->Release(a);
  table(b)->Release(b);
  EXPECT_EQ(registered(), 0);
}

TEST(GeneratorEntry, CallbacksUseTheRequestOnlyWhenThereIsSomethingToDraw) {
  ASSERT_TRUE(factory());
  void* instance = makeInstance();
  void* iface = nullptr;
  table(instance)->QueryInterface(instance, bytesOf(kQLGeneratorCallbacksInterfaceID), &iface);
  table(instance)->Release(instance);
  QLGeneratorInterfaceStruct* t = table(iface);
  QTemporaryDir dir;

  auto thumbnail = [&](const std::string& text, bool cancelled) {
    const QString path = dir.filePath(QStringLiteral("t.morvane"));
    rt::writeText(path, text);
    RecordingRequest<QLThumbnailRequest> r;
    r.cancelled = cancelled;
    QLURLRef url = QLURLCreateWithPath(path.toUtf8().constData());
    EXPECT_EQ(t->GenerateThumbnailForURL(iface, &r, url, "com.kestrova.morvane", nullptr, QLSize{128, 128}), 0);
    QLURLRelease(url);
    return r;
  };
  rt::Glyph g{"g", "0067", {rt::boxLetter("M1", 50, -200, 450, 500, 500)}, {}};
  const std::string ok = rt::document({{"M1"}}, {g});
  auto r = thumbnail(ok, false);
  EXPECT_EQ(r.created, 1);
  EXPECT_EQ(r.flushed, 1);
  EXPECT_EQ(r.askedSize, QSizeF(700, 1200));
  // Cancelled before it starts: nothing is asked for.
  r = thumbnail(ok, true);
  EXPECT_EQ(r.created, 0);
  // A laid-out width of exactly 200 is nothing but margins; 200.5 is drawn.
  r = thumbnail(rt::document({{"M1"}}, {}), false);
  EXPECT_EQ(r.created, 0);
  g.layers[0].width = 0.5;
  r = thumbnail(rt::document({{"M1"}}, {g}), false);
  EXPECT_EQ(r.created, 1);
  EXPECT_EQ(r.askedSize.width(), 200.5);
  // Not a document: nothing asked, status 0.
  r = thumbnail("not a document", false);
  EXPECT_EQ(r.created, 0);

  // The preview asks for its own layout's size.
  const QString path = dir.filePath(QStringLiteral("p.morvane"));
  rt::writeText(path, ok);
  RecordingRequest<QLPreviewRequest> p;
  QLURLRef url = QLURLCreateWithPath(path.toUtf8().constData());
  EXPECT_EQ(t->GeneratePreviewForURL(iface, &p, url, "com.kestrova.morvane", nullptr), 0);
  QLURLRelease(url);
  EXPECT_EQ(p.flushed, 1);
  EXPECT_EQ(p.askedSize, QSizeF(800, 4200));  // g on the third line
  t->Release(iface);
}
