/*
 * Shows a modal message with one or two buttons, and turns exceptions into such messages whose
 * text can be mailed to support. showAsAlert fills an alert and passes it to showAlert, which runs
 * it and, when the result is 1, hands the text to sendMailWithText to open as a mailto URL.
 * Process-wide statics hold a responder that can answer in place of the window, an opener that can
 * take the URL in place of the desktop, and the reasons already shown. Texts and button titles
 * must be set before runModal, since it computes the layout once, just before showing.
 */
#include "kit/VQAlert.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QFont>
#include <QLabel>
#include <QMutex>
#include <QPushButton>
#include <QSet>
#include <QStyle>
#include <QTextDocument>
#include <QTextEdit>
#include <algorithm>
#include <cmath>

#include "platform/Log.h"
#include "platform/UserDefaults.h"

namespace {
// Built on first use, so it is ready even when called during the start-up of other statics.
VQAlert::Responder& testResponder() {
  static VQAlert::Responder r;
  return r;
}
MailOpener& mailOpener() {
  static MailOpener o;
  return o;
}
QSet<QString>& shownReasons() {
  static QSet<QString> s;
  return s;
}
// The fixed context lets showAsAlert, which is not a member, find its strings beside those of the
// class.
QString tr(const char* s) { return QCoreApplication::translate("VQAlert", s); }
}  // namespace

// Returns the previous responder so that a caller can put it back; an empty one brings the real
// window back.
VQAlert::Responder VQAlert::setTestResponder(Responder r) {
  Responder old = std::move(testResponder());
  testResponder() = std::move(r);
  return old;
}

QString VQAlert::supportEmailAddress() { return QStringLiteral("support@kestrova.com"); }
QString VQAlert::supportForumAddress() { return QStringLiteral("https://forum.kestrova.com"); }

VQAlert::VQAlert() {
  window_ = new QDialog;
  window_->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  window_->resize(420, 200);
  imageView_ = new QLabel(window_);
  imageView_->setGeometry(20, 20, 64, 64);
  const QIcon icon = QApplication::windowIcon().isNull() ? QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)
                                                          : QApplication::windowIcon();
  imageView_->setPixmap(icon.pixmap(64, 64));
  okButton_ = new QPushButton(tr("OK"), window_);
  okButton_->setGeometry(360, 22, 90, 24);
  okButton_->setDefault(true);
  okButton_->setAutoDefault(true);
  // With window_ as context the connection ends when the destructor deletes the window, so the
  // captured this is not used after that.
  QObject::connect(okButton_, &QPushButton::clicked, window_, [this] { okDialog(); });
  secondButton_ = new QPushButton(tr("Cancel"), window_);
  secondButton_->setGeometry(270, 22, 90, 24);
  // Stays hidden until setSecondaryButtonTitle gives it a title.
  secondButton_->hide();
  QObject::connect(secondButton_, &QPushButton::clicked, window_, [this] { cancelDialog(); });
  messageTextField_ = new QLabel(window_);
  messageTextField_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  informativeTextView_ = new QTextEdit(window_);
  informativeTextView_->setReadOnly(true);
  informativeTextView_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  informativeTextView_->setFrameShape(QFrame::NoFrame);
  informativeTextView_->viewport()->setAutoFillBackground(false);
  informativeTextView_->resize(275, 200);
  informativeTextView_->document()->setTextWidth(275);
  informativeTextView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Closing the window other than by a button keeps the value (0 unless a button set it).
  QObject::connect(window_, &QDialog::rejected, window_, [this] {});
}

// The labels, buttons and text view are children of window_ and go with it.
VQAlert::~VQAlert() { delete window_; }

void VQAlert::setMessageText(const QString& text) {
  messageText_ = text;
  QFont f = QApplication::font();
  f.setBold(true);
  messageTextField_->setFont(f);
  messageTextField_->setText(text);
}

void VQAlert::setInformativeText(const QString& text) {
  informativeText_ = text;
  informativeTextView_->setPlainText(text);
}

