#include "format/container.h"

#include <algorithm>
#include <utility>

#include "base/secure_wipe.h"
#include "base/text.h"

namespace tarnvault {

std::uint64_t PayloadOffsetFor(std::u16string_view path) {
  if (EndsWithNoCase(path, u".vqt")) return kContainerPrefixLength;
  if (EndsWithNoCase(path, u".exe")) return kStubLength;
  return 0;
}

CSelfExtractor::CSelfExtractor(FileSystem& fs, JobEvents& events) : fs_(fs), events_(events) {}

CSelfExtractor::~CSelfExtractor() { SecureWipe(password_.data(), password_.size()); }

void CSelfExtractor::ClearRecords() {
  records_.clear();
  source_stamps_.clear();
}

int CSelfExtractor::AddRecord(const ContainerRecord& record) {
  records_.push_back(record);
  return 1;
}

void CSelfExtractor::SetRecords(ContainerRecordList records) {
  records_ = std::move(records);
  source_stamps_.clear();
}

void SourceStamps::Reset(std::size_t files) {
  // Made to measure, not grown: no spare room, and never the old and a
  // doubled copy at once.
  clear();
  stamps_.resize(files);
  known_.resize(files);
}

void SourceStamps::Set(std::size_t file, const FileStamp& stamp) {
  if (file >= stamps_.size()) return;
  stamps_[file] = stamp;
  known_[file] = true;
}

std::optional<FileStamp> SourceStamps::Of(std::size_t file) const {
  if (file >= stamps_.size() || !known_[file]) return std::nullopt;
  return stamps_[file];
}

void SourceStamps::clear() {
  std::vector<FileStamp>().swap(stamps_);
  std::vector<bool>().swap(known_);
}

void CSelfExtractor::SetPassword(std::string_view password) {
  SecureWipe(password_.data(), password_.size());
  password_.clear();
  // Nothing past the first byte too many matters: such a password is
  // refused, never cut short. Shrinking never reallocates, so no copy of
  // the password is left behind in freed memory.
  password_.reserve(kPasswordBufferSize);
  password_.assign(password.substr(0, kPasswordBufferSize));
}

bool CSelfExtractor::PasswordIsUsable() const {
  return !password_.empty() && password_.size() <= kMaxPasswordBytes &&
         password_.find('\0') == std::string::npos;
}

int CSelfExtractor::PercentDone() const {
  if (percent_total_ == 0) return 100;
  std::uint64_t percent = 0;
  if (percent_total_ <= 10'000'000) {
    percent = percent_done_ * 100 / percent_total_;
  } else {
    percent = percent_done_ / (percent_total_ / 100);
  }
  return static_cast<int>(std::min<std::uint64_t>(percent, 100));
}

}  // namespace tarnvault
