#include "registration/registration_layout.h"

#include <charconv>
#include <utility>

namespace tarnvault::registration {
namespace {

// Room for `text` and its terminating NUL in a buffer of `bytes`.
bool Fits(std::string_view text, std::size_t bytes) { return text.size() < bytes; }

// Extensions and ProgIDs name one key directly below SOFTWARE\Classes.
bool IsKeyName(std::string_view name, std::size_t bytes) {
  return !name.empty() && Fits(name, bytes) && name.find('\\') == std::string_view::npos;
}

std::string ClassKey(std::string_view name, std::string_view below = {}) {
  std::string key(kClassesRoot);
  key += name;
  key += below;
  return key;
}

}  // namespace

bool PathFits(std::string_view path) { return Fits(path, kPathBytes); }

std::optional<RemovalKeys> BuildRemovalKeys(std::string_view extension, std::string_view prog_id) {
  if (!IsKeyName(extension, kExtensionBytes) || !IsKeyName(prog_id, kProgIdBytes)) {
    return std::nullopt;
  }
  RemovalKeys keys{ClassKey(extension), ClassKey(prog_id, "\\DefaultIcon"),
                   ClassKey(prog_id, "\\shell\\open\\command"), ClassKey(prog_id)};
  for (const std::string& key : keys) {
    if (!Fits(key, kKeyPathBytes)) return std::nullopt;
  }
  return keys;
}

std::optional<Registration> BuildRegistration(std::string_view path, std::string_view extension,
                                              std::string_view prog_id,
                                              std::string_view description, int icon_index) {
  if (!PathFits(path) || !Fits(description, kDescriptionBytes)) return std::nullopt;
  const std::optional<RemovalKeys> keys = BuildRemovalKeys(extension, prog_id);
  if (!keys) return std::nullopt;

  std::array<char, kIconSuffixBytes> suffix{','};
  // The suffix must leave room for its NUL, as the formatted buffer would.
  const auto [end, error] =
      std::to_chars(suffix.data() + 1, suffix.data() + suffix.size() - 1, icon_index);
  if (error != std::errc{}) return std::nullopt;

  std::string icon(path);
  icon.append(suffix.data(), end);
  // The shell puts the opened document's path in place of %1.
  std::string command("\"");
  command.append(path);
  command.append("\" \"%1\"");

  Registration values{
      DefaultValue{(*keys)[0], std::string(prog_id)},
      DefaultValue{ClassKey(prog_id), std::string(description)},
      DefaultValue{(*keys)[1], std::move(icon)},
      DefaultValue{(*keys)[2], std::move(command)},
  };
  for (const DefaultValue& value : values) {
    if (!Fits(value.text, kValueBytes)) return std::nullopt;
  }
  return values;
}

}  // namespace tarnvault::registration
