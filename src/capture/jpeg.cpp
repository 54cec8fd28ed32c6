#include "capture/jpeg.hpp"

#include <turbojpeg.h>

#include <string>

#include "capture/bmp.hpp"
#include "core/little_endian.hpp"

namespace lm {
CoreError from_jpeg_error(std::string_view encoder_text) {
  return CoreError::malformed("codificacao JPEG: " + std::string(encoder_text));
}

bool has_jpeg_markers(std::span<const std::uint8_t> jpeg) {
  return jpeg.size() >= 5 && jpeg[0] == 0xFF && jpeg[1] == 0xD8 && jpeg[2] == 0xFF && jpeg[jpeg.size() - 2] == 0xFF &&
         jpeg.back() == 0xD9;
}

JpegEncoder::~JpegEncoder() {
  if (buffer_) tjFree(buffer_);
  if (handle_) tjDestroy(handle_);
}

CoreResult<std::span<const std::uint8_t>> JpegEncoder::encode(const std::uint8_t* pixels, int width, int height,
                                                              std::size_t stride, platform::PixelLayout layout,
                                                              int quality) {
  if (!handle_ && !(handle_ = tjInitCompress())) return from_jpeg_error(tjGetErrorStr2(nullptr));
  // The encoder's worst case for this size, allocated once per size. A buffer
  // the encoder may grow is not safe to keep: it can free it twice.
  const unsigned long needed = tjBufSize(width, height, TJSAMP_420);
  if (needed == static_cast<unsigned long>(-1)) return from_jpeg_error(tjGetErrorStr2(nullptr));
  if (capacity_ < needed) {
    if (buffer_) tjFree(buffer_);
    capacity_ = 0;
    if (!(buffer_ = tjAlloc(static_cast<int>(needed)))) return from_jpeg_error("sem memoria para o JPEG");
    capacity_ = needed;
  }
  // The same picture gives the same file whether its pixels come as 24-bit
  // bottom-up rows or 32-bit top-down rows: the encoder reads them in place.
  const bool bgrx = layout == platform::PixelLayout::Bgrx32TopDown;
  unsigned long size = capacity_;
  unsigned char* out = buffer_;
  int rc = tjCompress2(handle_, pixels, width, static_cast<int>(stride), height, bgrx ? TJPF_BGRX : TJPF_BGR, &out,
                       &size, TJSAMP_420, quality, TJFLAG_NOREALLOC | (bgrx ? 0 : TJFLAG_BOTTOMUP));
  if (rc != 0) return from_jpeg_error(tjGetErrorStr2(handle_));
  std::span<const std::uint8_t> jpeg(out, size);
  if (!has_jpeg_markers(jpeg)) return from_jpeg_error("arquivo JPEG incompleto");
  return jpeg;
}

CoreResult<std::vector<std::uint8_t>> bmp_to_jpeg(std::span<const std::uint8_t> bmp, int quality) {
  if (bmp.size() < kBmpHeaderSize || bmp[0] != 'B' || bmp[1] != 'M') return CoreError::malformed(kBmpInvalid);
  auto width = static_cast<std::int32_t>(load_le<std::uint32_t>(&bmp[18]));
  auto height = static_cast<std::int32_t>(load_le<std::uint32_t>(&bmp[22]));
  unsigned bits = load_le<std::uint16_t>(&bmp[28]);
  if (width < 1 || width > kJpegSourceMaxWidth || height < 1 || height > kJpegSourceMaxHeight || bits != 24)
    return CoreError::malformed(kBmpBadShape);
  std::uint64_t offset = load_le<std::uint32_t>(&bmp[10]);
  std::size_t stride = bmp_stride(width);
  if (offset < kBmpHeaderSize || bmp.size() < offset + std::uint64_t{stride} * std::uint64_t(height))
    return CoreError::malformed(kBmpTruncated);

  // Bottom-up rows with their padding are read in place: the same picture as
  // repacking them top-down first, without the copy.
  JpegEncoder encoder;
  auto jpeg = encoder.encode(bmp.data() + offset, width, height, stride, platform::PixelLayout::Bgr24BottomUp, quality);
  if (!jpeg) return std::move(jpeg).error();
  return std::vector<std::uint8_t>(jpeg->begin(), jpeg->end());
}

}  // namespace lm
