// The planning and execution calls of JUCE's FFTW engine, compiled into
// juce_dsp under these names instead of FFTW's own (see CMakeLists.txt).
//
// JUCE plans every transform for unaligned data. FFTW then cannot use its
// SIMD kernels directly, so it picks buffered plans, which copy through a
// buffer taken from the heap on every transform: no use on the audio thread.
// Here each plan is made twice, without buffering: once for SIMD-aligned data
// (fast; the engine's buffers are aligned) and once for any data, picked per
// call by the alignment of the arrays actually passed. Plans are made with
// FFTW's estimate, so they are the same on every run.

#include <fftw3.h>

#include <memory>

namespace
{
struct PlanPair
{
    fftwf_plan aligned = nullptr;
    fftwf_plan unaligned = nullptr;

    fftwf_plan pick (void* in, void* out) const noexcept
    {
        const bool isAligned
            = fftwf_alignment_of (static_cast<float*> (in)) == 0 && fftwf_alignment_of (static_cast<float*> (out)) == 0;
        return isAligned && aligned != nullptr ? aligned : unaligned;
    }
};

constexpr unsigned baseFlags = FFTW_ESTIMATE | FFTW_NO_BUFFERING;

// Scratch arrays of the same layout as the caller's (in place or not), from
// FFTW's own allocator so they are SIMD-aligned; only read while planning.
struct PlanningArrays
{
    PlanningArrays (int n, bool inPlace)
        : in (static_cast<float*> (fftwf_malloc (sizeof (float) * 2 * static_cast<size_t> (n + 2)))),
          out (inPlace ? in : static_cast<float*> (fftwf_malloc (sizeof (float) * 2 * static_cast<size_t> (n + 2))))
    {
    }

    ~PlanningArrays()
    {
        if (out != in)
            fftwf_free (out);

        fftwf_free (in);
    }

    PlanningArrays (const PlanningArrays&) = delete;
    PlanningArrays& operator= (const PlanningArrays&) = delete;

    float* in;
    float* out;
};

template <typename MakePlan> void* makePair (int n, bool inPlace, MakePlan&& make)
{
    PlanningArrays arrays (n, inPlace);

    if (arrays.in == nullptr || arrays.out == nullptr)
        return nullptr;

    auto pair = std::make_unique<PlanPair>();
    pair->aligned = make (arrays.in, arrays.out, baseFlags);
    pair->unaligned = make (arrays.in, arrays.out, baseFlags | FFTW_UNALIGNED);

    if (pair->unaligned == nullptr)
    {
        if (pair->aligned != nullptr)
            fftwf_destroy_plan (pair->aligned);

        return nullptr;
    }

    return pair.release();
}

fftwf_complex* complexData (void* p) noexcept
{
    return static_cast<fftwf_complex*> (p);
}
} // namespace

extern "C"
{
    void* qv_fftwf_plan_dft_1d (int n, void* in, void* out, int sign, int)
    {
        return makePair (n, in == out,
                         [n, sign] (float* i, float* o, unsigned flags)
                         { return fftwf_plan_dft_1d (n, complexData (i), complexData (o), sign, flags); });
    }

    void* qv_fftwf_plan_dft_r2c_1d (int n, void* in, void* out, int)
    {
        return makePair (n, in == out,
                         [n] (float* i, float* o, unsigned flags)
                         { return fftwf_plan_dft_r2c_1d (n, i, complexData (o), flags); });
    }

    void* qv_fftwf_plan_dft_c2r_1d (int n, void* in, void* out, int)
    {
        return makePair (n, in == out,
                         [n] (float* i, float* o, unsigned flags)
                         { return fftwf_plan_dft_c2r_1d (n, complexData (i), o, flags); });
    }

    void qv_fftwf_destroy_plan (void* plan)
    {
        std::unique_ptr<PlanPair> pair (static_cast<PlanPair*> (plan));

        if (pair == nullptr)
            return;

        if (pair->aligned != nullptr)
            fftwf_destroy_plan (pair->aligned);

        fftwf_destroy_plan (pair->unaligned);
    }

    void qv_fftwf_execute_dft (void* plan, void* in, void* out)
    {
        const auto& pair = *static_cast<const PlanPair*> (plan);
        fftwf_execute_dft (pair.pick (in, out), complexData (in), complexData (out));
    }

    void qv_fftwf_execute_dft_r2c (void* plan, void* in, void* out)
    {
        const auto& pair = *static_cast<const PlanPair*> (plan);
        fftwf_execute_dft_r2c (pair.pick (in, out), static_cast<float*> (in), complexData (out));
    }

    void qv_fftwf_execute_dft_c2r (void* plan, void* in, void* out)
    {
        const auto& pair = *static_cast<const PlanPair*> (plan);
        fftwf_execute_dft_c2r (pair.pick (in, out), complexData (in), static_cast<float*> (out));
    }
}
