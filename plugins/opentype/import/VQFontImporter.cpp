/*
 * Runs an outside tool as a child process, cuts its output into lines and feeds them to a dump
 * reader that fills the font. The process work sits in a static function that touches no importer
 * state, so several runs can go on at once; the importer keeps one run status, from which the
 * message for the user is made. A dump is read in one run or in parallel slices joined in glyph
 * order. Either way the reader is finished first, and after a failure the font's glyphs are then
 * cleared.
 */
#include "plugins/opentype/import/VQFontImporter.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include <QObject>

#include "core/glyphdata/VADuvivoVeze.h"
#include "core/model/VQFont.h"
#include "platform/Bundle.h"
#include "plugins/opentype/import/TXDumpReader.h"
#include "plugins/opentype/t1source/VQExternalTools.h"

VQFontImporter::VQFontImporter(std::shared_ptr<VQFont> font, const QUrl& url)
    : fileURL_(url), font_(std::move(font)) {}

VQFontImporter::~VQFontImporter() = default;

bool VQFontImporter::readInfoError(platform::Error*) { return true; }
bool VQFontImporter::readMetricsError(platform::Error*) { return true; }
bool VQFontImporter::readGlyphDataError(platform::Error*) { return false; }
bool VQFontImporter::readPostReadError(platform::Error*) { return true; }
bool VQFontImporter::readKerningError(platform::Error*) { return true; }

namespace {

// Hands every complete line in buffer[0, used) to the handler and moves the rest to the front.
void deliverLines(std::vector<char>& buffer, size_t& used, const VQFontImporter::LineHandler& handler) {
  // With "ab\ncd" in the buffer the handler gets "ab" and length 2, then "cd" moves to the front
  // and `used` becomes 2, so the next chunk continues that line. The pointer handed over is good
  // only during the call, since the buffer is moved and refilled afterwards.
  size_t start = 0;
  for (size_t i = 0; i < used; ++i) {
    if (buffer[i] != '\n') continue;
    buffer[i] = '\0';
    if (handler) handler(buffer.data() + start, int32_t(i - start));
    start = i + 1;
  }
  if (start > 0) {
    std::memmove(buffer.data(), buffer.data() + start, used - start);
    used -= start;
  }
}

}  // namespace

bool VQFontImporter::call(const QString& command, const QStringList& arguments, const LineHandler& processLine) {
  return runTool(command, arguments, processLine, runStatus_);
}

