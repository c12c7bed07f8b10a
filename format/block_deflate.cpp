#include "format/block_deflate.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/secure_wipe.h"
#include "format/adler32.h"

namespace tarnvault {
namespace {

// Grows a buffer of compressed bytes without leaving a copy in freed memory.
void Grow(std::vector<std::uint8_t>* out) {
  std::vector<std::uint8_t> larger(out->size() + out->size() / 2 + 64);
  std::memcpy(larger.data(), out->data(), out->size());
  SecureWipe(out->data(), out->size());
  out->swap(larger);
}

// Runs the compressor until it has taken all its input and, for a flush,
// delivered everything; *produced counts the bytes in *out.
bool Pump(z_stream* z, int flush, std::vector<std::uint8_t>* out, std::size_t* produced) {
  for (;;) {
    if (*produced == out->size()) Grow(out);
    z->next_out = out->data() + *produced;
    z->avail_out = static_cast<uInt>(out->size() - *produced);
    const int rc = deflate(z, flush);
    if (rc == Z_STREAM_ERROR) return false;
    *produced = out->size() - z->avail_out;
    // Output space left over: zlib has nothing more to give.
    if (z->avail_out != 0 && z->avail_in == 0) return true;
  }
}

}  // namespace

bool DeflateBlock(Deflater& deflater, std::span<const std::uint8_t> dictionary,
                  std::span<const std::uint8_t> data, std::vector<std::uint8_t>* out,
                  std::uint32_t* adler) {
  z_stream* z = deflater.get();
  if (!deflater.ok() || deflateReset(z) != Z_OK) return false;
  if (!dictionary.empty() &&
      deflateSetDictionary(z, dictionary.data(), static_cast<uInt>(dictionary.size())) != Z_OK) {
    return false;
  }
  // Enough for incompressible data and the flush; Pump grows it otherwise.
  const std::size_t bound = deflateBound(z, static_cast<uLong>(data.size())) + 64;
  if (out->size() < bound) {
    SecureWipe(out->data(), out->size());
    out->assign(bound, 0);
  }
  std::size_t produced = 0;
  z->next_in = const_cast<Bytef*>(data.data());
  z->avail_in = static_cast<uInt>(data.size());
  // No flush until all the data is in, as a single compressor would do it:
  // then a one-block file comes out as it always has.
  if (!Pump(z, Z_NO_FLUSH, out, &produced) || !Pump(z, Z_SYNC_FLUSH, out, &produced)) {
    return false;
  }
  SecureWipe(out->data() + produced, out->size() - produced);
  out->resize(produced);
  *adler = Adler32(kAdlerStart, data.data(), data.size());
  return true;
}

std::unique_ptr<Deflater> DeflaterCache::Take() {
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    if (!idle_.empty()) {
      std::unique_ptr<Deflater> deflater = std::move(idle_.back());
      idle_.pop_back();
      return deflater;
    }
  }
  auto deflater = std::make_unique<Deflater>(DeflateFraming::kRaw);
  if (!deflater->ok()) return nullptr;
  return deflater;
}

void DeflaterCache::Give(std::unique_ptr<Deflater> deflater) {
  const std::lock_guard<std::mutex> lock(mutex_);
  idle_.push_back(std::move(deflater));
}

}  // namespace tarnvault
