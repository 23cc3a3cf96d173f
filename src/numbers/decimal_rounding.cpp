#include "numbers/decimal_rounding.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace obroty {
namespace {

// 10^n for n = -10..10 at index n + 10. The literals are rounded by the
// compiler to the nearest extended value, so the negative powers are the
// extended values nearest to the true decimal powers.
constexpr Extended kPowersOfTen[21] = {
    1e-10L, 1e-9L, 1e-8L, 1e-7L, 1e-6L, 1e-5L, 1e-4L, 1e-3L, 1e-2L, 1e-1L, 1e0L,
    1e1L,   1e2L,  1e3L,  1e4L,  1e5L,  1e6L,  1e7L,  1e8L,  1e9L,  1e10L,
};

// base^|n| by repeated squaring, every product in extended precision.
Extended PowerByRepeatedSquaring(Extended base, std::uint64_t exponent) {
    Extended result = 1.0L;
    while (exponent != 0) {
        if ((exponent & 1u) != 0) {
            result *= base;
        }
        exponent >>= 1;
        if (exponent != 0) {
            base *= base;
        }
    }
    return result;
}

// Half a step, widened by a hundred-thousandth of the step so that decimal
// halves stored just below their true value (1.005 is 1.00499999999999989...)
// still round away from zero.
Extended WidenedHalf(Extended step) {
    const Extended widened = step + step / 100000.0L;
    return widened * 0.5L;
}

// The rounding of RoundToStep for a positive step and its widened half.
inline Extended RoundToStepWithHalf(Extended value, Extended step, Extended half) {
    const Extended shifted = value > 0.0L ? value + half : value - half;
    const Extended count = truncl(shifted / step);
    return count * step;
}

// Every coordinate is rounded, so the steps and half steps of the common
// decimal counts are worked out once, by the same operations.
struct StepAndHalf {
    Extended step;
    Extended half;
};

struct DecimalSteps {
    StepAndHalf entries[21];
    DecimalSteps() {
        for (int n = -10; n <= 10; ++n) {
            const Extended step = DecimalStep(static_cast<qint16>(n));
            entries[n + 10] = {step, WidenedHalf(step)};
        }
    }
};

const DecimalSteps& CommonDecimalSteps() {
    static const DecimalSteps steps;
    return steps;
}

}  // namespace

Extended PowerOfTen(qint32 n) {
    if (n >= -10 && n <= 10) {
        return kPowersOfTen[n + 10];
    }
    // With every floating-point exception masked, forming the power cannot
    // fail: overflow yields +infinity and underflow tends to zero. The
    // fallback of a warning beep and the value 1 for a failed power therefore
    // has no path here.
    return PowerOrZero(10.0L, static_cast<Extended>(n));
}

Extended PowerOrZero(Extended base, Extended exponent) {
    if (base == 0.0L) {
        return 0.0L;
    }
    const bool integral = exponent == truncl(exponent);
    if (integral && exponent >= static_cast<Extended>(std::numeric_limits<qint32>::min()) &&
        exponent <= static_cast<Extended>(std::numeric_limits<qint32>::max())) {
        const auto n = static_cast<std::int64_t>(exponent);
        const std::uint64_t magnitude = n < 0 ? static_cast<std::uint64_t>(-n) : n;
        const Extended power = PowerByRepeatedSquaring(base, magnitude);
        return n < 0 ? 1.0L / power : power;
    }
    return powl(base, exponent);
}

qint16 DecimalPlacesFor(qint16 digits, Extended x) {
    if (x == 0.0L) {
        return 0;
    }
    const Extended magnitude = nearbyintl(log10l(fabsl(x)));
    if (!std::isfinite(magnitude)) {
        // Infinities and NaN have no decimal position to show.
        return 0;
    }
    const long places = static_cast<long>(digits) - static_cast<long>(magnitude);
    if (places < 0) {
        return 0;
    }
    return static_cast<qint16>(std::min<long>(places, std::numeric_limits<qint16>::max()));
}

Extended RoundToStep(Extended value, Extended step) {
    if (step <= 0.0L) {
        return nearbyintl(value);
    }
    return RoundToStepWithHalf(value, step, WidenedHalf(step));
}

double RoundSignificant(qint16 digits, double x) {
    if (x == 0.0) {
        return x;
    }
    const Extended wide = x;
    if (wide == truncl(wide)) {
        return x;
    }
    if (x > 100000.0) {
        return nearbyint(x);
    }
    if (digits < 1 || digits > 9) {
        digits = 5;
    }
    const qint16 places = DecimalPlacesFor(digits, wide);
    const Extended step = PowerOfTen(-static_cast<qint32>(places));
    return static_cast<double>(RoundToStep(wide, step));
}

double DecimalStep(qint16 n) {
    return static_cast<double>(1.0L / PowerOfTen(n));
}

double RoundToDecimals(qint16 n, double x) {
    if (n == -1) {
        return RoundSignificant(4, x);
    }
    if (x == 0.0) {
        return 0.0;
    }
    if (n >= -10 && n <= 10) {
        const StepAndHalf& common = CommonDecimalSteps().entries[n + 10];
        // Every step of the table is positive.
        return static_cast<double>(RoundToStepWithHalf(x, common.step, common.half));
    }
    return static_cast<double>(RoundToStep(x, DecimalStep(n)));
}

}  // namespace obroty
