// How the overwrite question shows a file name that is too long for it: the
// question's name buffer holds 257 characters, and the dialog shortens a
// name further only as far as its window needs. Shared by the main program
// and the self-decrypting stub.
//
// Portable: no Windows header.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace tarnvault {

// The file name the question shows: `name` unchanged when it has at most
// `capacity` units; a longer one keeps its beginning and its end (the whole
// extension when it takes less than half) with "..." between, `capacity`
// units in all, never splitting a surrogate pair. A capacity below
// kMinimumNameCapacity counts as that minimum.
inline constexpr std::size_t kQuestionNameCapacity = 257;
inline constexpr std::size_t kMinimumNameCapacity = 12;
std::u16string ShortenNameForQuestion(std::u16string_view name,
                                      std::size_t capacity = kQuestionNameCapacity);

// The longest form of `name` (ShortenNameForQuestion) for which `fits`
// holds, tried from the whole name downwards; the shortest form when none
// fits.
std::u16string ShortenNameToFit(std::u16string_view name,
                                const std::function<bool(std::u16string_view)>& fits);

}  // namespace tarnvault
