// The pasteboard layer (general clipboard and drag data) and printing: page setup, pages drawn
// by a view into a PDF that poppler reads back, and the footer text's placement.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <cmath>

#include "platform/GraphicsContext.h"
#include "platform/Pasteboard.h"
#include "platform/Print.h"
#include "platform/View.h"

namespace {

using platform::Pasteboard;

TEST(Pasteboard, DeclaredTypesAreOfferedUnderTheirNamesAndTextAsPlainText) {
  Pasteboard& pb = Pasteboard::generalPasteboard();
  const qint64 before = pb.changeCount();
  const QString glyphType = QStringLiteral("Morvane glyph pasteboard type");
  pb.declareTypes({glyphType, QString::fromLatin1(Pasteboard::kStringType)});
  EXPECT_GT(pb.changeCount(), before);
  pb.setData(QByteArray("bplist00\x01", 9), glyphType);
  pb.setString(QStringLiteral("A/a.sc B"));
  // Both types, under the names other programs see; text as the desktop's plain text.
  EXPECT_TRUE(QApplication::clipboard()->mimeData()->hasFormat(glyphType));
  EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("A/a.sc B"));
  EXPECT_EQ(pb.dataForType(glyphType), QByteArray("bplist00\x01", 9));
  EXPECT_EQ(pb.availableTypeFromArray({QStringLiteral("nothing"), QString::fromLatin1(Pasteboard::kStringType)}),
            QString::fromLatin1(Pasteboard::kStringType));
  EXPECT_TRUE(pb.types().contains(glyphType));
  // Declaring again empties it.
  pb.declareTypes({QString::fromLatin1(Pasteboard::kStringType)});
  EXPECT_FALSE(pb.hasType(glyphType));
  EXPECT_TRUE(pb.dataForType(glyphType).isEmpty());
  // What another program put there is read the same way.
  QApplication::clipboard()->setText(QStringLiteral("from elsewhere"));
  EXPECT_EQ(pb.stringForType(), QStringLiteral("from elsewhere"));
}

TEST(Pasteboard, DragDataCarriesTypesAndFileNames) {
  QMimeData data;
  Pasteboard drag(&data);
  drag.declareTypes({QStringLiteral("SIDEBAR_DRAGG_BPOARD_TYPE")});
  drag.setData(QByteArray(), QStringLiteral("SIDEBAR_DRAGG_BPOARD_TYPE"));
  drag.setFilePaths({QStringLiteral("/tmp/a.svg"), QStringLiteral("/tmp/b c.png")});
  EXPECT_TRUE(data.hasFormat(QStringLiteral("SIDEBAR_DRAGG_BPOARD_TYPE")));
  EXPECT_TRUE(data.hasFormat(QString::fromLatin1(Pasteboard::kFileURLType)));
  EXPECT_EQ(drag.filePaths(), (QStringList{"/tmp/a.svg", "/tmp/b c.png"}));
}

// A view of `pages` pages, each with one square in the middle of the page and its number.
class PagedView : public platform::View, public platform::PrintableView {
 public:
  int pages = 3;
  QList<int> drawn;
  bool sawScreen = false;
  bool knowsPageRange(int* first, int* count) override {
    *first = 1;
    *count = pages;
    return true;
  }
  QRectF rectForPage(int) override { return platform::PrintOperation::currentOperation()->printInfo().imageablePageBounds(); }
  void drawRect(platform::GraphicsContext& c, const QRectF& r) override {
    sawScreen = sawScreen || c.isDrawingToScreen();
    drawn << platform::PrintOperation::currentOperation()->currentPage();
    c.setFillColor(platform::Color::blackColor());
    c.fillRect(QRectF(r.center() - QPointF(50, 50), QSizeF(100, 100)));
    platform::drawText(c, QStringLiteral("Page %1").arg(drawn.last()), QPointF(r.x() + 20, r.y() + 20), platform::Color::blackColor(), 0);
  }
};

