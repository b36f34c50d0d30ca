/*
 * Passes small float buffers to encode_recording and checks the WAV file that comes back as
 * base64, from mixing to mono and resampling to 16 kHz through to the header and the JSON form.
 * Input is interleaved, either written out or built by frames. Samples are read back through
 * pcm_of and compared with literal values or with pcm, which repeats the expected rounding.
 * Because pcm_of relies on base64_decode, the last case checks that codec on its own against known
 * vectors.
 */
#include "audio/wav_encoding.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/base64.h"

namespace quillo::audio {
namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The 16-bit samples of a result's WAV file, after checking its header.
std::vector<std::int16_t> pcm_of(const RecordingResult& result) {
  auto bytes = base64_decode(result.base64_audio);
  EXPECT_TRUE(bytes.has_value());
  // The EXPECT above does not stop the function, so this return keeps the size arithmetic and the
  // copy away from a missing or short file.
  if (!bytes || bytes->size() < 44) return {};
  EXPECT_EQ(bytes->size(), result.byte_size);
  // Two bytes per sample after the header: a 48-byte file holds (48 - 44) / 2 = 2 samples.
  std::vector<std::int16_t> samples((bytes->size() - 44) / 2);
  std::memcpy(samples.data(), bytes->data() + 44, samples.size() * 2);
  return samples;
}

// Builds interleaved input, all channels of frame 0 first, then those of frame 1. `value` is a
// plain function pointer, so the lambdas passed in cannot capture anything.
std::vector<float> frames(std::size_t count, std::uint16_t channels, float (*value)(std::size_t frame, std::size_t ch)) {
  std::vector<float> samples;
  for (std::size_t i = 0; i < count; ++i)
    for (std::size_t ch = 0; ch < channels; ++ch) samples.push_back(value(i, ch));
  return samples;
}

// lround takes halves away from zero: 0.5 gives 16383.5 and so 16384, and -0.5 gives -16384.
std::int16_t pcm(float x) { return static_cast<std::int16_t>(std::lround(x * 32767.0f)); }

TEST(EncodeRecording, OneSecondOf48kStereoKeepsEveryThirdMonoSample) {
  // The two channels differ, so a result taken from only one of them would not match the expected
  // mean.
  auto samples = frames(48000, 2, [](std::size_t i, std::size_t ch) {
    return ch == 0 ? static_cast<float>(i % 100) / 100.0f : -0.25f;
  });
  auto result = encode_recording(samples, 48000, 2);
  ASSERT_TRUE(result.ok()) << result.error();
  // 16000 samples of two bytes plus the 44-byte header.
  EXPECT_EQ(result->byte_size, 32044u);
  EXPECT_EQ(result->duration_seconds, 1.0);
  auto out = pcm_of(*result);
  ASSERT_EQ(out.size(), 16000u);
  for (std::size_t j : {0u, 1u, 33u, 15999u}) {
    // Output sample j comes from input frame 3j. For j = 33 that is frame 99, and (0.99 - 0.25) /
    // 2 = 0.37.
    float mono = (static_cast<float>(3 * j % 100) / 100.0f + -0.25f) / 2.0f;
    EXPECT_EQ(out[j], pcm(mono)) << "sample " << j;
  }
  // Frame 99 is among those kept, so the top of the ramp sets the peak. The lowest mix, -0.125, is
  // smaller in size.
  EXPECT_FLOAT_EQ(result->peak_level, (0.99f - 0.25f) / 2.0f);
}

TEST(EncodeRecording, At44100TheRampStaysARampAndTheLengthIsRoundedUp) {
  auto samples = frames(1000, 1, [](std::size_t i, std::size_t) { return static_cast<float>(i) / 1000.0f; });
  auto result = encode_recording(samples, 44100, 1);
  ASSERT_TRUE(result.ok());
  // 1000 * 16000 / 44100 is about 362.8, rounded up to 363 samples, and 363 / 16000 is 0.0226875.
  EXPECT_EQ(result->duration_seconds, 0.0226875);
  EXPECT_EQ(result->byte_size, 44u + 2u * 363u);
  auto out = pcm_of(*result);
  ASSERT_EQ(out.size(), 363u);
  for (std::size_t j = 0; j < out.size(); ++j) {
    double position = j * (44100.0 / 16000.0);  // linear interpolation of a ramp is the ramp
    // The last position, 362 * 2.75625, is about 997.8. It still lies between two input samples,
    // so the ramp holds to the end.
    EXPECT_NEAR(out[j], position / 1000.0 * 32767.0, 1.0) << "sample " << j;
  }
}

TEST(EncodeRecording, At8000EveryOtherSampleIsTheMidpointAndTheLastRepeats) {
  const std::vector<float> mono = {0.0f, 0.5f, -0.5f, 0.25f};
  auto result = encode_recording(mono, 8000, 1);
  ASSERT_TRUE(result.ok());
  // The input is read in steps of half a sample. The seventh value is 0.25 itself, 8191.75 rounded
  // to 8192. The eighth falls past the last sample, which has no right neighbour, and so repeats
  // it.
  EXPECT_EQ(pcm_of(*result), (std::vector<std::int16_t>{0, 8192, 16384, 0, -16384, -4096, 8192, 8192}));
  EXPECT_EQ(result->duration_seconds, 8.0 / 16000.0);
}

struct LengthCase {
  const char* name;
  std::vector<float> samples;
  std::uint32_t rate;
  std::uint16_t channels;
  std::vector<std::int16_t> pcm;  // empty: the recording is refused as empty
};

TEST(EncodeRecording, LengthsAndMixesTable) {
  // A length is rounded up, so a single frame never vanishes: at 22050 Hz it comes to 0.73 samples
  // and gives one. Values left over after the last whole frame are dropped: eight values in three
  // channels are two frames, the second mixing to 0.6 / 3 = 0.2.
  const LengthCase cases[] = {
      {"one frame below 16 kHz repeats", {0.3f}, 8000, 1, {pcm(0.3f), pcm(0.3f)}},
      {"one frame above 16 kHz is kept once", {0.3f, 0.1f}, 48000, 2, {pcm(0.2f)}},
      {"one frame at 22050 Hz is kept once", {0.3f}, 22050, 1, {pcm(0.3f)}},
      {"three channels drop a partial frame", {0.3f, 0.3f, 0.3f, 0.6f, 0.0f, 0.0f, 0.9f, 0.9f}, 16000, 3,
       {pcm(0.3f), pcm(0.2f)}},
      {"channel count 0 is mono", {0.1f, 0.2f}, 16000, 0, {pcm(0.1f), pcm(0.2f)}},
      {"an empty buffer", {}, 16000, 1, {}},
      {"one sample on a two-channel device", {0.5f}, 48000, 2, {}},
      {"sample rate 0", {0.5f, 0.5f}, 0, 1, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto result = encode_recording(c.samples, c.rate, c.channels);
    // Having no whole frame and having rate 0 are refused with the same message.
    if (c.pcm.empty()) {
      ASSERT_FALSE(result.ok());
      EXPECT_EQ(result.error(), "Recording is empty. Speak for a moment and try again.");
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(pcm_of(*result), c.pcm);
  }
}

TEST(EncodeRecording, ConversionClampsRoundsHalfAwayFromZeroAndWritesNaNAsZero) {
  auto result = encode_recording(std::vector<float>{1.5f, -1.0f, 0.5f, -0.5f, kNaN, -1.5f, 0.0f, 0.25f}, 16000, 1);
  ASSERT_TRUE(result.ok());
  // The scale is 32767 in both directions, so -1.0 and anything below it give -32767, and -32768
  // does not occur.
  EXPECT_EQ(pcm_of(*result), (std::vector<std::int16_t>{32767, -32767, 16384, -16384, 0, -32767, 0, 8192}));
  EXPECT_EQ(result->peak_level, 1.5f);  // measured before the clamp, NaN skipped
}

TEST(EncodeRecording, PeakIsTakenAfterResampling) {
  // At 48 kHz only every third mono sample survives: the loud one in between does not count.
  auto result = encode_recording(std::vector<float>{0.1f, 0.9f, 0.2f, 0.3f}, 48000, 1);
  ASSERT_TRUE(result.ok());
  // Four samples give two at the output, taken from positions 0 and 3, so the peak is the 0.3 and
  // not the 0.9.
  EXPECT_EQ(result->peak_level, 0.3f);
}

TEST(EncodeRecording, HeaderBytesAreExact) {
  auto result = encode_recording(std::vector<float>{0.0f, 0.0f}, 16000, 1);
  ASSERT_TRUE(result.ok());
  auto bytes = *base64_decode(result->base64_audio);
  const std::uint8_t header[44] = {'R', 'I', 'F', 'F', 40,  0,   0,   0,   'W', 'A', 'V', 'E', 'f', 'm', 't',
                                   ' ', 16,  0,   0,   0,   1,   0,   1,   0,   0x80, 0x3E, 0, 0, 0x00, 0x7D,
                                   0,   0,   2,   0,   16,  0,   'd', 'a', 't', 'a', 4,   0,   0,   0};
  // Two samples add four bytes to the header. All 44 header bytes are then compared, so a change
  // in any field shows.
  ASSERT_EQ(bytes.size(), 48u);
  EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 44), std::vector<std::uint8_t>(header, header + 44));
}

TEST(EncodeRecording, Base64PaddingFollowsTheFileLength) {
  // One, two and three samples make files of 46, 48 and 50 bytes. Divided by three these leave 1,
  // 0 and 2 bytes over, which gives two, no and one padding signs.
  const struct {
    std::vector<float> samples;
    const char* base64;
  } cases[] = {
      {{0.0f}, "UklGRiYAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQIAAAAAAA=="},
      {{0.0f, 0.0f}, "UklGRigAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQQAAAAAAAAA"},
      {{0.0f, 0.0f, 0.0f}, "UklGRioAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQYAAAAAAAAAAAA="},
      {{0.5f}, "UklGRiYAAABXQVZFZm10IBAAAAABAAEAgD4AAAB9AAACABAAZGF0YQIAAAAAQA=="},
  };
  for (const auto& c : cases) {
    auto result = encode_recording(c.samples, 16000, 1);
    ASSERT_TRUE(result.ok());
    EXPECT_EQ(result->base64_audio, c.base64);
  }
}

TEST(EncodeRecording, ResultJsonKeepsItsKeyOrderAndWritesA32BitPeak) {
  auto result = encode_recording(std::vector<float>{0.3f, 0.0f}, 16000, 1);
  ASSERT_TRUE(result.ok());
  // The text is compared because key order matters. The peak must be printed as a float: widened
  // to double first, 0.3f would come out with many more digits. The duration is 2 / 16000.
  EXPECT_EQ(OrderedJson(*result).dump(),
            R"({"base64Audio":")" + result->base64_audio +
                R"(","mimeType":"audio/wav","byteSize":48,"peakLevel":0.3,"durationSeconds":0.000125})");
}

