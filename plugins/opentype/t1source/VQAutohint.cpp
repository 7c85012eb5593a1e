#include "plugins/opentype/t1source/VQAutohint.h"

#include "core/model/VQModel.h"
#include "plugins/opentype/t1source/VQExternalTools.h"
#include "plugins/opentype/t1source/VQPens.h"

#include <QFile>
#include <QStringDecoder>

#include <cerrno>
#include <cstring>
#include <chrono>
#include <cmath>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

bool VQHintingCache::lookup(const QString& glyphName, const QString& inString, QString* result) const {
  QMutexLocker l(&lock_);
  auto it = entries_.constFind(glyphName);
  if (it == entries_.constEnd() || it->inString != inString || it->result.isNull()) return false;
  *result = it->result;
  return true;
}

void VQHintingCache::store(const QString& glyphName, const QString& inString, const QString& result) {
  QMutexLocker l(&lock_);
  entries_.insert(glyphName, Entry{inString, result});
}

namespace {
QString stemText(double v) { return QString::number(v, 'g', 12); }

constexpr qint64 kMaxAnswerBytes = 64 << 20;  // far above any charstring

bool sendAll(int fd, const QByteArray& data) {
  const char* p = data.constData();
  qsizetype left = data.size();
  while (left > 0) {
    const ssize_t n = ::send(fd, p, size_t(left), MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= n;
  }
  return true;
}

// A charstring body is printable ASCII ending in "endchar"; anything else is not an answer.
bool looksLikeCharString(const QByteArray& body) {
  for (char c : body)
    if ((c < 0x20 || c > 0x7E) && c != '\n' && c != '\t' && c != '\r') return false;
  return body.trimmed().endsWith("endchar");
}

QString exitText(int status) {
  if (WIFSIGNALED(status)) return QStringLiteral("it was ended by signal %1").arg(WTERMSIG(status));
  if (WIFEXITED(status)) return QStringLiteral("it exited with status %1").arg(WEXITSTATUS(status));
  return QStringLiteral("it stopped");
}
}  // namespace

// ---------------------------------------------------------------------------------------------
// The batch process

struct VQAutohintSession::Pending {
  qint64 id = 0;
  bool done = false;
  Answer answer;
};

VQAutohintSession::VQAutohintSession() = default;

VQAutohintSession::~VQAutohintSession() {
  stop();
  {
    std::unique_lock l(lock_);
    if (!answered_.wait_for(l, std::chrono::seconds(3), [this] { return !running_; }) && pid_ > 0)
      ::kill(pid_t(pid_), SIGKILL);
  }
  if (reader_.joinable()) reader_.join();
}

bool VQAutohintSession::isCancelled() const {
  std::lock_guard l(lock_);
  return cancelled_;
}

int VQAutohintSession::processesStarted() const {
  std::lock_guard l(lock_);
  return started_;
}

long VQAutohintSession::processId() const {
  std::lock_guard l(lock_);
  return running_ ? pid_ : 0;
}

void VQAutohintSession::setAnswerTimeout(int seconds) {
  std::lock_guard l(lock_);
  answerTimeout_ = std::max(1, seconds);
}

bool VQAutohintSession::startLocked(QString* why) {
  const QString path = VQExternalTools::pathForTool(QStringLiteral("autohintMorvane"));
  if (path.isEmpty()) {
    *why = QStringLiteral("The autohinter \u201CautohintMorvane\u201D was not found in %1.").arg(VQExternalTools::toolsFolder());
    return false;
  }
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  // Standard input is a socket so that writing to a process that died fails instead of
  // raising SIGPIPE in the whole application.
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 || ::pipe2(out, O_CLOEXEC) != 0 ||
      ::pipe2(err, O_CLOEXEC) != 0) {
    *why = QStringLiteral("The autohinter could not be started: %1").arg(QString::fromLocal8Bit(strerror(errno)));
    for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
      if (fd >= 0) ::close(fd);
    return false;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, in[1], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  const QByteArray program = QFile::encodeName(path);
  char q[] = "-q", e[] = "-e", b[] = "--batch";
  char* argv[] = {const_cast<char*>(program.constData()), q, e, b, nullptr};
  pid_t pid = 0;
  const int rc = posix_spawn(&pid, program.constData(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[1]);
  ::close(out[1]);
  ::close(err[1]);
  if (rc != 0) {
    *why = QStringLiteral("The autohinter could not be started: %1").arg(QString::fromLocal8Bit(strerror(rc)));
    for (int fd : {in[0], out[0], err[0]}) ::close(fd);
    return false;
  }
  in_ = in[0];
  pid_ = pid;
  running_ = true;
  ++started_;
  reader_ = std::thread([this, o = out[0], r = err[0], pid] { readLoop(o, r, pid); });
  return true;
}

VQAutohintSession::Answer VQAutohintSession::hint(const QString& fontInfo, const QString& bezString) {
  const QByteArray info = fontInfo.toUtf8(), bez = bezString.toUtf8();
  std::shared_ptr<Pending> p = std::make_shared<Pending>();
  {
    // Requests are written in the order of their ids, which is the order of the answers.
    std::unique_lock w(writeLock_);
    std::unique_lock l(lock_);
    while (!running_ || stopping_) {
      if (cancelled_) return Answer{false, true, QStringLiteral("The export was cancelled.")};
      if (reader_.joinable()) {  // a process that was stopped or died: let its reader finish
        std::thread t = std::move(reader_);
        l.unlock();
        t.join();
        l.lock();
        continue;
      }
      if (!deadReason_.isEmpty()) return Answer{false, false, deadReason_};
      stopping_ = false;
      QString why;
      if (!startLocked(&why)) {
        deadReason_ = why;
        return Answer{false, false, why};
      }
    }
    if (cancelled_) return Answer{false, true, QStringLiteral("The export was cancelled.")};
    p->id = nextId_++;
    pending_.push_back(p);
    const int fd = in_;
    l.unlock();
    // A failed write means the process is gone: its reader fails this request with the reason.
    sendAll(fd, QByteArray("G ") + QByteArray::number(p->id) + ' ' + QByteArray::number(info.size()) + ' ' +
                    QByteArray::number(bez.size()) + '\n' + info + bez);
  }
  std::unique_lock l(lock_);
  answered_.wait(l, [&] { return p->done; });
  return p->answer;
}

void VQAutohintSession::warmUp() {
  std::lock_guard w(writeLock_);
  std::lock_guard l(lock_);
  if (running_ || cancelled_ || !deadReason_.isEmpty() || reader_.joinable()) return;
  QString why;
  if (!startLocked(&why)) deadReason_ = why;
}

void VQAutohintSession::failAllLocked(const QString& why, bool cancelled) {
  for (const auto& p : pending_) {
    p->answer = Answer{false, cancelled, why};
    p->done = true;
  }
  pending_.clear();
  answered_.notify_all();
}

void VQAutohintSession::cancel() {
  std::lock_guard l(lock_);
  cancelled_ = true;
  // The reader reaps the process, so its id cannot have been reused yet.
  if (running_ && pid_ > 0) ::kill(pid_t(pid_), SIGKILL);
  failAllLocked(QStringLiteral("The export was cancelled."), true);
}

void VQAutohintSession::stop() {
  std::lock_guard w(writeLock_);
  std::lock_guard l(lock_);
  // End of input: the tool answers what it has and exits.
  if (running_ && in_ >= 0) {
    ::shutdown(in_, SHUT_WR);
    stopping_ = true;
  }
}

void VQAutohintSession::readLoop(int out, int err, long pid) {
  QByteArray buffer, errors;
  QString broken;  // why the answers cannot be trusted any more
  bool outOpen = true, errOpen = true;
  auto lastProgress = std::chrono::steady_clock::now();
  auto fail = [&](const QString& why) {
    if (!broken.isEmpty()) return;
    broken = why;
    ::kill(pid_t(pid), SIGKILL);
    std::lock_guard l(lock_);
    failAllLocked(why, cancelled_);
  };
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outOpen ? out : -1, POLLIN, 0}, {errOpen ? err : -1, POLLIN, 0}};
    const int n = ::poll(fds, 2, 500);
    if (n < 0 && errno != EINTR) break;
    char chunk[65536];
    if (errOpen && fds[1].revents) {
      const ssize_t r = ::read(err, chunk, sizeof chunk);
      if (r > 0) {
        errors += QByteArray(chunk, r);
        if (errors.size() > 4096) errors = errors.right(4096);
      } else if (r == 0 || errno != EINTR) {
        errOpen = false;
      }
    }
    if (outOpen && fds[0].revents) {
      const ssize_t r = ::read(out, chunk, sizeof chunk);
      if (r > 0) {
        lastProgress = std::chrono::steady_clock::now();
        if (broken.isEmpty()) buffer += QByteArray(chunk, r);
      } else if (r == 0 || errno != EINTR) {
        outOpen = false;
      }
    }
    // Whole answers: "R <id> OK|ERR <length>\n" and the body.
    while (broken.isEmpty()) {
      const qsizetype eol = buffer.indexOf('\n');
      if (eol < 0) {
        if (buffer.size() > 200) fail(QStringLiteral("The autohinter's answers could not be read."));
        break;
      }
      const QList<QByteArray> fields = buffer.left(eol).split(' ');
      bool idOk = false, lengthOk = false;
      const qint64 id = fields.size() == 4 ? fields[1].toLongLong(&idOk) : 0;
      const qint64 length = fields.size() == 4 ? fields[3].toLongLong(&lengthOk) : -1;
      if (fields.size() != 4 || fields[0] != "R" || !idOk || !lengthOk || length < 0 || length > kMaxAnswerBytes ||
          (fields[2] != "OK" && fields[2] != "ERR")) {
        fail(QStringLiteral("The autohinter's answers could not be read."));
        break;
      }
      if (buffer.size() < eol + 1 + length) break;
      const QByteArray body = buffer.mid(eol + 1, length);
      buffer.remove(0, eol + 1 + length);
      std::unique_lock l(lock_);
      if (pending_.empty()) {
        if (cancelled_) continue;  // answers to requests the cancellation already failed
        l.unlock();
        fail(QStringLiteral("The autohinter answered a glyph it was not asked for."));
        break;
      }
      if (pending_.front()->id != id) {
        l.unlock();
        fail(QStringLiteral("The autohinter's answers came out of order."));
        break;
      }
      std::shared_ptr<Pending> p = pending_.front();
      pending_.pop_front();
      if (fields[2] == "ERR") {
        QStringDecoder utf8(QStringDecoder::Utf8);
        p->answer = Answer{false, false, QString(utf8(body)).trimmed()};
      } else if (!looksLikeCharString(body)) {
        p->answer = Answer{false, false, QStringLiteral("The autohinter's answer is not a charstring.")};
      } else {
        p->answer = Answer{true, false, QString::fromLatin1(body)};
      }
      p->done = true;
      answered_.notify_all();
    }
    if (outOpen && broken.isEmpty()) {
      std::unique_lock l(lock_);
      const bool waiting = !pending_.empty();
      const int timeout = answerTimeout_;
      l.unlock();
      if (!waiting) lastProgress = std::chrono::steady_clock::now();
      else if (std::chrono::steady_clock::now() - lastProgress > std::chrono::seconds(timeout))
        fail(QStringLiteral("The autohinter did not answer within %1 seconds.").arg(timeout));
    }
  }
  ::close(out);
  ::close(err);
  int status = 0;
  while (::waitpid(pid_t(pid), &status, 0) < 0 && errno == EINTR) {
  }
  std::lock_guard l(lock_);
  running_ = false;
  pid_ = 0;
  if (in_ >= 0) ::close(in_);
  in_ = -1;
  if (!pending_.empty() || !broken.isEmpty()) {
    QString why = !broken.isEmpty() ? broken
                                    : QStringLiteral("The autohinter stopped before it answered: %1.").arg(exitText(status));
    const QString said = QString::fromUtf8(errors).trimmed();
    if (!said.isEmpty() && broken.isEmpty()) why += u'\n' + said;
    if (!cancelled_) deadReason_ = why;
    failAllLocked(why, cancelled_);
  }
  answered_.notify_all();
}

