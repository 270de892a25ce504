// Matrix kernels of the identification against the Eigen equivalents. Every
// benchmark cycles through a small pool of random well-conditioned inputs so
// neither side can be measured on a single cached case.
#include <armctl/CatalogueIdentification.h>
#include <benchmark/benchmark.h>

#include <Eigen/Dense>
#include <array>
#include <cstring>
#include <random>

#include "MatrixKernels.h"

namespace {

constexpr int kPool = 64;

// Row-major storage makes data() hold the rows one after another, as a double[R][C] does, which
// the reinterpret_casts below rely on.
template <int R, int C>
using Mat = Eigen::Matrix<double, R, C, Eigen::RowMajor>;

// Each entry is uniform in [-1, 1), plus `diagonal` on r == c. With 3.0, every diagonal entry
// lands in [2, 4). A fixed seed gives the same pool on every run, and benchmarks sharing a seed
// see identical matrices.
template <int R, int C>
std::array<Mat<R, C>, kPool> RandomPool(unsigned seed, double diagonal) {
  std::mt19937_64 rng(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::array<Mat<R, C>, kPool> pool;
  for (auto& m : pool) {
    for (int r = 0; r < R; ++r)
      for (int c = 0; c < C; ++c) m(r, c) = u(rng) + (r == c ? diagonal : 0.0);
  }
  return pool;
}

// --- 6x6 inverse ----------------------------------------------------------

void BM_Inverse6x6(benchmark::State& state) {
  // Seed 1 matches BM_Eigen6x6_Inverse, so both sides invert the same 64 matrices.
  auto pool = RandomPool<6, 6>(1, 3.0);
  Mat<6, 6> out;
  int i = 0;
  for (auto _ : state) {
    Inverse6x6(reinterpret_cast<double(*)[6]>(pool[i].data()), reinterpret_cast<double(*)[6]>(out.data()));
    // DoNotOptimize and ClobberMemory keep the compiler from discarding the result or deferring
    // its stores past the iteration.
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    // Cycles through the pool: after pool[63] comes pool[0].
    i = (i + 1) % kPool;
  }
}
BENCHMARK(BM_Inverse6x6);

void BM_Eigen6x6_Inverse(benchmark::State& state) {
  auto pool = RandomPool<6, 6>(1, 3.0);
  Mat<6, 6> out;
  int i = 0;
  for (auto _ : state) {
    out = pool[i].inverse();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
}
BENCHMARK(BM_Eigen6x6_Inverse);

// --- 7x7 inverse ----------------------------------------------------------

void BM_Inverse7x7(benchmark::State& state) {
  auto pool = RandomPool<7, 7>(2, 3.0);
  Mat<7, 7> work;
  Mat<7, 7> out;
  int i = 0;
  for (auto _ : state) {
    // This 49-double copy runs inside the timed loop, so its cost is part of the measurement.
    work = pool[i];  // the inverse overwrites its input with U
    Inverse7x7(reinterpret_cast<double(*)[7]>(work.data()), reinterpret_cast<double(*)[7]>(out.data()));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
}
BENCHMARK(BM_Inverse7x7);

void BM_Eigen7x7_JacobiSvdInverse(benchmark::State& state) {
  auto pool = RandomPool<7, 7>(2, 3.0);
  Mat<7, 7> out;
  int i = 0;
  for (auto _ : state) {
    // Full U and V are needed because the inverse is rebuilt as V·diag(1/σ)·Uᵀ on the next line.
    Eigen::JacobiSVD<Mat<7, 7>> svd(pool[i], Eigen::ComputeFullU | Eigen::ComputeFullV);
    out = svd.matrixV() * svd.singularValues().cwiseInverse().asDiagonal() * svd.matrixU().transpose();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
}
BENCHMARK(BM_Eigen7x7_JacobiSvdInverse);

void BM_Eigen7x7_LuInverse(benchmark::State& state) {
  auto pool = RandomPool<7, 7>(2, 3.0);
  Mat<7, 7> out;
  int i = 0;
  for (auto _ : state) {
    // Partial-pivot LU, then Eigen's inverse from the factors.
    out = pool[i].partialPivLu().inverse();
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
}
BENCHMARK(BM_Eigen7x7_LuInverse);

// --- covariance updates ---------------------------------------------------

template <int N, int Q>
struct UpdateInputs {
  // A diagonal of 0 leaves phi purely random. Its N×Q shape is rectangular, so `diagonal` would
  // only touch the first N columns anyway.
  std::array<Mat<N, Q>, kPool> phi = RandomPool<N, Q>(3, 0.0);
  // The added 10 on the diagonal dominates p's random entries.
  std::array<Mat<Q, Q>, kPool> p = RandomPool<Q, Q>(4, 10.0);
  std::array<Mat<N, N>, kPool> im = RandomPool<N, N>(5, 1.0);
};

// One covariance update per iteration; N regressor rows, M parameters.
template <int N, int M, void (*Update)(double (*)[M], double (*)[M], double (*)[M], double (*)[N])>
void BM_Update(benchmark::State& state) {
  // Pools are built here, before the loop, so their generation is not timed.
  UpdateInputs<N, M> in;
  Mat<M, M> out;
  int i = 0;
  for (auto _ : state) {
    // The argument order is out, phi, p, im, matching the Update template parameter.
    Update(reinterpret_cast<double(*)[M]>(out.data()), reinterpret_cast<double(*)[M]>(in.phi[i].data()),
           reinterpret_cast<double(*)[M]>(in.p[i].data()), reinterpret_cast<double(*)[N]>(in.im[i].data()));
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
}

// The same update as one Eigen expression.
template <int N, int M>
void BM_EigenUpdate(benchmark::State& state) {
  UpdateInputs<N, M> in;
  Mat<M, M> out;
  int i = 0;
  for (auto _ : state) {
    // Shapes: P is Q×Q, Φᵀ is Q×N, im is N×N, Φ is N×Q, so the product and the result are Q×Q.
    out = in.p[i] - in.p[i] * in.phi[i].transpose() * in.im[i] * in.phi[i] * in.p[i];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
    i = (i + 1) % kPool;
  }
}

// Six regressor rows and 16 parameters. Name() replaces the template-derived benchmark name.
BENCHMARK(BM_Update<6, 16, GetP>)->Name("BM_GetP");
BENCHMARK(BM_EigenUpdate<6, 16>)->Name("BM_Eigen_GetP");
// Seven rows and 19 parameters for the 7-joint variant.
BENCHMARK(BM_Update<7, 19, GetP7DOF>)->Name("BM_GetP7DOF");
BENCHMARK(BM_EigenUpdate<7, 19>)->Name("BM_Eigen_GetP7DOF");

}  // namespace
