#include "metadata/HeifEncoder.h"

#include "metadata/MetadataErrors.h"

#include <libheif/heif.h>

#include <string>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace qm {
namespace {

// The qualities (0 to 100) that keep a photo above 45 dB PSNR, where
// heif-enc's default of 50 gives 33 to 44 dB. At quality 92 x265's fastest
// preset codes a 12-megapixel photo within 0.15 dB of its slow default at
// 90, in 3 % fewer bytes and a fifth of the processor time: an intra
// picture at this quality spends its time in the search the preset skips
// (rate-distortion quantization, small blocks), not in coding what it
// finds. libaom's speed 8 is within 0.25 dB of libheif's default 6 in the
// same bytes and a quarter of the time.
constexpr int kHevcQuality = 92;
constexpr int kAv1Quality = 95;
constexpr const char* kHevcPreset = "ultrafast";
constexpr int kAv1Speed = 8;

// x265 codes coefficients with BMI2's PEXT wherever the processor has it.
// AMD's processors before Zen 3 (family 19h) run PEXT in microcode, tens of
// times slower than elsewhere, and it then takes a third of an encode;
// held to AVX, x265 codes the same bits in two thirds of the time there.
bool PextIsSlow()
{
#if defined(__x86_64__) || defined(__i386__)
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(0, &a, &b, &c, &d))
        return false;
    const bool amd = b == 0x68747541 && d == 0x69746e65 && c == 0x444d4163; // "AuthenticAMD"
    if (!amd || a < 7 || !__get_cpuid(1, &a, &b, &c, &d))
        return false;
    const unsigned family = ((a >> 8) & 0xf) + ((a >> 20) & 0xff);
    __cpuid_count(7, 0, a, b, c, d);
    const bool bmi2 = (b & bit_BMI2) != 0; // and so AVX, which the encoder is held to
    return bmi2 && family < 0x19;
#else
    return false;
#endif
}

void Check(const heif_error& error)
{
    if (error.code != heif_error_Ok)
        throw EPictureCodingError(error.message && *error.message ? error.message : "the HEIF library failed");
}

} // namespace

THeifEncoder NewHeifEncoder(heif_context* context, EHeifCoding coding)
{
    const bool av1 = coding == EHeifCoding::Av1;
    heif_encoder* found = nullptr;
    Check(heif_context_get_encoder_for_format(context, av1 ? heif_compression_AV1 : heif_compression_HEVC, &found));
    THeifEncoder encoder(found, &heif_encoder_release);
    Check(heif_encoder_set_lossy_quality(encoder.get(), av1 ? kAv1Quality : kHevcQuality));
    if (av1) {
        Check(heif_encoder_set_parameter_integer(encoder.get(), "speed", kAv1Speed));
    } else {
        Check(heif_encoder_set_parameter_string(encoder.get(), "preset", kHevcPreset));
        static const bool slowPext = PextIsSlow();
        if (slowPext)
            Check(heif_encoder_set_parameter_string(encoder.get(), "x265:asm", "avx"));
    }
    return encoder;
}

} // namespace qm
