#!/usr/bin/env python3
"""Writes IdentificationPoses7.cpp: the 175 target poses of the seven-joint
identification run.

Usage: generate_poses7.py OUTPUT.cpp

The output goes through clang-format with the repository's .clang-format,
so the committed file is both generated and formatted.

The path is pinned at a few poses (the fixed rows below), joint 7 follows
its own fixed table, and the remaining angles are seeded random bridges
between the pins, in tenths of a degree, that keep every joint inside its
range and every step within the joint's largest step (each largest step is
taken once, at a pair of poses chosen by the generator). The seed is fixed,
so the output is reproducible; a candidate is kept only when no pose
repeats and the stacked regressors have full column rank with a clear
margin (smallest eigenvalue of sum Phi^T Phi above MIN_EIGENVALUE).
Standard library and clang-format only.
"""
import math
import os
import random
import subprocess
import sys

# Where the output is committed: clang-format takes its style from there.
TARGET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "IdentificationPoses7.cpp")

POSES = 175
SEED = 20261214
MIN_EIGENVALUE = 30.0
HOLD_PROBABILITY = 0.23  # share of steps at which a joint (1 to 6) stays put

# Fixed rows, degrees, joints 1 to 7.
FIXED_ROWS = {
    0: (285.8, 203.3, 336.1, 71.9, 258.5, 210.7, 288.1),
    1: (285.2, 236.0, 336.0, 109.2, 257.9, 205.5, 288.1),
    2: (275.6, 252.0, 336.0, 137.8, 257.9, 193.2, 288.1),
    23: (749.0, 263.4, 652.6, 113.9, 665.4, 80.2, 291.4),
    33: (865.0, 196.7, 1018.8, 31.0, 389.8, 213.9, 291.4),
    50: (1065.0, 259.3, 453.6, 106.0, 247.9, 260.5, 291.4),
    74: (1198.3, 233.4, -305.8, 88.7, 562.6, 167.7, 135.7),
    76: (1202.3, 289.8, -170.6, 111.4, 562.6, 132.1, 135.7),
    122: (1580.4, 149.6, 735.8, 312.3, 1032.1, 111.7, 143.3),
    132: (1812.4, 149.9, 723.4, 287.6, 1137.4, 152.9, 132.5),
    135: (1831.4, 149.9, 705.2, 287.5, 1012.9, 288.5, 132.5),
    155: (1899.7, 62.4, 352.5, 61.4, 878.4, 126.5, 132.5),
    174: (2262.5, 129.6, 564.7, 106.1, 938.7, 104.3, 132.5),
}
# Further pins: extremes that occur at two poses.
EXTRA_PINS = {3: {34: 31.0}, 4: {133: 1137.4}}

# Joint 7: (first pose, last pose, angle).
JOINT7 = [(0, 16, 288.1), (17, 17, 288.6), (18, 64, 291.4), (65, 65, 282.4), (66, 66, 188.1),
          (67, 67, 178.6), (68, 70, 178.5), (71, 71, 161.7), (72, 91, 135.7), (92, 93, 135.3),
          (94, 94, 138.3), (95, 126, 143.3), (127, 127, 143.1), (128, 174, 132.5)]

# Per joint: smallest and largest angle, largest step (degrees).
RANGES = [(275.6, 2262.5), (62.4, 289.8), (-305.8, 1018.8), (31.0, 312.3),
          (247.9, 1137.4), (80.2, 288.5), (132.5, 291.4)]
MAX_STEP = [83.0, 55.0, 88.2, 98.7, 113.6, 93.1, 94.3]
# Spread of a free step around the straight line between pins (degrees).
STEP_SPREAD = [9.0, 14.0, 26.0, 22.0, 30.0, 22.0]


def tenths(value):
    return int(round(value * 10))


def bridge(rng, start, end, steps, spread, limits, max_step):
    """Values at the steps - 1 poses strictly between two pins, or None."""
    lo, hi = limits
    for _ in range(5000):
        moving = [rng.random() >= HOLD_PROBABILITY for _ in range(steps)]
        if not any(moving):
            moving[rng.randrange(steps)] = True
        increments = [rng.gauss(0.0, spread) if m else 0.0 for m in moving]
        count = sum(moving)
        shift = ((end - start) / 10.0 - sum(increments)) / count
        increments = [d + shift if m else 0.0 for d, m in zip(increments, moving)]
        values, position = [], start / 10.0
        for d in increments[:-1]:
            position += d
            values.append(tenths(position))
        path = [start] + values + [end]
        if all(lo < v < hi for v in values) and all(
                abs(b - a) <= max_step for a, b in zip(path, path[1:])):
            return values
    return None


def build_joint(rng, joint):
    lo, hi = (tenths(v) for v in RANGES[joint])
    max_step = tenths(MAX_STEP[joint])
    pins = {pose: tenths(row[joint]) for pose, row in FIXED_ROWS.items()}
    pins.update({pose: tenths(v) for pose, v in EXTRA_PINS.get(joint, {}).items()})
    for _ in range(200):
        trial = dict(pins)
        # Take the largest step once, inside a long stretch between pins.
        order = sorted(trial)
        gaps = [(a, b) for a, b in zip(order, order[1:]) if b - a >= 8]
        a, b = rng.choice(gaps)
        k = rng.randrange(a + 3, b - 4)
        line = trial[a] + (trial[b] - trial[a]) * (k - a) / (b - a)
        sign = rng.choice((-1, 1))
        first = int(line - sign * max_step / 2)
        if not (lo < first < hi and lo < first + sign * max_step < hi):
            continue
        trial[k], trial[k + 1] = first, first + sign * max_step
        order = sorted(trial)
        values = [None] * POSES
        for pose in order:
            values[pose] = trial[pose]
        ok = True
        for p, q in zip(order, order[1:]):
            if q - p == 1:
                ok = ok and abs(trial[q] - trial[p]) <= max_step
                continue
            inner = bridge(rng, trial[p], trial[q], q - p, STEP_SPREAD[joint], (lo, hi), max_step)
            if inner is None:
                ok = False
                break
            values[p + 1:q] = inner
        if ok:
            return values
    sys.exit(f"joint {joint + 1}: no path found")