void VQAlert::setAttributedInformativeText(const QString& html) {
  informativeTextView_->setHtml(html);
  // Stores the text as displayed, without the markup.
  informativeText_ = informativeTextView_->toPlainText();
}

QString VQAlert::defaultButtonTitle() const { return okButton_->text(); }
void VQAlert::setDefaultButtonTitle(const QString& title) {
  okButton_->setText(title);
  // Both buttons are fitted to their titles plus 20 pixels of room; layout later places them by
  // these widths.
  for (QPushButton* b : {okButton_, secondButton_}) {
    b->adjustSize();
    b->resize(b->width() + 20, b->height());
  }
}
QString VQAlert::secondaryButtonTitle() const { return secondButton_->text(); }
void VQAlert::setSecondaryButtonTitle(const QString& title) {
  secondButton_->show();
  secondButton_->setText(title);
  for (QPushButton* b : {okButton_, secondButton_}) {
    b->adjustSize();
    b->resize(b->width() + 20, b->height());
  }
}

void VQAlert::setIsWide(bool wide) {
  if (wide == isWide_) return;
  isWide_ = wide;
  // This width is the upper limit that layout puts on the text, so it has to be chosen before
  // runModal.
  informativeTextView_->resize(wide ? 500 : 250, 200);
  informativeTextView_->document()->setTextWidth(wide ? 500 : 250);
}

void VQAlert::layout() {
  QTextDocument* doc = informativeTextView_->document();
  doc->setTextWidth(informativeTextView_->width());
  // The text's used width and height.
  const double w = std::min<double>(doc->idealWidth(), informativeTextView_->width());
  // Short text still gets 30 pixels of height. For text 200.4 wide and 18 high the window becomes
  // 316 by 145 and the text view starts at 145 - 53 - 30 = 62, below the message line and with 53
  // pixels left under it for the buttons.
  const double h = std::max(30.0, doc->size().height());
  window_->resize(int(std::ceil(w)) + 115, int(std::ceil(h)) + 115);
  const int W = window_->width(), H = window_->height();
  // The kit's coordinates count from the bottom; the window's from the top.
  informativeTextView_->setGeometry(101, H - 53 - int(h), int(std::ceil(w)), int(std::ceil(h)));
  imageView_->move(25, 16);
  okButton_->move(W - 16 - okButton_->width(), H - 16 - okButton_->height());
  // Sits directly to the left of the OK button, so its place depends on that button's width.
  secondButton_->move(W - 16 - okButton_->width() - secondButton_->width(), H - 16 - secondButton_->height());
  messageTextField_->setGeometry(103, 17, W - 105, 18);
}

void VQAlert::okDialog() {
  // runModal returns this field, not the result of exec(), so it is set before the window closes.
  returnValue_ = 1;
  window_->done(1);
}

void VQAlert::cancelDialog() {
  returnValue_ = 0;
  window_->done(0);
}

std::int64_t VQAlert::runModal() {
  // Reset on each run, so an alert used again does not report the button of an earlier run when it
  // is dismissed with Escape.
  returnValue_ = 0;
  layout();
  // The layout has been done by now, so a responder sees the alert with its final geometry. Its
  // answer is stored as a button's would be.
  if (testResponder()) return returnValue_ = testResponder()(*this);
  window_->exec();
  // Saves where the user left the window as text, such as {120, 80}.
  platform::UserDefaults::standard().setObject(QStringLiteral("{%1, %2}").arg(window_->x()).arg(window_->y()),
                                               QStringLiteral("VQQueryDialogOrigin"));
  window_->hide();
  return returnValue_;
}