TEST(EncodeRecording, ANonFinitePeakIsWrittenAsNull) {
  // The sample is clamped to full scale, but the peak is measured before the clamp and stays
  // infinite, which JSON has no number for.
  auto result = encode_recording(std::vector<float>{kInfinity}, 16000, 1);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(pcm_of(*result), (std::vector<std::int16_t>{32767}));
  EXPECT_TRUE(OrderedJson(*result).at("peakLevel").is_null());
}

TEST(Base64, KnownVectorsAndRoundTrip) {
  // The lengths run through each padding case, and the last entry brings in bytes above 0x7F and
  // both of the alphabet's non-alphanumeric signs.
  const std::pair<std::string, std::string> vectors[] = {
      {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},        {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x3e", "//4+"},
  };
  for (const auto& [plain, encoded] : vectors) {
    std::vector<std::uint8_t> bytes(plain.begin(), plain.end());
    EXPECT_EQ(base64_encode(bytes), encoded);
    EXPECT_EQ(base64_decode(encoded), bytes);
  }
  // A wrong length, too much padding, a sign outside the alphabet and padding in the middle must
  // each be refused as a whole, with no partial result.
  for (const char* bad : {"Zg=", "Z===", "Zm9v!A==", "Zg==Zg=="}) EXPECT_EQ(base64_decode(bad), std::nullopt) << bad;
}

}  // namespace
}  // namespace quillo::audio
