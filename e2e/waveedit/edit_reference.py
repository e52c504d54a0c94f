# The expected result of a fade from INITIAL% to FINAL% over the whole sound, then an amplification
# by PERCENT, on a 16-bit PCM WAV, as the statistics sox's "stat" prints (samples scaled by 1/32768).
# Usage: edit_reference.py IN.wav INITIAL FINAL PERCENT
# With PERCENT "peak": the largest whole percentage that keeps the faded peak within full scale
# (normalising), printed first as "percent N".
import math, struct, sys, wave

src = wave.open(sys.argv[1], 'rb')
initial, final = int(sys.argv[2]), int(sys.argv[3])
assert src.getsampwidth() == 2
ch, n = src.getnchannels(), src.getnframes()
samples = struct.unpack('<%dh' % (n * ch), src.readframes(n))


def clamp(v):
    return max(-32768, min(32767, v))


faded = []
slope = 0.01 * (final - initial) / n
for f in range(n):
    g = 0.01 * initial + f * slope
    for c in range(ch):
        faded.append(clamp(int(g * samples[f * ch + c])))  # int() truncates toward zero

if sys.argv[4] == 'peak':
    peak = max(abs(v) for v in faded)
    percent = min(200, 100 * 32767 // peak)
    print('percent', percent)
else:
    percent = int(sys.argv[4])


def amplify(v):
    q = abs(v) * percent // 100
    return clamp(q if v >= 0 else -q)


out = [amplify(v) / 32768.0 for v in faded]
print('samples', n)
print('maximum', max(out))
print('minimum', min(out))
print('mean_norm', sum(abs(v) for v in out) / len(out))
print('mean', sum(out) / len(out))
print('rms', math.sqrt(sum(v * v for v in out) / len(out)))