void VQAlert::populateFieldsFromException(const platform::Exception& e, const QString& variableInfo) {
  setMessageText(tr("A problem occurred"));
  QString body = tr("Please help us to fix it by copying the following text and pasting it into a new post on ") +
                 supportForumAddress() + tr(". Thanks!");
  // Tests for a null string, not an empty one: an empty, non-null string still adds its blank
  // lines.
  if (!variableInfo.isNull()) body += QStringLiteral("\n\n%1").arg(variableInfo);
  const QStringList stack = e.userInfo().value(QStringLiteral("callStackSymbols")).toStringList();
  // Skips the first three frames and takes up to seven, so frames 3 to 9 counting from zero; a
  // trace of three or fewer adds nothing. Passing the three texts to one arg call keeps a %1
  // inside the reason from being replaced.
  body += QStringLiteral("\n\n%1\n\n%2\n\n%3").arg(e.name(), e.reason(), stack.mid(3, 7).join(QLatin1Char('\n')));
  if (!e.userInfo().isEmpty()) {
    QStringList info;
    for (auto it = e.userInfo().begin(); it != e.userInfo().end(); ++it)
      info << QStringLiteral("%1 = %2").arg(it.key(), it.value().toString());
    body += QStringLiteral("\n\n{\n    %1\n}").arg(info.join(QStringLiteral(";\n    ")));
  }
  setInformativeText(body);
}

// Shows each reason once and returns false for a repeat. Only the reason is compared, so
// exceptions with different names but the same reason count as one.
bool showAsAlert(const platform::Exception& e) {
  QStringList stack = e.userInfo().value(QStringLiteral("callStackSymbols")).toStringList();
  if (stack.size() >= 19) stack = stack.mid(0, 17);
  if (shownReasons().contains(e.reason())) return false;
  // Recorded before the window opens, so the same problem arising while the alert is up does not
  // open a second one.
  shownReasons().insert(e.reason());
  VQAlert alert;
  alert.setIsWide(true);
  const QVariant attributed = e.userInfo().value(QStringLiteral("attributedReason"));
  if (attributed.isValid()) {
    // The attributed text replaces both the reason and the stack trace.
    alert.setAttributedInformativeText(attributed.toString());
  } else {
    QString body = e.reason();
    if (e.userInfo().contains(QStringLiteral("callStackSymbols"))) body += QStringLiteral("\n\n%1").arg(stack.join(QLatin1Char('\n')));
    alert.setInformativeText(body);
  }
  const QString message = e.userInfo().value(QStringLiteral("localisedMessage")).toString();
  alert.setMessageText(message.isEmpty() ? tr("There was a problem") : message);
  // This is the default button, whose result of 1 makes showAlert send the mail.
  alert.setDefaultButtonTitle(tr("Send Report"));
  alert.setSecondaryButtonTitle(tr("Cancel"));
  showAlert(alert);
  return true;
}

void showAlert(VQAlert& alert) {
  if (alert.runModal() == 1)
    sendMailWithText(alert.informativeText(), QStringLiteral("Morvane Problem"), VQAlert::supportEmailAddress());
}

QUrl problemMailURL(const QString& text, const QString& subject, const QString& address) {
  // Subject and body are encoded separately, so an ampersand or line break in them cannot be taken
  // for part of the URL: "A & B" becomes A%20%26%20B.
  const QByteArray query = "subject=" + QUrl::toPercentEncoding(subject) + "&body=" +
                           QUrl::toPercentEncoding(text + QStringLiteral("\n\n"));
  // The parts are already encoded, hence fromEncoded; the @ is exempted so the address stays
  // readable to mail programs.
  return QUrl::fromEncoded("mailto:" + QUrl::toPercentEncoding(address, "@") + "?" + query, QUrl::StrictMode);
}

// Works like setTestResponder: returns the previous opener, and an empty one restores the
// desktop's.
MailOpener setMailOpener(MailOpener opener) {
  MailOpener old = std::move(mailOpener());
  mailOpener() = std::move(opener);
  return old;
}

bool sendMailWithText(const QString& text, const QString& subject, const QString& adress) {
  const QUrl url = problemMailURL(text, subject, adress);
  // True means the URL was handed over, not that a message was sent. A failure is logged and
  // returned to the caller.
  const bool ok = mailOpener() ? mailOpener()(url) : QDesktopServices::openUrl(url);
  if (!ok) platform::log(QStringLiteral("send mail Problem %1").arg(QStringLiteral("no mail program took the message")));
  return ok;
}

// Afterwards every reason counts as new and showAsAlert will show it again.
void resetShownExceptionReasons() { shownReasons().clear(); }
