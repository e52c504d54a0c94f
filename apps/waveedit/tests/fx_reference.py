# Reference of the editor's sample effects, written from their formulas with the standard library
# only. Usage: fx_reference.py EFFECT P0,P1,... IN.wav FRAMES_PER_CALL [RANGE_START RANGE_END]
# Prints the processed data bytes as hex. The input is processed in calls of FRAMES_PER_CALL
# frames, as the editor hands blocks to a processor: state in lines and windows carries over,
# indices restart with every call (the echo's position runs on).
import math, struct, sys, wave

effect, params = sys.argv[1], [int(v) for v in sys.argv[2].split(',') if v]
src = wave.open(sys.argv[3], 'rb')
per_call = int(sys.argv[4])
range_start = int(sys.argv[5]) if len(sys.argv) > 5 else 0
range_end = int(sys.argv[6]) if len(sys.argv) > 6 else 0
ch, width, rate = src.getnchannels(), src.getsampwidth(), src.getframerate()
raw = src.readframes(src.getnframes())
eight = width == 1
if eight:
    samples = list(raw)
else:
    samples = list(struct.unpack('<%dh' % (len(raw) // 2), raw))
frames = [samples[i:i + ch] for i in range(0, len(samples), ch)]
LINE = 32768


def fin(v):
    return v - 128.0 if eight else float(v)


def fout(y):
    if eight:
        y = 127 if y >= 127 else (-128 if y <= -128 else y)
        return int(y + 128)
    y = 32767 if y >= 32767 else (-32768 if y <= -32768 else y)
    return int(y)


lines = [[0.0] * LINE for _ in range(2)]
state = {'seen': 0, 'window': [[0.0] * 25 for _ in range(2)],
         'eq_in': [[0.0] * 3 for _ in range(2)], 'eq_out': [[[0.0] * 3 for _ in range(10)] for _ in range(2)]}


echo_history = [[], []]  # every frame fed to the echo so far: input plus fed-back echo


def echo(call, base):
    # y[n] = dry x[n] + mix e[n - D], e[n] = x[n] + fb e[n - D], D = rate * ms / 1000 (at least one
    # frame); the history runs on from call to call.
    dry, mix, t, fb = params
    delay = max(rate * t // 1000, 1)
    for fr in call:
        for c in range(ch):
            h = echo_history[c]
            d = h[-delay] if len(h) >= delay else 0.0
            x = fin(fr[c])
            h.append(fb * d * 0.01 + x)
            fr[c] = fout(mix * 0.01 * d + dry * 0.01 * x)


def flange(call, base):
    dry, wet, t, fb, sweep, depth = params
    step = int(sweep * 65.536)
    dl, dd = int(rate * t * 0.001), int(rate * depth * 0.001)
    hi = (32766 - dl) & 0xFFFF
    lo = (hi - dd) & 0xFFFF
    pos = lo << 16
    w = a = b = 0
    for fr in call:
        f = pos & 0xFFFF
        for c in range(ch):
            d = (lines[c][a] * (65536 - f) + lines[c][b] * f) * (1 / 65536)
            x = fin(fr[c])
            lines[c][w] = fb * d * 0.01 + x
            fr[c] = fout(wet * 0.01 * d + dry * 0.01 * x)
        w = (w + 1) % LINE
        pos = (pos + step) & 0xFFFFFFFF
        p = pos >> 16
        b = (p + w) % LINE
        a = (b - 1) % LINE
        if p > hi or p < lo:
            step = -step


def pitch(call, base):
    dry, wet, semis = params
    r = round(2 ** (semis / 12) - 1, 6)
    lw = int(0.035 * rate)
    nx = int(0.012 * rate) & 0xFFFF
    if nx > 1024:
        return
    # complementary fades, read from nx - 1 down to 0: the leaving tap 1 -> 0, the jumped tap 0 -> 1
    fade_out = [i / (nx - 1) for i in range(nx)]
    fade_in = [1.0 - v for v in fade_out]
    step = int(r * 65535)
    up = r > 0
    t0 = (32766 - lw) & 0xFFFF
    cf = (lw - 2 - int(nx * r)) & 0xFFFF
    a1 = a0 = t0 if up else 32766
    b1 = b0 = 0
    g1, g2 = 1.0, 0.0
    x_count, k = 0, cf
    tap1_active = True
    t1, t2 = fade_out, fade_in
    acc = w = 0
    for fr in call:
        f = acc & 0xFFFF
        for c in range(ch):
            L = lines[c]
            d = ((L[a1] * f + L[a0] * (65536 - f)) * g1 + (L[b1] * f + L[b0] * (65536 - f)) * g2) * (1 / 65536)
            x = fin(fr[c])
            L[w] = x
            fr[c] = fout(wet * 0.01 * d + dry * 0.01 * x)
        if x_count > 0:
            x_count -= 1
            g1, g2 = t1[x_count], t2[x_count]
        w = (w + 1) % LINE
        event = False
        if up:
            a0, a1, b0, b1 = a1, (a1 + 1) % LINE, b1, (b1 + 1) % LINE
            acc = (acc + step) & 0xFFFFFFFF
            if acc >> 16:
                acc &= 0xFFFF
                a0, a1, b0, b1 = a1, (a1 + 1) % LINE, b1, (b1 + 1) % LINE
                event = True
        else:
            acc = (acc + step) & 0xFFFFFFFF
            if acc >> 16 == 0:
                a0, a1, b0, b1 = a1, (a1 + 1) % LINE, b1, (b1 + 1) % LINE
            else:
                acc &= 0xFFFF
                event = True
        if not event:
            continue
        if k:
            k -= 1
            continue
        k = cf
        x_count = nx
        target = (w + t0) % LINE if up else (w - 2) % LINE
        if tap1_active:
            b1, t1, t2 = target, fade_out, fade_in
        else:
            a1, t1, t2 = target, fade_in, fade_out
        tap1_active = not tap1_active


def popremoval(call, base):
    width_w, pop = params
    n = 0
    for fr in call:
        filled = state['seen'] + 1 >= width_w
        for c in range(ch):
            x = fin(fr[c])
            state['window'][c][n] = x
            y = x
            if filled and width_w - 2 * pop > 0:
                s = sorted(state['window'][c][:width_w])
                total = 0.0
                for v in s[pop:width_w - pop]:
                    total += v
                y = total / (width_w - 2 * pop)
            fr[c] = fout(y)
        state['seen'] += 1
        n += 1
        if n > width_w - 1:
            n = 0


BANDS = [(0.0007706594, 0.4984587, 0.9984491), (0.001562013, 0.496876, 0.9968368), (0.003129769, 0.4937405, 0.9935817),
         (0.006182143, 0.4876357, 0.9870087), (0.01213592, 0.4757282, 0.9732514), (0.02340247, 0.4531951, 0.9435273),
         (0.04357446, 0.4128511, 0.8760584), (0.07625358, 0.3474929, 0.7136286), (0.1199464, 0.2601072, 0.3176087),
         (0.159503, 0.180994, -0.4435172)]


def eq(call, base):
    factors = [min(0.9999, max(-0.1999, 0.25 * (10 ** (g / 20) - 1))) for g in params]
    i = 0
    for fr in call:
        i1, i2 = (i - 1) % 3, (i - 2) % 3
        for c in range(ch):
            x = (fr[c] - 128) * 0.0078125 if eight else fr[c] * 3.0517578125e-05
            big = 256 * x
            inp = state['eq_in'][c]
            inp[i] = big
            acc = 0.25 * big
            for k, (al, be, ga) in enumerate(BANDS):
                o = state['eq_out'][c][k]
                y = 2 * (al * (big - inp[i2]) + ga * o[i1] - be * o[i2])
                o[i] = y
                acc = acc + factors[k] * y
            z = 0.9999 * acc * 4.0 * 0.00390625
            fr[c] = fout(z * 128 if eight else z * 32768)
        i = (i + 1) % 3


def fade(call, base):
    li, lf, p2, p3 = params
    length = range_end - range_start
    if p2 < 0 < p3: mode = 0
    elif p3 < 0 < p2: mode = 1
    elif p2 == p3 < 0: mode = 2
    elif p2 == p3 > 0: mode = 3
    elif p2 < p3 <= 0: mode = 4
    elif p3 < p2 <= 0: mode = 5
    elif 0 <= p3 < p2: mode = 6
    elif 0 <= p2 < p3: mode = 7
    else: mode = 8
    wp = abs(p3 - p2)
    if mode in (0, 1):
        wp //= 2
    slope = 0.01 * (lf - li) / length if length > 0 else 0.0
    ps = 0.01 * wp / length if length > 0 else 0.0
    a2, a3 = float(abs(p2)), float(abs(p3))
    off = float(base - range_start)
    g = 0.01 * li + off * slope
    t = off * ps
    for fr in call:
        a = b = 1
        if mode == 0: a, b = 1 - t, t + (100 - a2) / 100
        elif mode == 1: a, b = t + (100 - a2) / 100, 1 - t
        elif mode == 2: a, b = a2 / 100, (100 - a2) / 100
        elif mode == 3: a, b = (100 - a2) / 100, a2 / 100
        elif mode == 4: a, b = 1, t + (100 - a2) / 100
        elif mode == 5: a, b = 1, a3 / 100 - t
        elif mode == 6: a, b = t + (100 - a2) / 100, 1
        elif mode == 7: a, b = a3 / 100 - t, 1
        for c in range(ch):
            y = g * fin(fr[c])
            if ch == 2 and mode != 8:
                y = y * (a if c == 0 else b)
            fr[c] = fout(y)
        g += slope
        t += ps


def inv(v):
    return 255 - v if eight else -v - 1


def invert(call, base):
    for fr in call:
        if ch == 1:
            if params[0]: fr[0] = inv(fr[0])
            continue
        if params[1]: fr[0] = inv(fr[0])
        if params[2]: fr[1] = inv(fr[1])
        if params[3]: fr[0], fr[1] = fr[1], fr[0]


def dcoffset(call, base):
    lo, hi = (0, 255) if eight else (-32768, 32767)
    for fr in call:
        for c in range(ch):
            amount = params[0] if ch == 1 else params[1 + c]
            fr[c] = min(hi, max(lo, fr[c] + amount))


def trunc_div(n, d):
    q = abs(n) // d
    return q if n >= 0 else -q


def amplify_exact(call, base):
    for fr in call:
        for c in range(ch):
            gain = params[2] if ch == 1 else params[c]
            v = trunc_div((fr[c] - 128 if eight else fr[c]) * gain, 100)
            fr[c] = min(127, max(-128, v)) + 128 if eight else min(32767, max(-32768, v))


run = {'echo': echo, 'flange': flange, 'pitch': pitch, 'popremoval': popremoval, 'eq': eq, 'fade': fade,
       'invert': invert, 'dcoffset': dcoffset, 'amplify': amplify_exact}[effect]
for start in range(0, len(frames), per_call):
    run(frames[start:start + per_call], start)
flat = [v for fr in frames for v in fr]
out = bytes(flat) if eight else struct.pack('<%dh' % len(flat), *flat)
sys.stdout.write(out.hex())
