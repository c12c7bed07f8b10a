/*
 * Keeps the progress bar, error lines and prompts on standard error from mixing: Error and Prompt
 * first call ClearProgress, which blanks the last bar drawn. Progress is done_, the summed weights
 * of finished items, plus the current item's share by percent_. Draw, called on each item event,
 * turns that into a percent of total_ and a rate measured from start_. The wait at a prompt is
 * added to start_, so the rate leaves it out.
 */
#include "cli/progress_reporter.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <utility>

#include "cli/cli_text.h"

namespace tarnvault {
namespace {

constexpr std::uint64_t kFirstDrawMs = 300;
constexpr std::uint64_t kRedrawMs = 100;
constexpr int kBarWidth = 24;

}  // namespace

// show_progress_ is fixed at construction, so a later change to standard error does not turn the
// bar on or off.
ProgressReporter::ProgressReporter(Console& console, std::function<std::uint64_t()> clock)
    : console_(console),
      clock_(std::move(clock)),
      show_progress_(console.IsTerminal(ConsoleStream::kErr)) {}

void ProgressReporter::Error(std::u16string_view text) {
  ClearProgress();
  std::u16string line = u"vqt: ";
  line.append(text);
  line.push_back(u'\n');
  console_.Write(ConsoleStream::kErr, line);
}

void ProgressReporter::Prompt(std::u16string_view text) {
  ClearProgress();
  // Only the first of several prompts before an answer sets the start, so the whole wait is
  // counted once.
  if (!prompting_) prompt_start_ = clock_();
  prompting_ = true;
  console_.Write(ConsoleStream::kErr, text);
}

void ProgressReporter::AnswerReceived() {
  if (!prompting_) return;
  prompting_ = false;
  // Moving start_ later removes the wait: a 5000 ms prompt turns 6000 ms elapsed into 1000.
  start_ += clock_() - prompt_start_;
}

void ProgressReporter::StartProgress(std::uint64_t total) {
  total_ = total;
  done_ = 0;
  item_ = 0;
  percent_ = 0;
  start_ = clock_();
}

void ProgressReporter::BeginItem(std::uint64_t weight) {
  item_ = weight;
  percent_ = 0;
  Draw();
}

void ProgressReporter::ItemPercent(int percent) {
  percent_ = std::clamp(percent, 0, 100);
  Draw();
}

void ProgressReporter::EndItem() {
  done_ += item_;
  item_ = 0;
  percent_ = 0;
  Draw();
}

void ProgressReporter::ClearProgress() {
  if (drawn_width_ == 0) return;
  // '\r', then drawn_width_ spaces, then '\r': for a 50-character bar that is 52 characters,
  // leaving the cursor at column 0 of a blank line.
  std::u16string blank(drawn_width_ + 1, u' ');
  blank[0] = u'\r';
  blank.push_back(u'\r');
  console_.Write(ConsoleStream::kErr, blank);
  drawn_width_ = 0;
}

void ProgressReporter::Draw() {
  if (!show_progress_) return;
  const std::uint64_t now = clock_();
  // Updates inside the first 300 ms, or within 100 ms of the last draw, are skipped, not queued.
  if (now - start_ < kFirstDrawMs) return;
  if (drawn_once_ && now - last_draw_ < kRedrawMs) return;
  drawn_once_ = true;
  last_draw_ = now;

  // For example, done_ 1000 and item_ 400 at 50% give 1200, which is 60% of a total_ of 2000.
  const std::uint64_t current = done_ + item_ * static_cast<std::uint64_t>(percent_) / 100;
  // A job with a total of zero shows as complete.
  const int percent =
      total_ == 0 ? 100 : static_cast<int>(std::min<std::uint64_t>(current * 100 / total_, 100));
  // Bytes per millisecond / 1000 = MB per second.
  const std::uint64_t elapsed = now - start_;
  const double rate =
      elapsed == 0 ? 0.0 : static_cast<double>(current) / (static_cast<double>(elapsed) * 1000.0);
  std::array<char, kBarWidth + 1> bar{};
  // 60% of 24 columns gives 14 filled, because integer division drops the fraction.
  const int filled = percent * kBarWidth / 100;
  for (int i = 0; i < kBarWidth; ++i) bar[static_cast<std::size_t>(i)] = i < filled ? '#' : '.';
  std::array<char, 96> line{};
  const int length =
      std::snprintf(line.data(), line.size(), "\r[%s] %3d%% %8.1f MB/s", bar.data(), percent, rate);
  if (length <= 0) return;
  // snprintf returns the length it would have written, so it is clipped to what fits before the
  // terminating NUL.
  const std::string_view text(line.data(),
                              std::min(static_cast<std::size_t>(length), line.size() - 1));
  console_.Write(ConsoleStream::kErr, Widen(text));
  drawn_width_ = text.size() - 1;  // without the '\r'
}

}  // namespace tarnvault
