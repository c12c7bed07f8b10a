// The listings a depth-first walk through a dropped folder holds: one for
// each folder between the dropped one and the one being walked. A folder
// may hold millions of entries, and a walk needs each listing only while it
// is inside that folder, so they are kept compactly and each is let go as
// the walk leaves its folder.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <string_view>

#include "format/file_system.h"

namespace tarnvault {

// One entry of a listing, as Next() hands it out.
struct ListedEntry {
  std::u16string_view name;  // valid until the next call on the listings
  bool is_folder = false;    // as FolderEntry
  bool is_link = false;
  bool is_special = false;
  // The first entry of its listing whose name Windows treats as the name of
  // an entry before it (after FindTwin).
  bool twin = false;
};

// A stack of folder listings. Each entry takes one 16-bit unit besides its
// name's units (three for a name of 8191 units or more) in a deque of its
// listing, which gives back its pieces as the walk passes them: an entry is
// held only until it has been handed out, takes no more than its record
// takes in a container's directory (which spends at least 6 bytes besides
// the name), and nothing doubles as it grows. So a walk that appends a
// record for each entry it is handed holds no more than the directory it
// makes, and a few hundred bytes for each folder on the way down.
class FolderListings {
 public:
  enum class Listed {
    kOk,
    kUnreadable,  // the folder cannot be listed, or the listing broke off
    kTooLarge,    // *directory_bytes passed the limit (or the listing
                  // passed 2^32 units, which no directory can hold)
  };

  // Lists the folder at `path` on top of the others. Each entry adds what
  // its record takes in a container's directory to *directory_bytes (a
  // folder with its FolderEnd: DirectoryBytesOf); once that passes
  // `directory_limit` the listing stops there. On any result but kOk
  // nothing is pushed. Throws std::bad_alloc when memory runs out, with the
  // stack as it was.
  Listed Push(FileSystem& fs, const std::u16string& path, std::uint64_t* directory_bytes,
              std::uint64_t directory_limit, SystemError* error);

  // Marks the first entry of the top listing whose name Windows treats as
  // the name of an entry before it, if there is one. Holds 8 bytes an entry
  // of the top listing while it runs. Throws std::bad_alloc when memory
  // runs out.
  void FindTwin();

  // The next entry of the top listing; null once every entry has been
  // handed out. The stack must not be empty.
  const ListedEntry* Next();
  // Entries in the top listing.
  std::size_t top_size() const { return levels_.back().count; }
  // Lets go of the top listing.
  void Pop();

  // Listings held.
  std::size_t depth() const { return levels_.size(); }

 private:
  struct Level {
    std::deque<char16_t> units;  // the entries not yet handed out
    std::size_t passed = 0;      // units handed out before units.front()
    std::size_t count = 0;       // entries, handed out or not
    std::size_t twin = kNoTwin;  // where the first twin starts, counted
                                 // from the listing's first unit
  };
  static constexpr std::size_t kNoTwin = ~std::size_t{0};

  // Where the name of the entry at unit `at` of `units` starts, and how
  // many units it has.
  static void NameOf(const std::deque<char16_t>& units, std::size_t at, std::size_t* name_at,
                     std::size_t* name_units);
  static void CopyName(const std::deque<char16_t>& units, std::size_t at, std::u16string* out);

  // A deque, so that pushing a level never moves the listings below it.
  std::deque<Level> levels_;
  ListedEntry entry_;
  std::u16string name_;       // the name entry_ shows
  std::u16string compare_a_;  // names compared by FindTwin
  std::u16string compare_b_;
};

}  // namespace tarnvault
