// Fast checks of the generator's measuring and encoding: the loudness meter against the EBU reference signals, and
// the gapless encoder, whose cut must line the decoded loop up with the original sample for sample.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>

#include "bands.hpp"
#include "codec.hpp"
#include "dsp.hpp"
#include "join.hpp"
#include "kind.hpp"
#include "layers.hpp"
#include "loudness.hpp"
#include "texture.hpp"

namespace {

dsp::Stereo sine(double seconds, double hz, double dbfs, double phase = 0) {
    dsp::Stereo x(dsp::samples(seconds));
    const double a = dsp::dbToGain(dbfs);
    for (std::size_t i = 0; i < x.size(); ++i) x.l[i] = x.r[i] = a * std::sin(2 * dsp::pi * hz * i / dsp::fs + phase);
    return x;
}

TEST(Loudness, ReadsTheReferenceSines) {
    // EBU Tech 3341 cases 1 and 2: a stereo 1 kHz sine at -23 and -33 dBFS reads -23 and -33 LUFS, within 0.1 LU.
    EXPECT_NEAR(loudness::integrated(sine(20, 1000, -23)), -23.0, 0.1);
    EXPECT_NEAR(loudness::integrated(sine(20, 1000, -33)), -33.0, 0.1);
}

TEST(Loudness, GatesSilenceOut) {
    // A loop that is quiet half the time reads as its active part, not as the average.
    dsp::Stereo x = sine(20, 1000, -23);
    for (std::size_t i = x.size() / 2; i < x.size(); ++i) x.l[i] = x.r[i] = 0;
    EXPECT_NEAR(loudness::integrated(x), -23.0, 0.2);
}

TEST(Loudness, FindsPeaksBetweenSamples) {
    // A full-scale sine at a quarter of the rate, sampled 45 degrees off its crests: samples peak at -3 dB, the
    // signal at 0 dBTP.
    const dsp::Stereo x = sine(1, dsp::fs / 4, 0, dsp::pi / 4);
    EXPECT_NEAR(dsp::gainToDb(dsp::peak(x.l)), -3.01, 0.01);
    EXPECT_GT(loudness::truePeak(x), -0.4);
    EXPECT_LT(loudness::truePeak(x), 0.2);
}

TEST(Codec, DecodesToTheLoopSampleForSample) {
    // Partials with whole numbers of cycles per loop, so the loop is seamless; the decoded loop must have its exact
    // length and line up with the original (a cut one frame off would leave it shifted by 1152 samples).
    const std::size_t n = 4410 * 37;
    dsp::Stereo x(n);
    for (std::size_t i = 0; i < n; ++i) {
        x.l[i] = 0.2 * dsp::cycle(i, n, 1617) + 0.1 * dsp::cycle(i, n, 2431);
        x.r[i] = 0.2 * dsp::cycle(i, n, 1217) + 0.1 * dsp::cycle(i, n, 3637);
    }
    const std::string path = (std::filesystem::temp_directory_path() / "soundgen-test.mp3").string();
    ASSERT_EQ(codec::encode(x, "test", path), std::nullopt);
    dsp::Stereo y;
    ASSERT_EQ(codec::decode(path, y), std::nullopt);
    std::remove(path.c_str());
    ASSERT_EQ(y.size(), n);
    // Signal-to-error ratio with the decoded loop read `lag` samples off, over the whole loop and near its ends.
    const auto snr = [&](long long lag, bool endsOnly) {
        double signal = 0, error = 0;
        for (std::size_t i = 0; i < n; ++i) {
            if (endsOnly && i >= 1152 && i + 1152 < n) continue;
            const std::size_t j = dsp::wrap(static_cast<long long>(i) + lag, n);
            signal += x.l[i] * x.l[i] + x.r[i] * x.r[i];
            error += (y.l[j] - x.l[i]) * (y.l[j] - x.l[i]) + (y.r[j] - x.r[i]) * (y.r[j] - x.r[i]);
        }
        return 10 * std::log10(signal / error);
    };
    const double aligned = snr(0, false);
    EXPECT_GT(aligned, 20.0);
    for (long long lag : {-2, -1, 1, 2}) EXPECT_GT(aligned, snr(lag, false) + 3) << "lag " << lag;
    // The ends are coded as well as the middle: no edge of silence at the join.
    EXPECT_GT(snr(0, true), aligned - 3);
}

// The texture measure: noise whose bands swell together at 4 Hz shows what steady noise does not, in the groups
// where it should; and a loop reads the same wherever it is cut, since its join is analysed like any other instant.
TEST(Texture, TellsCommonModulationFromSteadyNoise) {
    dsp::Rng rng(7);
    const std::size_t n = dsp::samples(12);
    const dsp::Buffer steady = dsp::white(n, rng);
    dsp::Buffer swelling = dsp::white(n, rng);
    for (std::size_t i = 0; i < n; ++i) swelling[i] *= 1 + 0.9 * dsp::cycle(i, n, 48);  // 4 Hz
    const auto a = texture::analyse(steady, true), b = texture::analyse(swelling, true);
    const auto fa = texture::figures(a), fb = texture::figures(b);
    EXPECT_LT(fa.correlation, 0.1);
    EXPECT_GT(fb.correlation, 0.6);
    EXPECT_GT(fb.cv28, 2 * fa.cv28);
    EXPECT_NEAR(fa.tilt, fb.tilt, 1.0);  // the same spectrum
    // The 4 Hz modulation band holds most of each band's envelope variance.
    const auto sb = texture::measure(b);
    int at4 = -1;
    for (int q = 0; q < texture::modBands; ++q)
        if (4.0 >= 0.5 * std::pow(400.0, q / 20.0) && 4.0 < 0.5 * std::pow(400.0, (q + 1) / 20.0)) at4 = q;
    ASSERT_GE(at4, 0);
    for (int band = 0; band < texture::bands; ++band) {
        const auto* mod = &sb.v[texture::Modulation][static_cast<std::size_t>(band * texture::modBands)];
        EXPECT_EQ(std::max_element(mod, mod + texture::modBands) - mod, at4) << "band " << band;
    }
}

TEST(Texture, ReadsALoopTheSameWhereverItIsCut) {
    dsp::Rng rng(11);
    const std::size_t n = dsp::samples(8);
    dsp::Buffer loop = dsp::pink(n, rng);
    for (std::size_t i = 0; i < n; ++i) loop[i] *= 1 + 0.8 * dsp::cycle(i, n, 3);
    dsp::Buffer turned(n);
    for (std::size_t i = 0; i < n; ++i) turned[i] = loop[(i + 64 * 1500) % n];
    const dsp::Buffer other = dsp::pink(n, rng);
    const auto s = texture::measure(texture::analyse(loop, true));
    const auto t = texture::measure(texture::analyse(turned, true));
    const auto o = texture::measure(texture::analyse(other, true));
    const auto spread = texture::spreadOf({s, t, o});
    EXPECT_LT(texture::distance(s, t, spread), 0.1 * texture::distance(s, o, spread));
}

// Poisson counts keep their mean at every size, past where exp(-mean) underflows (about 745) too.
TEST(Rng, PoissonCountsKeepTheirMean) {
    dsp::Rng rng(5);
    for (double mean : {3.0, 300.0, 900.0, 2500.0}) {
        constexpr int draws = 400;
        double sum = 0;
        for (int i = 0; i < draws; ++i) sum += rng.poisson(mean);
        EXPECT_NEAR(sum / draws, mean, 4 * std::sqrt(mean / draws)) << "mean " << mean;
    }
}

// The kind measure: a fourth texture made as three others were scores about 1 against them, on both ratios, and a
// texture of another kind far above; the loudest 50 ms of sparse clicks stand far above their median, a swell's not.
TEST(Kind, ScoresAMemberOfTheKindNearOneAndAStrangerFarAbove) {
    const std::size_t n = dsp::samples(10);
    const auto swell = [&](std::uint64_t seed) {  // pink noise whose level wanders over a second or two
        dsp::Rng rng(seed);
        dsp::Buffer x = dsp::pink(n, rng);
        const dsp::Buffer c = dsp::harmonics(n, 3, 30, 1.0, rng);
        for (std::size_t i = 0; i < n; ++i) x[i] *= std::exp(0.5 * c[i]);
        return x;
    };
    const auto clicks = [&](std::uint64_t seed) {  // sharp clicks a few times a second over a faint floor
        dsp::Rng rng(seed);
        dsp::Buffer x = dsp::white(n, rng);
        for (double& v : x) v *= 0.003;
        for (int k = 0; k < 30; ++k) {
            const std::size_t at = static_cast<std::size_t>(rng.uniform() * static_cast<double>(n - 200));
            for (std::size_t j = 0; j < 200; ++j) x[at + j] += rng.normal() * std::exp(-static_cast<double>(j) / 40);
        }
        return x;
    };
    const auto stats = [](const dsp::Buffer& x) { return texture::measure(texture::analyse(x, true)); };
    const std::vector<texture::Stats> kin = {stats(swell(1)), stats(swell(2)), stats(swell(3))};
    std::vector<texture::Stats> all = kin;
    for (std::uint64_t seed : {11, 12, 13}) all.push_back(stats(clicks(seed)));
    const auto spread = texture::spreadOf(all);
    kind::Yard yard;
    ASSERT_TRUE(kind::yardOf(kin, spread, yard));
    kind::Yard alone;
    EXPECT_FALSE(kind::yardOf({kin[0]}, spread, alone));  // one recording has no distance of its own

    const auto member = kind::score(stats(swell(4)), kin, spread, yard);
    const auto stranger = kind::score(stats(clicks(14)), kin, spread, yard);
    ASSERT_EQ(member.distances.size(), 3u);
    EXPECT_GT(member.kind, 0.6);
    EXPECT_LT(member.kind, 1.4);
    EXPECT_LT(member.nearest, 1.5);
    EXPECT_GT(stranger.kind, 2.5 * member.kind);
    EXPECT_GT(stranger.nearest, 2.5 * member.nearest);

    EXPECT_GT(kind::loudestOverMedian(clicks(15), false), 30.0);
    EXPECT_LT(kind::loudestOverMedian(swell(5), true), 12.0);
}

// The join check hears a loop the way the page's tests do: dark noise (as dark as wind, with little treble to hide
// a tick) that is seamless around its end passes, and the same noise with a step of half its level at the
// join does not.
TEST(Bands, SplitsThePowerAndSeesWhetherTheHissMovesWithTheBody) {
    const std::size_t n = dsp::samples(8);
    dsp::Rng rng(7);
    const dsp::Buffer noise = dsp::white(n, rng);
    // White noise: each band holds its share of the bandwidth, and its level hardly moves.
    const auto flat = bands::measure(noise, true);
    EXPECT_NEAR(flat.level[0], 10 * std::log10(1000 / 22050.0), 0.3);
    EXPECT_NEAR(flat.level[3], 10 * std::log10(14050 / 22050.0), 0.3);
    EXPECT_LT(flat.swing[2], 2.0);

    // A rumble below 1 kHz and a hiss above it, each swelling over 4 s: together, then in turn.
    dsp::Buffer low(noise), high(noise);
    for (int pass = 0; pass < 2; ++pass)
        for (std::size_t i = 1; i < n; ++i) low[i] = 0.9 * low[i - 1] + 0.1 * low[i];
    for (std::size_t i = n - 1; i > 0; --i) high[i] -= noise[i - 1];
    const auto gusts = [&](double turn) {
        dsp::Buffer x(n);
        for (std::size_t i = 0; i < n; ++i) {
            const double swell = std::sin(2 * dsp::pi * 0.25 * static_cast<double>(i) / dsp::fs);
            x[i] = low[i] * std::exp(swell) + 0.3 * high[i] * std::exp(turn * swell);
        }
        return bands::measure(x, true);
    };
    const auto together = gusts(1), inTurn = gusts(-1);
    EXPECT_GT(together.follow, 0.8);
    EXPECT_LT(inTurn.follow, -0.8);
    EXPECT_GT(together.hissSwing, 10.0);  // e^±1 is about ±8.7 dB
    // 6 dB below the median where the swell is below -0.69: about a quarter of the time. Steady noise never is.
    EXPECT_NEAR(together.lulls, 0.25, 0.06);
    EXPECT_LT(flat.lulls, 0.01);
}

// Wind is heard as wind by its moving air: hiss well above 2 kHz whose gusts swell with the body's, over a rumble
// with no sudden bursts. A wind that falls dark again reads as a far rumble or an explosion.
TEST(Wind, CarriesItsGustsInTheHissOverASteadyRumble) {
    const dsp::Stereo x = layers::wind(dsp::samples(28.2));
    for (const dsp::Buffer* ear : {&x.l, &x.r}) {
        const auto b = bands::measure(*ear, true);
        EXPECT_GT(b.level[0], -25.0);  // 1-2 kHz
        EXPECT_GT(b.level[1], -30.0);  // 2-4 kHz
        EXPECT_GT(b.level[2], -31.0);  // 4-8 kHz
        EXPECT_GT(b.hissSwing, 3.0);
        EXPECT_GT(b.follow, 0.5);
        EXPECT_LT(kind::loudestOverMedian(*ear, true), 12.0);
    }
}

TEST(Join, HearsAStepAtTheJoinAndNothingElse) {
    dsp::Rng rng(3);
    const std::size_t n = dsp::samples(4);
    dsp::Stereo x(n);
    x.l = dsp::brown(n, rng);
    x.r = dsp::brown(n, rng);
    x.scale(0.1);
    EXPECT_TRUE(join::quiet(x));
    for (std::size_t i = n - dsp::samples(1); i < n; ++i) x.l[i] += 0.05;
    EXPECT_FALSE(join::quiet(x));
}

}  // namespace
