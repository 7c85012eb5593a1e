#pragma once
// A document window on a private copy of tests/fixtures/Sample.morvane, with the selection tool as
// the window's only tool (an edit tab draws its layers through it). Tests that open the window
// another way (a link, a changed copy) pass their own path to open().
#include <QFile>
#include <QTemporaryDir>
#include <memory>

#include <gtest/gtest.h>

#include "app/document/VQDocument.h"
#include "app/document/VQDocumentWindow.h"
#include "app/window/VQWindowController.h"
#include "core/plugin/VQToolSelect.h"

class SampleWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    previousTools_ = VQWindowController::setToolClassSource([] {
      return std::vector<platform::ClassInfo>{
          {QStringLiteral("MorvaneToolSelect"), [] { return std::static_pointer_cast<platform::Object>(std::make_shared<VQToolSelect>()); }}};
    });
    previousFactory_ = setDocumentWindowFactory([](VQDocument* d) -> std::unique_ptr<VQDocumentWindow> {
      return std::make_unique<VQWindowController>(d);
    });
    ASSERT_TRUE(dir_.isValid());
    sample_ = dir_.filePath("Sample.morvane");
    ASSERT_TRUE(QFile::copy(qEnvironmentVariable("MORVANE_SOURCE_DIR") + "/tests/fixtures/Sample.morvane", sample_));
    QFile::setPermissions(sample_, QFile::ReadOwner | QFile::WriteOwner);
  }
  void TearDown() override {
    if (doc_) doc_->close();
    doc_.reset();
    setDocumentWindowFactory(previousFactory_);
    VQWindowController::setToolClassSource(previousTools_);
  }
  VQWindowController* openWindow(const QString& path) {
    doc_ = std::make_unique<VQDocument>();
    platform::Error e;
    EXPECT_TRUE(doc_->readFromURL(path, QString::fromLatin1(VQDocument::kNativeType), &e)) << e.toString().toStdString();
    doc_->setFileURL(path);
    doc_->makeWindowControllers();
    return dynamic_cast<VQWindowController*>(doc_->windowController());
  }

  QTemporaryDir dir_;
  QString sample_;
  std::unique_ptr<VQDocument> doc_;
  VQDocumentWindowFactory previousFactory_;
  VQWindowController::ToolClassSource previousTools_;
};
