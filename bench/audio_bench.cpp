// encode_recording over one minute of 48 kHz stereo, against a plain copy of the same input
// buffer: the memory-bandwidth floor of any pass over it.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "audio/wav_encoding.h"

namespace {

// Times two passes over one shared, lazily built buffer and reports both as input bytes per
// second, so the encoder's rate can be read directly against the copy's.
constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::size_t kSamples = 60ull * kRate * kChannels;  // 5,760,000

const std::vector<float>& minute_of_stereo() {
  static const std::vector<float> samples = [] {
    std::vector<float> s(kSamples);
    // The fixed seed gives every run the same noise, so timings compare across runs.
    std::mt19937 noise(7);
    std::uniform_real_distribution<float> hiss(-0.02f, 0.02f);
    for (std::size_t i = 0; i < kSamples; ++i) {
      // Integer division gives both samples of a frame one time: indices 2 and 3 both fall at
      // 1/48000 s.
      double t = static_cast<double>(i / kChannels) / kRate;
      // Peaks stay within 0.42 (0.4 of tone plus 0.02 of hiss), inside the -1 to 1 range.
      s[i] = static_cast<float>(0.4 * std::sin(2 * M_PI * 220 * t) * std::sin(2 * M_PI * 3 * t)) + hiss(noise);
    }
    return s;
  }();
  return samples;
}

void EncodeRecording60sOf48kStereo(benchmark::State& state) {
  // Fetched before the loop, so building the samples is never timed.
  const auto& samples = minute_of_stereo();
  for (auto _ : state) {
    auto result = quillo::audio::encode_recording(samples, kRate, kChannels);
    benchmark::DoNotOptimize(result);
  }
  // Counts input bytes, 5,760,000 * 4 = 23,040,000 per iteration, not the size of the result.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * sizeof(float));
}
BENCHMARK(EncodeRecording60sOf48kStereo)->Unit(benchmark::kMillisecond);

void CopyOfTheSameBuffer(benchmark::State& state) {
  const auto& samples = minute_of_stereo();
  for (auto _ : state) {
    std::vector<float> copy(samples.size());
    std::memcpy(copy.data(), samples.data(), samples.size() * sizeof(float));
    benchmark::DoNotOptimize(copy.data());
    // Makes the compiler treat the copied bytes as read; otherwise it could drop the memcpy.
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSamples * sizeof(float));
}
BENCHMARK(CopyOfTheSameBuffer)->Unit(benchmark::kMillisecond);

}  // namespace
