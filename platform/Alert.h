#pragma once
// A modal alert: message, informative text, buttons, an optional suppression check box.
// runModal answers FirstButtonReturn (1000) for the first button added, 1001 for the second...
// Tests install a responder that answers alerts without showing them and sees each alert.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

class QWidget;

namespace platform {

class Alert {
 public:
  enum class Style { Warning, Informational, Critical };
  enum class ButtonRole { Default, Cancel, Other, Destructive };
  static constexpr int FirstButtonReturn = 1000;
  static constexpr int SecondButtonReturn = 1001;
  static constexpr int ThirdButtonReturn = 1002;

  struct Button {
    QString title;
    ButtonRole role;
  };

  Alert() = default;

  const QString& messageText() const { return messageText_; }
  void setMessageText(const QString& s) { messageText_ = s; }
  const QString& informativeText() const { return informativeText_; }
  void setInformativeText(const QString& s) { informativeText_ = s; }
  Style alertStyle() const { return style_; }
  void setAlertStyle(Style s) { style_ = s; }

  // The first button is the default (Return); a button titled "Cancel" answers Escape.
  void addButtonWithTitle(const QString& title);
  void addButton(const QString& title, ButtonRole role);
  const std::vector<Button>& buttons() const { return buttons_; }
  QStringList buttonTitles() const;

  bool showsSuppressionButton() const { return showsSuppression_; }
  void setShowsSuppressionButton(bool b) { showsSuppression_ = b; }
  // Title of the check box; empty means the usual "Do not show this message again".
  const QString& suppressionButtonTitle() const { return suppressionTitle_; }
  void setSuppressionButtonTitle(const QString& s) { suppressionTitle_ = s; }
  // Whether the check box was ticked (read after runModal).
  bool suppressionButtonState() const { return suppressionState_; }
  void setSuppressionButtonState(bool b) { suppressionState_ = b; }

  // Shows the alert and waits for a button. An alert without buttons gets "OK".
  int runModal(QWidget* parent = nullptr);

  // Test hook: while set, runModal calls it instead of showing anything and answers its result.
  // The hook may tick the suppression box through the alert it is given. Returns the previous hook.
  using Responder = std::function<int(Alert& alert)>;
  static Responder setTestResponder(Responder responder);

 private:
  QString messageText_;
  QString informativeText_;
  Style style_ = Style::Warning;
  std::vector<Button> buttons_;
  bool showsSuppression_ = false;
  QString suppressionTitle_;
  bool suppressionState_ = false;
};

}  // namespace platform
