#include "audio/wav_encoding.h"

#include <algorithm>
#include <cmath>

#include "audio/events.h"
#include "core/base64.h"

namespace quillo::audio {

void to_json(OrderedJson& json, const RecordingResult& result) {
  OrderedJson peak = std::isfinite(result.peak_level) ? OrderedJson(json_f32(result.peak_level)) : OrderedJson();
  json = OrderedJson{{"base64Audio", result.base64_audio},
                     {"mimeType", result.mime_type},
                     {"byteSize", result.byte_size},
                     {"peakLevel", peak},
                     {"durationSeconds", result.duration_seconds}};
}

namespace {

// Sums each frame in channel order and divides once. Channels is a constant for the common
// counts so the compiler can unroll the frame.
template <std::size_t Channels>
void mix_frames(const float* samples, std::size_t frames, std::size_t channels, float* mono) {
  const std::size_t c = Channels ? Channels : channels;
  const float divisor = static_cast<float>(c);
  for (std::size_t i = 0; i < frames; ++i, samples += c) {
    float sum = 0.0f;
    for (std::size_t ch = 0; ch < c; ++ch) sum += samples[ch];
    mono[i] = sum / divisor;
  }
}

std::vector<float> mix_to_mono(std::span<const float> samples, std::uint16_t channels) {
  const std::size_t c = channels == 0 ? 1 : channels;
  const std::size_t frames = samples.size() / c;
  if (c == 1) return std::vector<float>(samples.begin(), samples.begin() + frames);
  std::vector<float> mono(frames);
  if (c == 2) {
    mix_frames<2>(samples.data(), frames, c, mono.data());
  } else {
    mix_frames<0>(samples.data(), frames, c, mono.data());
  }
  return mono;
}

std::vector<float> resample_to_16k(std::vector<float> mono, std::uint32_t sample_rate) {
  if (sample_rate == kTargetSampleRate || mono.empty()) return mono;
  const std::uint64_t n = mono.size();
  const std::uint64_t count = (n * kTargetSampleRate + sample_rate - 1) / sample_rate;
  const double step = static_cast<double>(sample_rate) / kTargetSampleRate;
  std::vector<float> out(count);
  for (std::uint64_t j = 0; j < count; ++j) {
    double position = static_cast<double>(j) * step;
    std::uint64_t i0 = std::min(static_cast<std::uint64_t>(std::floor(position)), n - 1);
    std::uint64_t i1 = std::min(i0 + 1, n - 1);
    float t = static_cast<float>(position - static_cast<double>(i0));
    out[j] = mono[i0] + t * (mono[i1] - mono[i0]);
  }
  return out;
}

// The largest magnitude; NaN never wins a comparison, so it is skipped.
float peak_of(std::span<const float> samples) {
  float peak = 0.0f;
  for (float sample : samples) {
    float magnitude = std::fabs(sample);
    if (magnitude > peak) peak = magnitude;
  }
  return peak;
}

// round(clamp(x, -1, 1) × 32767) with halves away from zero, NaN as 0. Adding ±0.5 and
// truncating is exact here: below 2^15 a float keeps every bit of the sum.
std::int16_t to_pcm16(float sample) {
  if (std::isnan(sample)) return 0;
  float scaled = std::clamp(sample, -1.0f, 1.0f) * 32767.0f;
  return static_cast<std::int16_t>(scaled + std::copysign(0.5f, scaled));
}

void put_u16(std::uint8_t*& out, std::uint16_t value) {
  *out++ = static_cast<std::uint8_t>(value);
  *out++ = static_cast<std::uint8_t>(value >> 8);
}

void put_u32(std::uint8_t*& out, std::uint32_t value) {
  put_u16(out, static_cast<std::uint16_t>(value));
  put_u16(out, static_cast<std::uint16_t>(value >> 16));
}

void put_tag(std::uint8_t*& out, const char (&tag)[5]) { out = std::copy_n(tag, 4, out); }

// Our own writer: the layout is fixed, so the only thing it can refuse is a recording whose
// size does not fit the header's 32-bit fields (about 37 hours).
Result<std::vector<std::uint8_t>> wav_file(std::span<const float> samples_16k) {
  if (samples_16k.size() > (0xFFFFFFFFull - 36) / 2) return err("The recording is too long for a WAV file.");
  const std::uint32_t data_size = static_cast<std::uint32_t>(samples_16k.size() * 2);
  std::vector<std::uint8_t> file(44 + samples_16k.size() * 2);
  std::uint8_t* out = file.data();
  put_tag(out, "RIFF");
  put_u32(out, 36 + data_size);
  put_tag(out, "WAVE");
  put_tag(out, "fmt ");
  put_u32(out, 16);
  put_u16(out, 1);  // PCM
  put_u16(out, 1);  // one channel
  put_u32(out, kTargetSampleRate);
  put_u32(out, kTargetSampleRate * 2);  // bytes per second
  put_u16(out, 2);                      // block align
  put_u16(out, 16);                     // bits per sample
  put_tag(out, "data");
  put_u32(out, data_size);
  for (float sample : samples_16k) put_u16(out, static_cast<std::uint16_t>(to_pcm16(sample)));
  return file;
}

}  // namespace

Result<RecordingResult> encode_recording(std::span<const float> samples, std::uint32_t sample_rate,
                                         std::uint16_t channels) {
  std::vector<float> mono = mix_to_mono(samples, channels);
  if (mono.empty() || sample_rate == 0) return err(kRecordingEmpty);
  std::vector<float> out = resample_to_16k(std::move(mono), sample_rate);

  auto file = wav_file(out);
  if (!file) return std::move(file).take_error();
  RecordingResult result;
  result.base64_audio = base64_encode(*file);
  result.byte_size = file->size();
  result.peak_level = peak_of(out);
  result.duration_seconds = static_cast<double>(out.size()) / kTargetSampleRate;
  return result;
}

}  // namespace quillo::audio
