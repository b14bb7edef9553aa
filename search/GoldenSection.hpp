#pragma once

namespace Nevora_Impl {

// The golden-section step that the single-variable moves, the convex pair
// moves and the path moves share. A bracket [lo, lo + width] holds two interior
// points x1 < x2 at its golden ratios, with the values f1 and f2 found there;
// a step shrinks the bracket by goldenHigh towards the better point, keeps that
// point and its value, and evaluates one new point.
//
// Tie rule: the bracket moves towards x1 only when f1 is strictly better
// (f2 > f1); on a tie, and whenever either value is NaN, it moves towards x2.
// Every caller depends on this rule for its draws and results.

constexpr double goldenLow = 0.381966011;
constexpr double goldenHigh = 0.618033989;

struct GoldenSection {
    double lo = 0;
    double width = 1;
    double x1 = goldenLow;
    double x2 = goldenHigh;
    double f1 = 0;
    double f2 = 0;

    // Whether the lower point is the better one under the tie rule.
    bool lowerIsBetter() const { return f2 > f1; }

    // One step; evaluate(x, lowerSide) gives the value at the new point x,
    // lowerSide telling whether it replaces x1 (true) or x2.
    template <class Evaluate>
    void step(Evaluate&& evaluate) {
        width *= goldenHigh;
        if (lowerIsBetter()) {
            x2 = x1;
            f2 = f1;
            x1 = lo + goldenLow * width;
            f1 = evaluate(x1, true);
        } else {
            lo = x1;
            x1 = x2;
            f1 = f2;
            x2 = lo + goldenHigh * width;
            f2 = evaluate(x2, false);
        }
    }

    // Steps until the bracket is narrower than `smallest`.
    template <class Evaluate>
    void narrow(double smallest, Evaluate&& evaluate) {
        while (width >= smallest) step(evaluate);
    }

    // The same, but also ends, with the points found so far, once stop()
    // answers true; it is asked before every step.
    template <class Evaluate, class Stop>
    void narrow(double smallest, Evaluate&& evaluate, Stop&& stop) {
        while (width >= smallest && !stop()) step(evaluate);
    }
};

}  // namespace Nevora_Impl
