// Brotli decompression of embedded files: whole streams of every size come
// back byte for byte; cut, padded or foreign data is refused.
#include "desktop/pages/brotli.h"

#include <brotli/encode.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tobri::desktop::pages {
namespace {

std::vector<unsigned char> compress(const std::string& text) {
  std::vector<unsigned char> out(BrotliEncoderMaxCompressedSize(text.size()) + 16);
  std::size_t size = out.size();
  EXPECT_TRUE(BrotliEncoderCompress(5, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, text.size(),
                                    reinterpret_cast<const uint8_t*>(text.data()), &size, out.data()));
  out.resize(size);
  return out;
}

// Text that compresses badly, so that the stream spans many 4096-byte steps.
std::string noise(std::size_t size) {
  std::string out(size, '\0');
  uint32_t x = 2463534242u;
  for (auto& c : out) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x & 0xff);
  }
  return out;
}

TEST(BrotliTest, WholeStreamsComeBackByteForByte) {
  const std::string cases[] = {"", "<!doctype html>", std::string(4096, 'a'), std::string(1'000'000, 'x'),
                               noise(4095), noise(4097), noise(200'000)};
  for (const auto& text : cases) {
    const auto packed = compress(text);
    const auto unpacked = brotli_decompress(packed);
    ASSERT_TRUE(unpacked) << text.size();
    EXPECT_EQ(*unpacked, text) << text.size();
  }
}

TEST(BrotliTest, CutPaddedAndForeignDataIsRefused) {
  const auto packed = compress(noise(20'000));
  ASSERT_GT(packed.size(), 10u);
  const std::vector<unsigned char> cut(packed.begin(), packed.end() - 5);
  EXPECT_FALSE(brotli_decompress(cut));
  auto padded = packed;
  padded.push_back(0);
  EXPECT_FALSE(brotli_decompress(padded));
  const std::string text = "<html>not compressed</html>";
  EXPECT_FALSE(brotli_decompress({reinterpret_cast<const unsigned char*>(text.data()), text.size()}));
  EXPECT_FALSE(brotli_decompress({}));
}

}  // namespace
}  // namespace tobri::desktop::pages
