#include "capture/jpeg.hpp"

#include <turbojpeg.h>

#include <memory>
#include <string>

#include "capture/bmp.hpp"

namespace lm {
namespace {

std::int32_t read_i32(const std::uint8_t* p) {
  return static_cast<std::int32_t>(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                                   std::uint32_t(p[3]) << 24);
}

struct CompressorDeleter {
  void operator()(void* handle) const { tjDestroy(handle); }
};

// One encoder per blocking-pool thread, kept between frames.
tjhandle thread_compressor() {
  thread_local std::unique_ptr<void, CompressorDeleter> handle(tjInitCompress());
  return handle.get();
}

struct JpegBufferDeleter {
  void operator()(unsigned char* p) const { tjFree(p); }
};

// The encoder's worst case for the largest accepted picture, kept per thread.
// A buffer the encoder may grow is not safe to reuse: it can free it twice.
unsigned char* thread_jpeg_buffer(unsigned long& capacity) {
  static const unsigned long kCapacity = tjBufSize(kBitmapMaxWidth, kBitmapMaxHeight, TJSAMP_420);
  thread_local std::unique_ptr<unsigned char, JpegBufferDeleter> buffer(tjAlloc(static_cast<int>(kCapacity)));
  capacity = kCapacity;
  return buffer.get();
}

}  // namespace

CoreError from_jpeg_error(std::string_view encoder_text) {
  return CoreError::malformed("codificacao JPEG: " + std::string(encoder_text));
}

bool has_jpeg_markers(std::span<const std::uint8_t> jpeg) {
  return jpeg.size() >= 5 && jpeg[0] == 0xFF && jpeg[1] == 0xD8 && jpeg[2] == 0xFF && jpeg[jpeg.size() - 2] == 0xFF &&
         jpeg.back() == 0xD9;
}

CoreResult<std::vector<std::uint8_t>> bmp_to_jpeg(std::span<const std::uint8_t> bmp, int quality) {
  if (bmp.size() < kBmpHeaderSize || bmp[0] != 'B' || bmp[1] != 'M') return CoreError::malformed(kBmpInvalid);
  std::int32_t width = read_i32(&bmp[18]);
  std::int32_t height = read_i32(&bmp[22]);
  unsigned bits = bmp[28] | unsigned(bmp[29]) << 8;
  if (width < 1 || width > kBitmapMaxWidth || height < 1 || height > kBitmapMaxHeight || bits != 24)
    return CoreError::malformed(kBmpBadShape);
  std::uint64_t offset = static_cast<std::uint32_t>(read_i32(&bmp[10]));
  std::size_t stride = bmp_stride(width);
  if (offset < kBmpHeaderSize || bmp.size() < offset + std::uint64_t{stride} * std::uint64_t(height))
    return CoreError::malformed(kBmpTruncated);

  tjhandle tj = thread_compressor();
  if (!tj) return from_jpeg_error(tjGetErrorStr2(nullptr));
  unsigned long size = 0;
  unsigned char* raw = thread_jpeg_buffer(size);
  if (!raw) return from_jpeg_error("sem memoria para o JPEG");
  // Bottom-up rows with their padding are read in place: the same picture as
  // repacking them top-down first, without the copy.
  int rc = tjCompress2(tj, bmp.data() + offset, width, static_cast<int>(stride), height, TJPF_BGR, &raw, &size,
                       TJSAMP_420, quality, TJFLAG_BOTTOMUP | TJFLAG_NOREALLOC);
  if (rc != 0) return from_jpeg_error(tjGetErrorStr2(tj));
  std::vector<std::uint8_t> jpeg(raw, raw + size);
  if (!has_jpeg_markers(jpeg)) return from_jpeg_error("arquivo JPEG incompleto");
  return jpeg;
}

CoreResult<std::vector<std::uint8_t>> capture_jpeg(platform::Screen& screen, bool balanced) {
  auto bmp = balanced ? capture_bmp(screen, kBitmapMaxWidth, kBitmapMaxHeight)
                      : capture_bmp(screen, kFastMaxWidth, kFastMaxHeight);
  if (!bmp) return std::move(bmp).error();
  return bmp_to_jpeg(*bmp, balanced ? kBalancedQuality : kFastQuality);
}

}  // namespace lm