bool VQFontImporter::runTool(const QString& command, const QStringList& arguments, const LineHandler& processLine,
                             RunStatus& runStatus) {
  // Reset before the first early return, so a refused command reads as not started rather than as
  // the previous run's result.
  runStatus = RunStatus();
  if (arguments.isEmpty() || command.isEmpty()) return false;
  for (QChar c : command)
    if (c.unicode() > 127) return false;
  const QByteArray commandBytes = command.toLatin1();
  std::vector<QByteArray> argBytes;
  // `argv` points into these byte arrays, so it is filled only once they are all in place, and
  // they must live until the spawn returns.
  argBytes.reserve(arguments.size());
  for (const QString& a : arguments) argBytes.push_back(a.toUtf8());
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(commandBytes.constData()));
  for (QByteArray& a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);

  int fds[2];
  // Close-on-exec matters because slices spawn from several threads: a tool started by another
  // thread would otherwise inherit this write end and hold off the end of output here. The copy
  // made on descriptor 1 does not carry the flag.
  if (pipe2(fds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  // The child gets no environment: nothing of ours leaks into the tool.
  char* envp[] = {nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawnp(&pid, commandBytes.constData(), &actions, nullptr, argv.data(), envp);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    close(fds[0]);
    close(fds[1]);
    return false;
  }
  runStatus.started = true;

  bool ok = true;
  // Our own write end must go first; while it is open, read() would never report the end of the
  // output.
  if (close(fds[1]) == 0) {
    std::vector<char> buffer(8193);
    size_t used = 0;
    char chunk[4096];
    for (;;) {
      const ssize_t n = read(fds[0], chunk, sizeof chunk);
      if (n < 0) {
        if (errno == EINTR) continue;
        ok = false;
        break;
      }
      if (n == 0) break;
      // Grows as needed, so a line longer than a chunk stays whole: 6000 bytes held plus 4096 read
      // exceed 8193, and the buffer becomes 14193.
      if (used + size_t(n) + 1 > buffer.size()) buffer.resize(used + size_t(n) + 4097);
      std::memcpy(buffer.data() + used, chunk, size_t(n));
      used += size_t(n);
      deliverLines(buffer, used, processLine);
    }
  }
  // Closed before the wait: after a read error, a tool still writing would otherwise block on a
  // full pipe and waitpid would never return.
  if (close(fds[0]) != 0) ok = false;

  int status = 0;
  for (;;) {
    const pid_t w = waitpid(pid, &status, 0);
    if (w == pid) break;
    if (w < 0 && errno == EINTR) continue;
    return false;
  }
  runStatus.exited = WIFEXITED(status);
  runStatus.exitStatus = runStatus.exited ? WEXITSTATUS(status) : -1;
  return ok && runStatus.exited && runStatus.exitStatus == 0;
}

QString VQFontImporter::runProblem(const QString& tool) const {
  return runProblem(tool, runStatus_);
}

QString VQFontImporter::runProblem(const QString& tool, const RunStatus& status) {
  if (!status.started) return QObject::tr("The outline tool “tx” could not be started (%1).").arg(tool);
  if (!status.exited) return QObject::tr("The outline tool “tx” stopped abnormally.");
  return QObject::tr("The outline tool “tx” could not read the outlines (exit status %1); the file may be damaged, "
                     "cut short or hold no PostScript font.")
      .arg(status.exitStatus);
}

bool VQFontImporter::readOutlineDump(const QString& tool, const QStringList& arguments, TXDumpReader& reader,
                                     QString* problem) {
  const bool ran = call(tool, arguments, [&reader](char* line, int32_t length) { reader.processLine(line, length); });
  // Finishes even after a failed run, because this hands the glyphs to the font; the drop must
  // come after it to clear them.
  reader.finish();
  return ran || dropPartialDump(tool, problem);
}

bool VQFontImporter::dropPartialDump(const QString& tool, QString* problem) {
  // `runStatus_` must already hold the failed run, as the message is built from it.
  font_->clearVezozuRaw();
  font_->resetCache();
  if (problem) *problem = runProblem(tool);
  return false;
}

bool VQFontImporter::readOutlineDumpInSlices(const QString& tool, const QStringList& options, const QString& path,
                                             int glyphCount, int slices, TXDumpReader& reader, QString* problem) {
  // No slice may be empty: 3 glyphs asked for in 8 slices give 3, and a count of 0 gives 1.
  slices = std::clamp(slices, 1, std::max(1, glyphCount));
  if (slices == 1) return readOutlineDump(tool, QStringList(options) << path, reader, problem);
  // Glyph IDs [first, last] of each slice, as even as they come.
  auto arguments = [&](int k) {
    // For 10 glyphs in 3 slices: 0-2, 3-5, 6-9. Each range starts right after the one before, and
    // the 64-bit product keeps large counts from overflowing.
    const int first = int(int64_t(glyphCount) * k / slices), last = int(int64_t(glyphCount) * (k + 1) / slices) - 1;
    return QStringList(options) << QStringLiteral("-g") << QStringLiteral("%1-%2").arg(first).arg(last) << path;
  };
  std::vector<std::unique_ptr<TXDumpReader>> later;
  std::vector<RunStatus> statuses(static_cast<size_t>(slices));
  // Chars rather than bools: std::vector<bool> packs its elements into shared bits, so threads
  // writing neighbouring results would race.
  std::vector<char> ran(size_t(slices), 0);
  // All later readers are made before any run starts, while the first reader is still idle and so
  // that `later` no longer grows under the threads.
  for (int k = 1; k < slices; ++k) later.push_back(TXDumpReader::laterSliceOf(reader));
  std::vector<std::thread> threads;
  threads.reserve(size_t(slices - 1));
  for (int k = 1; k < slices; ++k)
    threads.emplace_back([&, k] {
      TXDumpReader* r = later[size_t(k - 1)].get();
      ran[size_t(k)] = runTool(tool, arguments(k), [r](char* line, int32_t length) { r->processLine(line, length); },
                               statuses[size_t(k)]);
    });
  // The first slice on this thread: its reader gives the font and master their values.
  ran[0] = runTool(tool, arguments(0), [&reader](char* line, int32_t length) { reader.processLine(line, length); },
                   statuses[0]);
  // Results and statuses are looked at only after every thread has ended.
  for (auto& t : threads) t.join();
  int failed = -1;
  for (int k = 0; k < slices && failed < 0; ++k)
    if (!ran[size_t(k)]) failed = k;
  runStatus_ = statuses[size_t(failed < 0 ? 0 : failed)];
  if (failed < 0)
    for (auto& r : later) reader.append(*r);
  later.clear();
  reader.finish();
  return failed < 0 || dropPartialDump(tool, problem);
}

QStringList VQFontImporter::unicodesWithoutCharacterMap(const VQGlyph& glyph) {
  if (!glyph.unicodes().isEmpty()) return glyph.unicodes();
  const auto info = VADuvivoVeze::sharedManager()->glyphInfoForName(glyph.name());
  return info ? info->unicodes() : QStringList();
}

QString VQFontImporter::outlineToolPath() {
  if (auto bundle = platform::Bundle::bundleForClass(QStringLiteral("MorvaneFileFormatOTF"))) {
    const QString resource = bundle->pathForResource(QStringLiteral("tx"));
    if (!resource.isEmpty()) return resource;
  }
  return VQExternalTools::pathForTool(QStringLiteral("tx"));
}
