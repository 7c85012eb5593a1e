#pragma once
// Autohinting of layers without PostScript hints of their own through the external autohinter,
// with a per-instance cache of its answers.
#include <QByteArray>
#include <QHash>
#include <QMutex>
#include <QString>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

#include "platform/Error.h"

class VQFontMaster;
class VQLayer;

// Answers of the autohinter by glyph name, kept with an instance between its exports. Every
// access takes the cache's lock; the tool itself runs outside it.
class VQHintingCache {
 public:
  struct Entry {
    QString inString;
    QString result;
  };
  bool lookup(const QString& glyphName, const QString& inString, QString* result) const;
  void store(const QString& glyphName, const QString& inString, const QString& result);
  size_t size() const {
    QMutexLocker l(&lock_);
    return size_t(entries_.size());
  }

 private:
  mutable QMutex lock_;
  QHash<QString, Entry> entries_;
};

// One "autohintMorvane --batch" process for one export operation: started with the first outline,
// fed by any number of threads, each of which waits for its own answer. Outlines reach the tool
// only through its standard input, in length-prefixed frames; every answer is checked against the
// request it belongs to, so a broken answer fails one glyph and never becomes another's charstring.
// When the process dies or garbles its answers, every outline still waiting fails with a clear
// reason; cancel() kills it at once.
class VQAutohintSession {
 public:
  struct Answer {
    bool ok = false;
    bool cancelled = false;  // the session was cancelled before the answer came
    QString text;            // the charstring body, or why there is none
  };

  VQAutohintSession();
  ~VQAutohintSession();  // stops the process and waits for it
  VQAutohintSession(const VQAutohintSession&) = delete;
  VQAutohintSession& operator=(const VQAutohintSession&) = delete;

  // Hints one outline; blocks until its answer. Any thread.
  Answer hint(const QString& fontInfo, const QString& bezString);
  // Starts the process ahead of the first outline, so that its start-up overlaps the work before
  // the hinting; nothing when it runs already. Any thread.
  void warmUp();
  // Kills the process; waiting and later outlines answer as cancelled. Any thread.
  void cancel();
  // Ends the process once the outlines sent so far are answered. Later outlines start a new one.
  void stop();
  bool isCancelled() const;
  // How many processes this session started (for tests: one per export).
  int processesStarted() const;
  // The process id while a process runs, else 0 (for tests).
  long processId() const;
  // Seconds the process may take for the answer it owes before it counts as hung.
  void setAnswerTimeout(int seconds);

 private:
  struct Pending;
  bool startLocked(QString* why);
  void readLoop(int out, int err, long pid);
  void failAllLocked(const QString& why, bool cancelled);
  void reapLocked();

  mutable std::mutex lock_;
  std::condition_variable answered_;
  std::mutex writeLock_;
  std::deque<std::shared_ptr<Pending>> pending_;
  std::thread reader_;
  int in_ = -1;       // our end of the tool's standard input
  long pid_ = 0;
  bool running_ = false;
  bool stopping_ = false;  // input closed: the process ends once it has answered
  bool cancelled_ = false;
  QString deadReason_;  // why the current process can take no more outlines
  qint64 nextId_ = 1;
  int started_ = 0;
  int answerTimeout_ = 300;
};

namespace VQAutohint {

// Alignment zones and stems of the master in the autohinter's font-info syntax.
QString fontInfoStringFontMaster(const VQFontMaster* master);

// Runs "autohintMorvane" on the outline text; null when either text is empty or the tool failed
// (then *toolMessage says what it reported).
QString autohintFontInfo(const QString& fontInfo, const QString& bezString, QString* toolMessage = nullptr);

// The hinted charstring body of the layer's closed paths ("endchar" without paths); null with
// error 125 when the autohinter fails.
// With a session, the outline goes to its batch process instead of a process of its own; a
// cancelled session answers null without an error.
QString autohintedCharString(const VQLayer* layer, bool doRound, const QString& fontInfo, VQHintingCache* cache,
                             platform::Error* error = nullptr, VQAutohintSession* session = nullptr);

}  // namespace VQAutohint
