// Brotli decompression of embedded files with libbrotlidec's streaming decoder.
#include "desktop/pages/brotli.h"

#include <brotli/decode.h>

#include <algorithm>
#include <memory>

namespace tobri::desktop::pages {
namespace {

constexpr std::size_t kStep = 4096;

}  // namespace

std::optional<std::string> brotli_decompress(std::span<const unsigned char> compressed) {
  std::unique_ptr<BrotliDecoderState, decltype(&BrotliDecoderDestroyInstance)> decoder(
      BrotliDecoderCreateInstance(nullptr, nullptr, nullptr), &BrotliDecoderDestroyInstance);
  if (!decoder) return std::nullopt;

  std::string out;
  out.reserve(compressed.size());
  std::size_t offset = 0;  // input consumed so far
  BrotliDecoderResult result = BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT;
  unsigned char chunk[kStep];
  while (true) {
    // At most one step of input is offered at a time.
    const std::size_t step = std::min(kStep, compressed.size() - offset);
    std::size_t available_in = step;
    const uint8_t* next_in = compressed.data() + offset;
    std::size_t available_out = kStep;
    uint8_t* next_out = chunk;
    result = BrotliDecoderDecompressStream(decoder.get(), &available_in, &next_in, &available_out, &next_out,
                                           nullptr);
    offset += step - available_in;
    out.append(reinterpret_cast<const char*>(chunk), kStep - available_out);
    if (result == BROTLI_DECODER_RESULT_SUCCESS) break;
    if (result == BROTLI_DECODER_RESULT_ERROR) return std::nullopt;
    if (result == BROTLI_DECODER_RESULT_NEEDS_MORE_INPUT && offset == compressed.size()) return std::nullopt;
  }
  // Bytes after the end of the stream mean the data is not what was embedded.
  if (offset != compressed.size()) return std::nullopt;
  return out;
}

}  // namespace tobri::desktop::pages
