// Everything vqt writes to standard error while a command runs: error lines,
// questions and the progress bar, kept from running into each other.
//
// The bar is one line redrawn in place ('\r', no line ending), and only when
// standard error is a terminal: a script that reads standard error gets the
// error lines alone. It first appears after 300 ms of a job, so that short
// jobs print nothing, and is redrawn at most every 100 ms. An error line or
// a question first erases it, so that each starts at the beginning of a
// clean line. Nothing is ever written to standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "cli/console.h"

namespace tarnvault {

class ProgressReporter {
 public:
  // `console` must outlive the reporter. `clock` gives milliseconds of a
  // steady clock; it paces the bar and measures the transfer rate.
  ProgressReporter(Console& console, std::function<std::uint64_t()> clock);

  ProgressReporter(const ProgressReporter&) = delete;
  ProgressReporter& operator=(const ProgressReporter&) = delete;

  // One line "vqt: <text>", below any progress bar.
  void Error(std::u16string_view text);

  // Writes a question at the start of a clean line. The time until
  // AnswerReceived() is left out of the transfer rate.
  void Prompt(std::u16string_view text);
  void AnswerReceived();

  // The progress of one job over `total` units of work (the bytes it reads),
  // made of items of `weight` units each; an item reports its own percent
  // as it goes.
  void StartProgress(std::uint64_t total);
  void BeginItem(std::uint64_t weight);
  void ItemPercent(int percent);
  void EndItem();

  // Erases the bar so that the line can be used for something else; does
  // nothing when no bar is shown.
  void ClearProgress();

 private:
  void Draw();

  Console& console_;
  std::function<std::uint64_t()> clock_;
  bool show_progress_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t item_ = 0;
  int percent_ = 0;
  std::uint64_t start_ = 0;
  std::uint64_t last_draw_ = 0;
  bool drawn_once_ = false;
  std::size_t drawn_width_ = 0;
  bool prompting_ = false;
  std::uint64_t prompt_start_ = 0;
};

}  // namespace tarnvault
