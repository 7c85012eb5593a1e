#pragma once
// The kit's own alert window, built in code so a long, selectable text (a call stack, variable
// values) fits and the window can be made wide; and the problem report: an exception shown once
// per reason with a "Send Report" button that prepares a mail for the user to review and send.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <memory>

#include "platform/Exception.h"

class QDialog;
class QLabel;
class QPushButton;
class QTextEdit;
class QWidget;

class VQAlert {
 public:
  VQAlert();
  ~VQAlert();
  VQAlert(const VQAlert&) = delete;
  VQAlert& operator=(const VQAlert&) = delete;

  const QString& messageText() const { return messageText_; }
  void setMessageText(const QString& text);
  const QString& informativeText() const { return informativeText_; }
  void setInformativeText(const QString& text);
  // Rich body text (HTML); its plain text becomes the informative text.
  void setAttributedInformativeText(const QString& html);
  QString defaultButtonTitle() const;
  void setDefaultButtonTitle(const QString& title);
  QString secondaryButtonTitle() const;
  void setSecondaryButtonTitle(const QString& title);
  bool isWide() const { return isWide_; }
  void setIsWide(bool wide);
  QDialog* window() const { return window_; }

  // Sizes the window to the text: 115 points more than the text in each direction.
  void layout();
  // 1 after the default button (or Return), 0 after the second button or closing the window.
  std::int64_t runModal();
  void okDialog();
  void cancelDialog();

  // A problem report for a caught exception, asking the user to post the text on the forum.
  void populateFieldsFromException(const platform::Exception& exception, const QString& variableInfo);

  // Tests answer for the user; the alert is shown to the responder instead of run.
  using Responder = std::function<std::int64_t(VQAlert& alert)>;
  static Responder setTestResponder(Responder responder);

  // Settings of the kit.
  static QString supportEmailAddress();
  static QString supportForumAddress();

 private:
  QString messageText_, informativeText_;
  std::int64_t returnValue_ = 0;
  bool isWide_ = false;
  QDialog* window_ = nullptr;
  QLabel* imageView_ = nullptr;
  QLabel* messageTextField_ = nullptr;
  QTextEdit* informativeTextView_ = nullptr;
  QPushButton* okButton_ = nullptr;
  QPushButton* secondButton_ = nullptr;
};

// The exception's alert, at most once per distinct reason in a run of the program. Answers whether
// it was shown.
bool showAsAlert(const platform::Exception& exception);
// Runs the alert; "Send Report" prepares the problem mail.
void showAlert(VQAlert& alert);
// The mail link for the message: every value percent-encoded, so no text can add fields or
// recipients. The body is the text followed by two line breaks.
QUrl problemMailURL(const QString& text, const QString& subject, const QString& address);
// Hands the mail to the user's mail program (through the desktop, no shell); a failure is logged
// "send mail Problem %@".
bool sendMailWithText(const QString& text, const QString& subject, const QString& adress);
// Where the mail link goes; tests catch it.
using MailOpener = std::function<bool(const QUrl& url)>;
MailOpener setMailOpener(MailOpener opener);
// Forgets the reasons shown (tests).
void resetShownExceptionReasons();