QString run(const QString& program, const QStringList& args) {
  QProcess p;
  p.start(program, args);
  p.waitForFinished(30000);
  return QString::fromUtf8(p.readAllStandardOutput());
}

TEST(Print, PagesOfAViewGoIntoAPdfInPointsWithTheTextReadable) {
  QTemporaryDir dir;
  PagedView view;
  platform::PrintInfo info;  // A4, the whole sheet
  EXPECT_EQ(info.paperSize(), QSizeF(595, 842));
  EXPECT_EQ(info.imageablePageBounds(), QRectF(0, 0, 595, 842));
  info.setOrientation(platform::PrintInfo::Orientation::Landscape);
  EXPECT_EQ(info.paperSize(), QSizeF(842, 595));
  info.setOrientation(platform::PrintInfo::Orientation::Portrait);
  auto op = platform::PrintOperation::printOperationWithView(&view, info);
  ASSERT_TRUE(op);
  const QString pdf = dir.filePath("pages.pdf");
  op->setPDFOutputPath(pdf);
  op->setJobTitle(QStringLiteral("Pages"));
  ASSERT_TRUE(op->runOperation());
  EXPECT_EQ(view.drawn, (QList<int>{1, 2, 3}));
  EXPECT_FALSE(view.sawScreen);
  EXPECT_EQ(platform::PrintOperation::currentOperation(), nullptr);
  const QString pdfInfo = run("pdfinfo", {pdf});
  EXPECT_TRUE(pdfInfo.contains(QRegularExpression("Pages:\\s+3"))) << pdfInfo.toStdString();
  EXPECT_TRUE(pdfInfo.contains(QRegularExpression("Page size:\\s+595(\\.\\d+)? x 842"))) << pdfInfo.toStdString();
  const QString text = run("pdftotext", {pdf, "-"});
  for (int page = 1; page <= 3; ++page) EXPECT_TRUE(text.contains(QStringLiteral("Page %1").arg(page))) << text.toStdString();
  // y grows upwards: the text drawn 20 points above the bottom edge sits in the page's lower part.
  const QString bbox = run("pdftotext", {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
  const QRegularExpressionMatch m = QRegularExpression("yMin=\"([0-9.]+)\"[^>]*>Page<").match(bbox);
  ASSERT_TRUE(m.hasMatch()) << bbox.toStdString();
  EXPECT_GT(m.captured(1).toDouble(), 800);
}

TEST(Print, FooterTextIsPlacedByItsAlignmentCode) {
  // The origin for a text 100 points wide at (555, 20), by code; rounding takes halves away from zero.
  struct Case {
    int code;
    QPointF origin;
  };
  for (const Case& c : {Case{0, {556, 20}}, Case{1, {504, 20}}, Case{2, {453, 20}}, Case{3, {556, 15}}, Case{4, {504, 15}},
                        Case{5, {453, 15}}, Case{6, {556, 10}}, Case{7, {504, 10}}, Case{8, {454, 10}}, Case{9, {555, 20}}})
    EXPECT_EQ(platform::textOrigin(QPointF(555, 20), 100, quint8(c.code)), c.origin) << c.code;
  EXPECT_EQ(platform::textOrigin(QPointF(10.4, 20.2), 0, 0), QPointF(11, 20));
  // The drawn rectangle starts at the origin and is as wide as the text.
  QImage image(200, 100, QImage::Format_ARGB32);
  platform::GraphicsContext c(&image, QSizeF(200, 100));
  const QRectF drawn = platform::drawText(c, QStringLiteral("Footer"), QPointF(190, 20), platform::Color::blackColor(), 2);
  EXPECT_EQ(drawn.x(), std::round(190 - (drawn.width() + 2)));
  EXPECT_EQ(drawn.y(), 20);
  EXPECT_GT(drawn.width(), 10);
}

}  // namespace