def joint7():
    values = [None] * POSES
    for first, last, angle in JOINT7:
        for pose in range(first, last + 1):
            values[pose] = tenths(angle)
    return values


def regressor(theta_degrees):
    """Seven-joint gravity regressor (gravity columns 0..11 and the offsets)."""
    g = 9.81
    s, c = [0.0] * 8, [0.0] * 8
    for k in range(2, 8):
        t = (theta_degrees[k - 1] + (-90.0 if k == 7 else 0.0)) * math.pi / 180.0
        s[k], c[k] = math.sin(t), math.cos(t)
    m1 = s[2] * s[3]
    m2 = c[2] * c[4] + s[2] * c[3] * s[4]
    m3 = c[2] * s[4] - s[2] * c[3] * c[4]
    m4 = m3 * c[5] - m1 * s[5]
    first = [None, (-g * c[2], -g * s[2]), (g * m1, -g * s[2] * c[3]), (g * m2, g * m3),
             (-g * (m3 * s[5] + m1 * c[5]), g * m4), (-g * (m2 * c[6] + m4 * s[6]), g * (m4 * c[6] - m2 * s[6]))]
    A = [[0.0] * 19 for _ in range(7)]
    for r in range(7):
        A[r][12 + r] = 1.0
    for r in range(1, 6):
        start = 2 * r - 2
        A[r][start], A[r][start + 1] = first[r]
        for k in range(r + 2, 8):
            x = A[r][2 * k - 6]
            y = A[r][2 * k - 7] if 2 * k - 7 >= start else 0.0
            A[r][2 * k - 4] = x * c[k] + y * s[k]
            A[r][2 * k - 3] = x * s[k] - y * c[k]
    return A


def smallest_eigenvalue(H):
    """Cyclic Jacobi rotations on a copy of the symmetric matrix H."""
    n = len(H)
    a = [row[:] for row in H]
    for _ in range(100):
        off = sum(a[i][j] ** 2 for i in range(n) for j in range(n) if i != j)
        if off < 1e-22:
            break
        for p in range(n - 1):
            for q in range(p + 1, n):
                if abs(a[p][q]) < 1e-300:
                    continue
                theta = (a[q][q] - a[p][p]) / (2.0 * a[p][q])
                t = math.copysign(1.0, theta) / (abs(theta) + math.sqrt(theta * theta + 1.0))
                cs = 1.0 / math.sqrt(t * t + 1.0)
                sn = t * cs
                for k in range(n):
                    akp, akq = a[k][p], a[k][q]
                    a[k][p], a[k][q] = cs * akp - sn * akq, sn * akp + cs * akq
                for k in range(n):
                    apk, aqk = a[p][k], a[q][k]
                    a[p][k], a[q][k] = cs * apk - sn * aqk, sn * apk + cs * aqk
    return min(a[i][i] for i in range(n))


def information(tables):
    H = [[0.0] * 19 for _ in range(19)]
    for pose in range(POSES):
        A = regressor([tables[j][pose] / 10.0 for j in range(7)])
        for i in range(19):
            for j in range(19):
                H[i][j] += sum(A[r][i] * A[r][j] for r in range(7))
    return H


def main():
    out = sys.argv[1]
    seed = SEED
    while True:
        rng = random.Random(seed)
        tables = [build_joint(rng, j) for j in range(6)] + [joint7()]
        poses = list(zip(*tables))
        eigen = smallest_eigenvalue(information(tables))
        if len(set(poses)) == POSES and eigen > MIN_EIGENVALUE:
            break
        seed += 1

    moving = [sum(1 for j in range(7) if tables[j][k + 1] != tables[j][k]) for k in range(POSES - 1)]
    downs = sum(1 for k in range(POSES - 1) if tables[0][k + 1] < tables[0][k])
    print(f"seed {seed}; smallest eigenvalue {eigen:.2f}; joint 1 goes down at {downs} steps; "
          f"steps moving 1..7 joints: {[moving.count(m) for m in range(1, 8)]}", file=sys.stderr)

    text = [
        f"// Generated by tools/generate_poses7.py (seed {seed}); do not edit.",
        f"// Smallest eigenvalue of the information matrix over these poses: {eigen:.2f}.",
        "#include \"IdentificationPoses.h\"",
        "",
        "const float kSevenJointPoses[7][kIdentPoseCount] = {",
    ]
    for j in range(7):
        text.append("    {")
        for start in range(0, POSES, 10):
            chunk = tables[j][start:start + 10]
            text.append("        " + " ".join(f"{v / 10:.1f}f," for v in chunk))
        text.append("    },")
    text += ["};", ""]
    with open(out, "w", encoding="utf-8") as f:
        f.write(clang_format("\n".join(text)))


def clang_format(source):
    try:
        return subprocess.run(["clang-format", "--style=file", "--assume-filename=" + TARGET],
                              input=source, capture_output=True, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError) as e:
        raise SystemExit(f"clang-format failed: {e}")


if __name__ == "__main__":
    main()
