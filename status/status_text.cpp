#include "status/status_text.h"

#include <string>

namespace tarnvault {
namespace {

constexpr StatusRow kStatusRows[] = {
    {0, u"Res_OK", MessageBoxButtons::kOk, u"normal", u"ノーマルステータス"},
    {2, u"LOADRSC_ERR", MessageBoxButtons::kOk, u"Failed load the resource.",
     u"リソースの読み込みに失敗しました。"},
    {3, u"OPENFILE_ERR", MessageBoxButtons::kOk, u"Failed open a file.",
     u"ファイルのオープンに失敗しました。"},
    {4, u"READFILE_ERR", MessageBoxButtons::kOk, u"Failed read a file.",
     u"ファイルの読み込みに失敗しました。"},
    {5, u"WRITEFILE_ERR", MessageBoxButtons::kOk, u"Failed write a file.",
     u"ファイルの書き込みに失敗しました。"},
    {6, u"DELFILE_ERR", MessageBoxButtons::kOk, u"Failed delete a file.",
     u"ファイルの削除に失敗しました。"},
    // 7 is the reading and 8 the writing status in both languages.
    {7, u"READREG_ERR", MessageBoxButtons::kOk, u"Failed to read a data from the registory.",
     u"レジストリのデータ読み込みに失敗しました。"},
    {8, u"WRITEREG_ERR", MessageBoxButtons::kOk, u"Failed to write a data into the registory.",
     u"レジストリのデータ書き込みに失敗しました。"},
    {9, u"DELREG_ERR", MessageBoxButtons::kOk, u"Failed to delete a data from the registory.",
     u"レジストリのデータ削除に失敗しました。"},
    {10, u"VERSION_INCORRECT", MessageBoxButtons::kOk, u"Version is inocrrect.",
     u"バージョンが誤っています。"},
    {11, u"ZQM_PARAM_ERR", MessageBoxButtons::kOk, u"The parameter is incorrect.",
     u"指定のパラメータが誤っています。"},
    {12, u"ZQM_MEMORY_ERR", MessageBoxButtons::kOk, u"Failed to allocate a memory.",
     u"メモリを割り当てることに失敗しました。"},
    {38, u"QV_DETAIL_NOTENOUGHMEMORY", MessageBoxButtons::kOk,
     u"The memory capacity of the computer is insufficient.", u"メモリが不足しています。"},
};

struct CodeMapRow {
  std::int32_t code;
  StatusMapping mapping;
};

// Searched from the top; the first match wins.
constexpr CodeMapRow kCodeMap[] = {
    {0, {0, kNoStatusDetail}},      {-1003, {2, kNoStatusDetail}}, {-1004, {3, kNoStatusDetail}},
    {-1005, {4, kNoStatusDetail}},  {-1006, {5, kNoStatusDetail}}, {-1007, {6, kNoStatusDetail}},
    {-1008, {7, kNoStatusDetail}},  {-1009, {8, kNoStatusDetail}}, {-1010, {9, kNoStatusDetail}},
    {-1011, {10, kNoStatusDetail}}, {-1, {11, kNoStatusDetail}},   {-2, {12, 38}},
};

constexpr std::u16string_view kUnknownStatusText = u"Unkonw Error Code";
constexpr std::u16string_view kSystemErrorName = u"Win32API Error Code";
// Sixty blanks on the first line keep the box from shrinking to the width of
// a short status text.
constexpr std::size_t kWideningBlanks = 60;

struct StatusLabels {
  std::u16string_view status_line;
  std::u16string_view contents;
  std::u16string_view details;
  std::u16string_view caption;
};

constexpr StatusLabels kEnglishLabels{u"Status : %s (%d)\n", u"Contents:", u"details:", u"Message"};
constexpr StatusLabels kJapaneseLabels{u"ステータス : %s (%d)\n", u"内容:", u"詳細:",
                                       u"メッセージ"};

const StatusLabels& LabelsFor(StatusLanguage language) noexcept {
  return language == StatusLanguage::kJapanese ? kJapaneseLabels : kEnglishLabels;
}

std::u16string_view TextIn(const StatusRow& row, StatusLanguage language) noexcept {
  return language == StatusLanguage::kJapanese ? row.japanese : row.english;
}

bool IsHighSurrogate(char16_t unit) noexcept { return unit >= 0xD800 && unit <= 0xDBFF; }

// At most `limit` units, never ending on the first half of a surrogate pair.
std::u16string_view Clip(std::u16string_view text, std::size_t limit) noexcept {
  if (text.size() <= limit) return text;
  std::size_t length = limit;
  if (length > 0 && IsHighSurrogate(text[length - 1])) --length;
  return text.substr(0, length);
}

// The six-part body shared by every status box. The parts are inserted
// whole, so a '%' inside a status, detail or system text is shown as is.
MessageBoxContent ComposeBox(StatusLanguage language, std::optional<std::u16string_view> caption,
                             std::u16string_view status_text, std::u16string_view status_name,
                             std::int64_t status_number, std::u16string_view detail,
                             MessageBoxButtons buttons) {
  const StatusLabels& labels = LabelsFor(language);
  const std::u16string blanks(kWideningBlanks, u' ');
  const std::u16string status_line =
      FormatMessageText(labels.status_line, {status_name, status_number});

  MessageBoxContent content;
  content.text = FormatMessageText(
      u"%s\n%s\n\n%s\n\n\n%s\n\n%s\n\n%s\n\n\n",
      {blanks, labels.contents, status_text, status_line, labels.details, detail});
  content.caption = std::u16string(caption.value_or(labels.caption));
  content.style = MessageBoxStyle{MessageBoxIcon::kNone, buttons};
  return content;
}

}  // namespace

const StatusRow* FindStatusRow(std::int32_t number) noexcept {
  for (const StatusRow& row : kStatusRows) {
    if (row.number == number) return &row;
  }
  return nullptr;
}

std::span<const StatusRow> StatusRows() noexcept { return kStatusRows; }

StatusMapping MapApplicationCode(std::int32_t code) noexcept {
  for (const CodeMapRow& row : kCodeMap) {
    if (row.code == code) return row.mapping;
  }
  return {kUnknownStatus, kNoStatusDetail};
}

MessageBoxContent ComposeStatusMessage(std::int32_t code,
                                       std::optional<std::u16string_view> caption,
                                       StatusLanguage language,
                                       const SystemErrorReport& last_error) {
  if (code == ToCode(AppStatus::kLastSystemError)) {
    return ComposeSystemErrorBox(last_error, caption, language);
  }
  const StatusMapping mapping = MapApplicationCode(code);
  std::u16string_view detail;
  if (mapping.detail != kNoStatusDetail) {
    if (const StatusRow* row = FindStatusRow(mapping.detail)) detail = TextIn(*row, language);
  }
  return ComposeStatusBox(mapping.status, caption, language, detail);
}

MessageBoxContent ComposeStatusBox(std::int32_t status, std::optional<std::u16string_view> caption,
                                   StatusLanguage language, std::u16string_view detail_format,
                                   std::span<const FormatArg> args) {
  const std::u16string detail = FormatMessageText(detail_format, args);

  std::u16string_view status_text = kUnknownStatusText;
  std::u16string_view status_name;
  // An unknown status asks Yes or No; the rows all have a single OK.
  MessageBoxButtons buttons = MessageBoxButtons::kYesNo;
  if (const StatusRow* row = FindStatusRow(status)) {
    status_text = TextIn(*row, language);
    status_name = row->name;
    buttons = row->buttons;
  }
  return ComposeBox(language, caption, status_text, status_name, status,
                    Clip(detail, kMaxStatusDetailLength), buttons);
}

MessageBoxContent ComposeStatusBox(std::int32_t status, std::optional<std::u16string_view> caption,
                                   StatusLanguage language, std::u16string_view detail_format,
                                   std::initializer_list<FormatArg> args) {
  return ComposeStatusBox(status, caption, language, detail_format,
                          std::span<const FormatArg>(args.begin(), args.size()));
}

MessageBoxContent ComposeSystemErrorBox(const SystemErrorReport& error,
                                        std::optional<std::u16string_view> caption,
                                        StatusLanguage language) {
  return ComposeBox(language, caption, Clip(error.text, kMaxSystemMessageLength), kSystemErrorName,
                    error.number, kSystemErrorName, MessageBoxButtons::kOk);
}

}  // namespace tarnvault