namespace VQAutohint {

QString fontInfoStringFontMaster(const VQFontMaster* master) {
  QString s = QStringLiteral("OrigEmSqUnits 1000 FontName Default ");
  static const char* const kTop[][2] = {{"FigHeight", "FigOvershoot"}, {"Height5", "Height5Overshoot"},
                                        {"Height6", "Height6Overshoot"}};
  static const char* const kBottom[][2] = {{"Baseline5", "Baseline5Overshoot"}, {"Baseline6", "Baseline6Overshoot"},
                                           {"SuperiorBaseline", "SuperiorOvershoot"},
                                           {"OrdinalBaseline", "OrdinalOvershoot"}};
  int tops = 0, bottoms = 0;
  for (QPointF z : master->alignmentZones()) {
    long pos = long(z.x()), size = long(z.y());
    auto pair = [&](const char* a, const char* b) { s += QStringLiteral("%1 %2 %3 %4 ").arg(a).arg(pos).arg(b).arg(size); };
    if (std::abs(pos - master->ascender()) < 2.0)
      pair("AscenderHeight", "AscenderOvershoot");
    else if (std::abs(pos - master->capHeight()) < 2.0)
      pair("CapHeight", "CapOvershoot");
    else if (std::abs(pos - master->xHeight()) < 2.0)
      pair("LcHeight", "LcOvershoot");
    else if (std::abs(pos - master->descender()) < 2.0)
      pair("DescenderHeight", "DescenderOvershoot");
    else if (pos >= -1 && pos <= 1)
      pair("BaselineYCoord", "BaselineOvershoot");
    else if (size > 0 && tops < 3) {
      pair(kTop[tops][0], kTop[tops][1]);
      ++tops;
    } else if (size < 0 && bottoms < 4) {
      pair(kBottom[bottoms][0], kBottom[bottoms][1]);
      ++bottoms;
    }
  }
  auto stems = [&](const QList<double>& list, const char* dominant, const char* snap) {
    if (list.isEmpty()) return;
    QStringList all;
    for (double v : list) all << stemText(v);
    s += QStringLiteral("%1 [%2] %3 [%4] ").arg(dominant, stemText(list.first()), snap, all.join(u' '));
  };
  stems(master->verticalStems(), "DominantV", "StemSnapV");
  stems(master->horizontalStems(), "DominantH", "StemSnapH");
  s += QStringLiteral("FlexOK true");
  return s;
}

QString autohintFontInfo(const QString& fontInfo, const QString& bezString, QString* toolMessage) {
  if (fontInfo.isEmpty() || bezString.isEmpty()) return {};
  // The outline goes through standard input: long outlines do not fit one argument.
  auto r = VQExternalTools::run(QStringLiteral("autohintMorvane"),
                                {QStringLiteral("-q"), QStringLiteral("-e"), QStringLiteral("-f"), fontInfo,
                                 QStringLiteral("-")},
                                {}, bezString.toUtf8());
  if (!r.started || r.exitStatus != 0 || r.output.trimmed().isEmpty()) {
    if (toolMessage) {
      *toolMessage = r.message();
      if (toolMessage->isEmpty())
        *toolMessage = r.started ? QStringLiteral("autohintMorvane exited with status %1 and no output.").arg(r.exitStatus)
                                 : QStringLiteral("autohintMorvane could not be run.");
    }
    return {};
  }
  return QString::fromUtf8(r.output);
}

QString autohintedCharString(const VQLayer* layer, bool doRound, const QString& fontInfo, VQHintingCache* cache,
                             platform::Error* error, VQAutohintSession* session) {
  if (!layer || layer->countOfPaths() == 0) return QStringLiteral("endchar");
  VQBezStringPen pen;
  pen.setDoRound(doRound);
  VQDrawLayerInPen(layer, &pen, true);
  const QString inString = pen.charString();
  const QString glyphName = layer->glyph() ? layer->glyph()->name() : QString();
  if (inString.isEmpty()) return QStringLiteral("endchar");  // only open paths
  QString result;
  if (cache && !glyphName.isEmpty() && cache->lookup(glyphName, inString, &result)) return result;
  QString message;
  if (session && !fontInfo.isEmpty()) {
    const VQAutohintSession::Answer answer = session->hint(fontInfo, inString);
    if (answer.cancelled) return {};  // the export stops; no glyph is to blame
    if (answer.ok) result = answer.text;
    else message = answer.text;
  } else if (!session) {
    result = autohintFontInfo(fontInfo, inString, &message);
  }
  if (result.isNull()) {
    if (error) {
      *error = platform::Error::withDescription(
          platform::kMorvaneErrorDomain, 125,
          QStringLiteral("There was a problem autohinting the glyph: %1").arg(glyphName),
          QStringLiteral("Please hint this glyph manually."));
      if (!message.isEmpty()) error->userInfo().insert(platform::kLocalizedFailureReasonKey, message);
    }
    return {};
  }
  if (cache && !glyphName.isEmpty()) cache->store(glyphName, inString, result);
  return result;
}

}  // namespace VQAutohint
